// The theme and the shared widgets every page relies on: Inter and the icon
// font resolve, a theme change blends every colour role over 200 ms; top toasts live 3.3 s on a clock
// of their own and stack without a queue; the export toast's timers follow
// its outcome and the pointer; the delete dialog runs its action once, stays
// open on failure and survives being dismissed mid-run; the summary cards
// arrange themselves by the width they get and size their figures by the
// window's.

#include "app/core/backend/api_errors.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/stepped_animations.hpp"
#include "app/tests/support/theme_change_shot.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

QList<TopToastBanner*> toastsOf(QWidget* window) {
    QList<TopToastBanner*> out;
    for (TopToastBanner* toast : window->findChildren<TopToastBanner*>(Qt::FindDirectChildrenOnly)) {
        if (toast->isVisible()) {
            out.append(toast);
        }
    }
    return out;
}

SummaryCardData card(const QString& label) {
    return {label, QStringLiteral("UGX 1,250,000"), QStringLiteral("+4%"), true, AppIcons::finances,
            ColorRole::accent, QStringLiteral("this month")};
}

/// A delete action the test finishes by hand.
struct ControlledDelete : QObject {
    Q_OBJECT
public:
    int runs = 0;
    bool fail = false;

    DeleteAction action() {
        return [this]() -> QCoro::Task<void> { return run(); };
    }

    void finish() { emit finished(); }

signals:
    void finished();

private:
    QCoro::Task<void> run() {
        ++runs;
        co_await qCoro(this, &ControlledDelete::finished);
        if (fail) {
            throw ApiException(QStringLiteral("Customer request failed."));
        }
    }
};

/// A detail page's table as the pages build it: rows of cells made when the
/// load answers, into a scroll area already on screen, so that they are shown
/// and sized only by the events the adding posts.
class AnsweredTable : public QScrollArea {
public:
    explicit AnsweredTable(QWidget* parent) : QScrollArea(parent) {
        setWidgetResizable(true);
        setWidget(new QWidget);
        m_rows = new QVBoxLayout(widget());
        m_rows->addStretch();
    }
    void answer() {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (const char* item : {"Samsung Galaxy A15", "USB-C Charger", "Screen Protector"}) {
            auto* row = new QHBoxLayout;
            for (const QString& cell : {QString::fromUtf8(item), QStringLiteral("Accessories"), QStringLiteral("25"),
                                        QStringLiteral("UGX 13,000,000")}) {
                row->addWidget(new QLabel(cell), 1);
            }
            column->addLayout(row);
        }
        m_rows->insertWidget(0, content);
        answered = true;
    }
    bool answered = false;

private:
    QVBoxLayout* m_rows = nullptr;
};

} // namespace

class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fontsAndThemeBlend();
    void topToastsLiveTheirOwnTimeAtTheSameCorner();
    void topToastKindsShareTheBox();
    void longToastsStayInsideTheWindow();
    void exportToastTimersFollowOutcomeAndPointer();
    void deleteDialogRunsItsActionOnce();
    void deleteDialogFailureAndDismissal();
    void summaryCardsArrangeByWidth();
    void summaryCardValueFollowsTheWindow();
    void settledPictureShowsEveryAnsweredCell();
    void summaryCardAccentDrawsInTheThemeInForce();

private:
    ManualToastClock m_clock;
    std::unique_ptr<QWidget> m_window;
};

void WidgetsTest::init() {
    ToastClock::setCurrent(&m_clock);
    ThemeController::instance()->setMode(ThemeMode::light, false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    m_window->show();
}

void WidgetsTest::cleanup() {
    m_window.reset();
    ToastClock::setCurrent(nullptr);
}

void WidgetsTest::fontsAndThemeBlend() {
    const AppFonts::LoadResult fonts = AppFonts::load();
    QVERIFY(fonts.inter);
    QVERIFY(fonts.icons);
    QCOMPARE(QFontInfo(AppTheme::font(14)).family(), QStringLiteral("Inter"));
    QCOMPARE(QFontInfo(AppTheme::text(TextSlot::headlineLarge).font).bold(), true);
    for (const char16_t glyph : {AppIcons::dashboard, AppIcons::email, AppIcons::lock, AppIcons::store,
                                 AppIcons::chevronRight, AppIcons::errorOutline, AppIcons::infoOutline}) {
        QVERIFY(QFontMetrics(AppFonts::iconFont(20)).inFont(QChar(glyph)));
    }
    // Sizes are pixels, whatever the screen's resolution.
    const struct {
        TextSlot slot;
        int pixels;
    } sizes[] = {{TextSlot::headlineLarge, 32}, {TextSlot::titleSmall, 14}, {TextSlot::bodySmall, 11},
                 {TextSlot::labelSmall, 10}};
    for (const auto& size : sizes) {
        QCOMPARE(AppTheme::text(size.slot).font.pixelSize(), size.pixels);
    }
    QCOMPARE(QFontInfo(AppTheme::font(14)).pixelSize(), 14);

    // A data table's headings are drawn in Inter 11 semibold, 0.5 apart.
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Amount")});
    QTableView table(m_window.get());
    table.setModel(&model);
    table.resize(400, 200);
    table.show();
    const std::optional<QFont> heading = renderedFontOf(table.horizontalHeader(), QStringLiteral("Name"));
    QVERIFY2(heading.has_value(), qPrintable(renderedTexts(table.horizontalHeader()).join(QLatin1Char('|'))));
    QCOMPARE(heading->letterSpacing(), 0.5);
    QCOMPARE(heading->letterSpacingType(), QFont::AbsoluteSpacing);
    QCOMPARE(heading->pixelSize(), 11);
    QCOMPARE(heading->weight(), QFont::DemiBold);

    const AppThemeColors light = AppTheme::light().colors;
    const AppThemeColors dark = AppTheme::dark().colors;
    QVERIFY(light.lerp(dark, 0) == light);
    QVERIFY(light.lerp(dark, 1) == dark);

    // The change starts from the light colours, passes between them and ends
    // dark (its frames on a clock the test moves, 20 ms a frame).
    SteppedAnimations animations;
    ThemeController* theme = ThemeController::instance();
    theme->setMode(ThemeMode::light, false);
    theme->setMode(ThemeMode::dark);
    QVERIFY(theme->animating());
    QVERIFY(AppTheme::isDark());
    QCOMPARE(AppTheme::colors().background, light.background);
    QList<int> seen;
    QObject listening; // the connections end with this test, however it ends
    connect(theme, &ThemeController::colorsChanged, &listening,
            [&seen] { seen.append(AppTheme::colors().background.lightness()); });
    // The change is announced once, at the blend's end, when the colour
    // roles, the palette and the style sheet are all the dark theme's: a
    // widget that restyles on the announcement takes the new theme.
    QList<std::pair<AppThemeColors, QColor>> announced;
    connect(theme, &ThemeController::themeChanged, &listening, [&announced] {
        announced.append({AppTheme::colors(), QApplication::palette().color(QPalette::Window)});
    });
    QCOMPARE(QApplication::palette().color(QPalette::Window), light.background);
    for (int frame = 0; frame < 100 && theme->animating(); ++frame) {
        animations.step(20);
    }
    QVERIFY(!theme->animating());
    QObject::disconnect(theme, nullptr, &listening, nullptr); // no more frames
    QCOMPARE(announced.size(), 1);
    QVERIFY(announced.front().first == dark);
    QCOMPARE(announced.front().second, dark.background);
    QVERIFY(std::is_sorted(seen.rbegin(), seen.rend()));
    QVERIFY(std::any_of(seen.begin(), seen.end(), [&](int l) {
        return l < light.background.lightness() && l > dark.background.lightness();
    }));
    QVERIFY(AppTheme::colors() == dark);
    QCOMPARE(QApplication::palette().color(QPalette::Window), dark.background);
}

void WidgetsTest::topToastsLiveTheirOwnTimeAtTheSameCorner() {
    showTopToast(m_window.get(), QStringLiteral("Customer saved"));
    m_clock.advance(1000);
    showTopToast(m_window.get(), QStringLiteral("Customer deleted"), ToastType::error);
    QCOMPARE(toastsOf(m_window.get()).size(), 2);

    // Same corner, 24 px from the top and the right edge once slid in.
    const QList<TopToastBanner*> both = toastsOf(m_window.get());
    for (TopToastBanner* toast : both) {
        QTRY_COMPARE(toast->geometry().right() + 1, m_window->width() - 24);
        QCOMPARE(toast->geometry().top(), 24);
        QCOMPARE(toast->width(), 320);
    }
    // The newer is drawn over the older.
    const QObjectList order = m_window->children();
    QVERIFY(order.indexOf(both[1]) > order.indexOf(both[0]));

    // The first leaves 3.3 s after it appeared, the second 1 s later.
    m_clock.advance(2299);
    QCOMPARE(toastsOf(m_window.get()).size(), 2);
    m_clock.advance(1);
    QCOMPARE(toastsOf(m_window.get()).size(), 1);
    QCOMPARE(toastsOf(m_window.get()).first()->message(), QStringLiteral("Customer deleted"));
    m_clock.advance(1000);
    QCOMPARE(toastsOf(m_window.get()).size(), 0);

    // A long message wraps and the banner grows rather than cutting it.
    showTopToast(m_window.get(), QString(QStringLiteral("word ")).repeated(40), ToastType::info);
    QVERIFY(toastsOf(m_window.get()).first()->height() > 60);
}

void WidgetsTest::topToastKindsShareTheBox() {
    for (const bool dark : {false, true}) {
        ThemeController::instance()->setMode(dark ? ThemeMode::dark : ThemeMode::light, false);
        QColor boxes[2];
        int i = 0;
        for (const ToastType type : {ToastType::success, ToastType::error}) {
            TopToastBanner toast(m_window.get(), QStringLiteral("Saved"), type);
            const QImage picture = toast.grab().toImage();
            // Right end of the box, past the icon and the short text.
            boxes[i++] = picture.pixelColor(picture.width() - 12, picture.height() / 2);
        }
        QCOMPARE(boxes[0], boxes[1]);
        QCOMPARE(boxes[0], dark ? QColor(Qt::white) : QColor(Qt::black));
    }
}

void WidgetsTest::longToastsStayInsideTheWindow() {
    const QString path = QStringLiteral("/root/Documents/Veltmark/exports/kampala-hardware-stock-valuation-2026-12-15.xlsx");
    // A top toast breaks the path into lines no wider than its text box.
    showTopToast(m_window.get(), QStringLiteral("Saved to ") + path);
    TopToastBanner* toast = toastsOf(m_window.get()).first();
    QTRY_COMPARE(toast->geometry().right() + 1, m_window->width() - TopToastBanner::kMargin);
    // "Saved to" and the path over at least three lines, the banner as tall as they are.
    const QFontMetrics metrics(AppTheme::font(13, QFont::Normal));
    QVERIFY(metrics.horizontalAdvance(path) > 2 * (toast->width() - 2 * 16 - 16 - 10));
    QVERIFY2(toast->height() >= 2 * 12 + 3 * metrics.height(), qPrintable(QString::number(toast->height())));
    // An export's failure over a narrow window: the banner stays inside it.
    m_window->resize(700, 600);
    ExportToastController failed = showExportToast(m_window.get(), QStringLiteral("Excel"));
    failed.error(QStringLiteral("Could not save the spreadsheet to ") + path + QStringLiteral(": the folder is not writable."));
    ExportToastBanner* banner = failed.banner();
    QTRY_COMPARE(banner->geometry().right() + 1, m_window->width() - ExportToastBanner::kMargin);
    QVERIFY2(banner->geometry().left() >= 0, qPrintable(QString::number(banner->geometry().left())));
    for (const QLabel* label : banner->findChildren<QLabel*>()) {
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
    }
}

void WidgetsTest::exportToastTimersFollowOutcomeAndPointer() {
    // Done: gone 10 s after the outcome (plus the 250 ms slide).
    ExportToastController done = showExportToast(m_window.get(), QStringLiteral("PDF"));
    QPointer<ExportToastBanner> banner = done.banner();
    QCOMPARE(banner->state(), ExportToastBanner::State::exporting);
    QVERIFY(banner->findChild<QPushButton*>(QStringLiteral("exportToastClose")) == nullptr);
    m_clock.advance(60000); // no time limit while exporting
    QVERIFY(banner);
    done.complete(QStringLiteral("/tmp/report.pdf"));
    QCOMPARE(banner->state(), ExportToastBanner::State::done);
    m_clock.advance(9999);
    QVERIFY(banner && banner->shown());
    m_clock.advance(1);
    QVERIFY(banner && !banner->shown());
    m_clock.advance(ExportToastBanner::kSlideMs);
    QVERIFY(!banner);
    done.complete(QStringLiteral("/tmp/again.pdf")); // no banner, no error

    // Failed: 3 s. Hovered while exporting: leaving starts nothing until the
    // outcome; hovered at the outcome: nothing until the pointer leaves, then 4 s.
    ExportToastController failed = showExportToast(m_window.get(), QStringLiteral("Excel"));
    banner = failed.banner();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(banner, &enter);
    QApplication::sendEvent(banner, &leave);
    m_clock.advance(30000);
    QVERIFY(banner && banner->shown());
    QApplication::sendEvent(banner, &enter);
    failed.error(QStringLiteral("Disk full"));
    QCOMPARE(banner->errorMessage(), QStringLiteral("Disk full"));
    m_clock.advance(60000);
    QVERIFY(banner && banner->shown());
    QApplication::sendEvent(banner, &leave);
    m_clock.advance(3999);
    QVERIFY(banner && banner->shown());
    m_clock.advance(1);
    QVERIFY(banner && !banner->shown());

    // A second outcome replaces the first and restarts the timer with its own time.
    ExportToastController twice = showExportToast(m_window.get(), QStringLiteral("PDF"));
    banner = twice.banner();
    twice.error(QStringLiteral("Try again"));
    m_clock.advance(2000);
    twice.complete(QStringLiteral("/tmp/x.pdf"));
    m_clock.advance(9000);
    QVERIFY(banner && banner->shown());
    QCOMPARE(banner->path(), QStringLiteral("/tmp/x.pdf"));
    // The close button dismisses at once.
    QTest::mouseClick(banner->findChild<QPushButton*>(QStringLiteral("exportToastClose")), Qt::LeftButton);
    QVERIFY(!banner->shown());
}

void WidgetsTest::deleteDialogRunsItsActionOnce() {
    ControlledDelete deletion;
    QPointer<DeleteDialog> dialog = DeleteDialog::open(m_window.get(), QStringLiteral("Delete Purchase"),
                                                       QStringLiteral("Delete this purchase order? This action cannot be undone."),
                                                       deletion.action());
    QVERIFY(dialog);
    QSignalSpy closed(dialog.data(), &DeleteDialog::closed);
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    QTest::keyClick(dialog->deleteButton(), Qt::Key_Space);
    QCOMPARE(deletion.runs, 1);
    QVERIFY(dialog->deleting());
    QVERIFY(!dialog->deleteButton()->isEnabled());
    QVERIFY(!dialog->cancelButton()->isEnabled());
    QVERIFY(dialog->deleteButton()->text().isEmpty()); // the spinner stands in for it

    deletion.finish();
    QTRY_COMPARE(closed.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dialog);
    QCOMPARE(deletion.runs, 1);
}

void WidgetsTest::deleteDialogFailureAndDismissal() {
    ControlledDelete deletion;
    deletion.fail = true;
    QPointer<DeleteDialog> dialog =
        DeleteDialog::open(m_window.get(), QStringLiteral("Delete Customer"), QStringLiteral("Archive?"), deletion.action());
    QSignalSpy failed(dialog.data(), &DeleteDialog::deleteFailed);
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    deletion.finish();
    // Open again, both buttons working; the failure reached the caller's side.
    QTRY_VERIFY(!dialog->deleting());
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(dialog->deleteButton()->isEnabled() && dialog->cancelButton()->isEnabled());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Customer request failed."));

    // A second press runs the action again.
    deletion.fail = false;
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    QCOMPARE(deletion.runs, 2);

    // Dismissed from outside mid-run (Escape): the action goes on and its end
    // closes nothing else.
    QSignalSpy closed(dialog.data(), &DeleteDialog::closed);
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    QCOMPARE(closed.count(), 1);
    QVERIFY(m_window->isVisible());
    deletion.finish();
    QTRY_VERIFY(!dialog);
    QCOMPARE(closed.count(), 1);
    QVERIFY(m_window->isVisible());

    // "Cancel" closes without running anything; a press on the shade too.
    ControlledDelete untouched;
    dialog = DeleteDialog::open(m_window.get(), QStringLiteral("Delete"), QStringLiteral("?"), untouched.action());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    dialog = DeleteDialog::open(m_window.get(), QStringLiteral("Delete"), QStringLiteral("?"), untouched.action());
    QTest::mouseClick(dialog.data(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dialog);
    QCOMPARE(untouched.runs, 0);
}

void WidgetsTest::summaryCardsArrangeByWidth() {
    struct Case {
        int count;
        int width;
        int columns; // cards in the first row
        int cardWidth;
        int rows;
    };
    const Case cases[] = {
        {4, 599, 2, (599 - 12) / 2, 2},
        {4, 600, 4, (600 - 36) / 4, 1},
        {3, 1000, 3, 200, 1},
        {3, 500, 2, 244, 2},
        {5, 1000, 4, 200, 2},
    };
    for (const Case& c : cases) {
        QList<SummaryCardData> data;
        for (int i = 0; i < c.count; ++i) {
            data.append(card(QStringLiteral("CARD %1").arg(i)));
        }
        SummaryCards cards(data, m_window.get());
        cards.resize(c.width, cards.heightForWidth(c.width));
        cards.show();
        const QList<SummaryCard*> widgets = cards.cardWidgets();
        const QString where = QStringLiteral("%1 cards in %2 px").arg(c.count).arg(c.width);
        int firstRow = 0;
        QSet<int> tops;
        for (SummaryCard* w : widgets) {
            QVERIFY2(w->width() == c.cardWidth, qPrintable(where));
            firstRow += w->y() == 0 ? 1 : 0;
            tops.insert(w->y());
        }
        QVERIFY2(firstRow == c.columns, qPrintable(where));
        QVERIFY2(tops.size() == c.rows, qPrintable(where));
        if (c.rows > 1) {
            const int secondRow = *std::max_element(tops.begin(), tops.end());
            QVERIFY2(secondRow == SummaryCard::cardHeight() + 12, qPrintable(where));
        }
    }

    // No cards: nothing drawn and no space taken.
    SummaryCards empty({}, m_window.get());
    QVERIFY(!empty.isVisibleTo(m_window.get()));
    QCOMPARE(empty.heightForWidth(800), 0);
}

void WidgetsTest::summaryCardValueFollowsTheWindow() {
    struct Case {
        int window;
        double size;
    };
    for (const Case c : {Case{599, 16}, Case{600, 18}, Case{1099, 18}, Case{1200, 20}}) {
        m_window->resize(c.window, 700);
        SummaryCards cards({card(QStringLiteral("TOTAL")), card(QStringLiteral("PAID"))}, m_window.get());
        cards.resize(300, cards.heightForWidth(300)); // a narrow panel in the window
        QCOMPARE(cards.cardWidgets().first()->valuePixelSize(), c.size);
    }
    // A falling trend keeps its arrow when the trend text is empty.
    SummaryCardData falling = card(QStringLiteral("DUE"));
    falling.trendUp = false;
    falling.trendText.clear();
    SummaryCard lone(falling);
    lone.resize(240, SummaryCard::cardHeight());
    const QImage picture = lone.grab().toImage();
    const QColor error = AppTheme::errorColor();
    bool arrowDrawn = false;
    for (int y = 0; y < picture.height() && !arrowDrawn; ++y) {
        for (int x = 0; x < 40 && !arrowDrawn; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            arrowDrawn = qAbs(pixel.red() - error.red()) < 8 && qAbs(pixel.green() - error.green()) < 8 &&
                         qAbs(pixel.blue() - error.blue()) < 8;
        }
    }
    QVERIFY(arrowDrawn);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AppFonts::load();
    WidgetsTest test;
    return QTest::qExec(&test, argc, argv);
}

void WidgetsTest::settledPictureShowsEveryAnsweredCell() {
    auto* table = new AnsweredTable(m_window.get());
    table->setGeometry(0, 0, 900, 600);
    table->show();
    QTimer::singleShot(0, table, [table] { table->answer(); });
    const QImage picture = grabSettled(m_window.get(), [table] { return table->answered; });
    QVERIFY(!picture.isNull());
    const QList<QLabel*> cells = table->findChildren<QLabel*>();
    QCOMPARE(cells.size(), 12);
    for (const QLabel* cell : cells) {
        QVERIFY2(cell->isVisible() && cell->width() >= cell->sizeHint().width(), qPrintable(cell->text()));
    }

    // A window that keeps moving never counts as settled; nor does one whose data never comes.
    QTimer mover;
    connect(&mover, &QTimer::timeout, table, [table] { table->move(table->x() + 1, 0); });
    mover.start(5);
    QString what;
    QVERIFY(!waitSettled(m_window.get(), {}, 1000, &what));
    QCOMPARE(what, QStringLiteral("the page never settled"));
    mover.stop();
    QVERIFY(!waitSettled(m_window.get(), [] { return false; }, 200, &what));
    QCOMPARE(what, QStringLiteral("the page never showed its data"));
}

void WidgetsTest::summaryCardAccentDrawsInTheThemeInForce() {
    // A card holds the role of its accent: built in one theme and shown after
    // a change to the other, it draws as the same card built in that theme.
    const QString difference = differenceAfterThemeChange([] {
        SummaryCardData data = card(QStringLiteral("EXPENSES"));
        data.role = ColorRole::error;
        auto window = std::make_unique<SummaryCard>(data);
        window->resize(240, SummaryCard::cardHeight());
        return window;
    });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

#include "widgets_test.moc"
