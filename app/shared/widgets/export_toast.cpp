/*
 * Runs a small banner in the top right corner of a window that follows one export from start to
 * result, and opens the finished file or its folder. showExportToast creates it in the exporting
 * state and the controller moves it to done or failed; showSharedFile starts one as unopened. Each
 * change of state rebuilds the row of widgets, places the banner anew and starts a timer on
 * ToastClock, which leads through dismiss to the slide out and the closing. Hovering holds that
 * timer back, and once the banner is being dismissed further results are ignored.
 */
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/export_toast.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/toast_clock.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct ToastColors {
    QColor box;
    QColor border;
    QColor text;
    QColor muted;
};

/// The export toast is drawn in the opposite of the theme's brightness.
ToastColors toastColors() {
    if (AppTheme::isDark()) {
        return {QColor(0xFF, 0xFF, 0xFF), QColor(0xE4, 0xE4, 0xE7), QColor(0x09, 0x09, 0x0B), QColor(0x71, 0x71, 0x7A)};
    }
    return {QColor(0x09, 0x09, 0x0B), QColor(0x27, 0x27, 0x2A), QColor(0xFF, 0xFF, 0xFF), QColor(0xA1, 0xA1, 0xAA)};
}

// The label has no parent yet; adding it to the banner's layout gives it one, and with it an
// owner.
QLabel* iconLabel(char16_t glyph, int size, ColorRole role) {
    auto* label = new QLabel;
    AppFonts::showGlyph(label, glyph, size, role);
    label->setFixedSize(size, size);
    return label;
}

QLabel* textLabel(const QString& text, ColorRole role) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(12.5, QFont::Medium));
    setTextRole(label, role);
    return label;
}

/// A message of several lines, at most as wide as the banner may be: a path
/// or an address in it may break after a "/" as well as between words.
QLabel* wrappedLabel(const QString& text, ColorRole role) {
    QString breakable = text;
    // Word wrap breaks between words only, so an invisible zero-width space after each slash gives
    // it further places to break.
    breakable.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    QLabel* label = textLabel(breakable, role);
    label->setWordWrap(true);
    // The 80 px kept back hold the rest of the row: margins 12 + 12, icon 16, gaps 8 + 8 and the
    // close button's 22 make 78. The text may thus be 400 px wide.
    label->setMaximumWidth(ExportToastBanner::kMaxWidth - 80);
    return label;
}

/// A button of the toast; its colours come by `role`, its icon's by `ink`.
QPushButton* fileButton(const QString& text, char16_t glyph, ButtonRole role, ColorRole ink, QFont::Weight weight) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(AppFonts::icon(glyph, 13, ink));
    button->setIconSize(QSize(13, 13));
    button->setFont(AppTheme::font(12, weight));
    setButtonRole(button, role);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 3px; padding: 5px 10px; }"));
    return button;
}

} // namespace

void ExportToastController::complete(const QString& path) const {
    // Null both for a controller made without a context and once the banner has deleted itself, so
    // a late result is simply dropped.
    if (m_banner) {
        m_banner->complete(path);
    }
}

void ExportToastController::error(const QString& message) const {
    if (m_banner) {
        m_banner->fail(message);
    }
}

ExportToastController showExportToast(QWidget* context, const QString& kind) {
    if (context == nullptr) {
        return {};
    }
    // The banner belongs to the top-level window and not to the context widget, so it stays up
    // when the page that started the export goes away.
    auto* banner = new ExportToastBanner(context->window(), kind);
    banner->show();
    banner->raise();
    return ExportToastController(banner);
}

void showSharedFile(QWidget* context, const QString& path, bool opened, const QString& readyText) {
    if (context == nullptr) {
        return;
    }
    if (opened) {
        showTopToast(context, readyText);
        return;
    }
    auto* banner = new ExportToastBanner(context->window(), QStringLiteral("PDF"));
    // Called before show, so the spinner of the initial exporting state is never seen. That text
    // is also the one place where the kind given above would appear.
    banner->unopened(path, QStringLiteral("No program opened the PDF to share it. It is saved at:"));
    banner->show();
    banner->raise();
}

void openExportedFile(const QString& path) {
#ifdef Q_OS_WIN
    QProcess::startDetached(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("\"\""), path});
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

void showExportedFileInFolder(const QString& path) {
#ifdef Q_OS_WIN
    QString native = path;
    // Explorer's /select, argument needs backslashes, while Qt's paths come with forward slashes.
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QProcess::startDetached(QStringLiteral("explorer.exe"), {QStringLiteral("/select,"), native});
#else
    // The file manager's "show item" call, else the folder itself.
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
    // The result tells only whether dbus-send could be started, so opening the folder below covers
    // a system without that program.
    const bool asked = QProcess::startDetached(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
         QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
         QStringLiteral("array:string:") + uri, QStringLiteral("string:")});
    if (!asked) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
#endif
}

// Needs a host that is not null. The banner starts one full width to the right (offset 1) and
// slides to its place (offset 0).
ExportToastBanner::ExportToastBanner(QWidget* host, QString kind)
    : QWidget(host), m_kind(std::move(kind)) {
    setObjectName(QStringLiteral("exportToast"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_Hover);
    addShadow(this, 18, QPointF(0, 8), {102, 51});

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 8, 12, 8);
    m_row->setSpacing(0);

    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    m_slide.setStartValue(1.0);
    m_slide.setEndValue(0.0);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_offset = value.toDouble();
        place();
    });
    // Lets eventFilter see the window's resizes, so the banner keeps to the right edge.
    host->installEventFilter(this);
    // The row has to be filled before the slide starts, because each step places the banner by its
    // size hint.
    rebuildContent();
    m_slide.start();
}

ExportToastBanner::~ExportToastBanner() {
    // Neither callback should stay on the clock for a banner that is gone, as when the window is
    // destroyed in mid-slide. An id of -1 means that no timer is running.
    ToastClock::current().cancel(m_timer);
    ToastClock::current().cancel(m_removal);
}

void ExportToastBanner::complete(const QString& path) {
    // A result that arrives during the slide out is ignored; rebuilding now would change the size
    // of a banner that is leaving and start a timer for it.
    if (m_dismissing) {
        return;
    }
    m_state = State::done;
    m_path = path;
    // Clears the message of an earlier failure, so errorMessage does not report it next to a saved
    // file.
    m_error.clear();
    rebuildContent();
    startDismissTimer(kDoneMs);
}

void ExportToastBanner::fail(const QString& message) {
    if (m_dismissing) {
        return;
    }
    m_state = State::failed;
    m_error = message;
    rebuildContent();
    startDismissTimer(kFailedMs);
}

void ExportToastBanner::unopened(const QString& path, const QString& message) {
    if (m_dismissing) {
        return;
    }
    m_state = State::unopened;
    m_path = path;
    // The message field serves this state too, so a text in errorMessage does not by itself mean a
    // failed export.
    m_error = message;
    rebuildContent();
    startDismissTimer(kDoneMs);
}

// Plays the entry slide backwards and closes the banner when it is over. Later calls do nothing,
// so the close button and the timer may both end up here.
void ExportToastBanner::dismiss() {
    cancelDismissTimer();
    if (m_dismissing) {
        return;
    }
    m_dismissing = true;
    m_slide.stop();
    m_slide.setEasingCurve(QEasingCurve::InCubic);
    // Starts from the present offset: a banner dismissed at 0.4, still sliding in, leaves from 0.4
    // and does not jump to its resting place first.
    m_slide.setStartValue(m_offset);
    m_slide.setEndValue(1.0);
    m_slide.start();
    QPointer<ExportToastBanner> self(this);
    // The removal waits on ToastClock for the length of the slide. The guarded pointer covers a
    // banner destroyed before that.
    m_removal = ToastClock::current().start(kSlideMs, [self] {
        if (self) {
            // Reset before close, which deletes the banner through WA_DeleteOnClose, so the
            // destructor does not cancel an id that has already fired.
            self->m_removal = -1;
            self->close();
        }
    });
}

// Keeps at most one dismiss timer, replacing the one before. Under the pointer none is started: an
// export that finishes while hovered gets no 10 s timer, and leaveEvent starts one of 4 s instead.
void ExportToastBanner::startDismissTimer(int ms) {
    cancelDismissTimer();
    if (m_hovering) {
        return;
    }
    QPointer<ExportToastBanner> self(this);
    m_timer = ToastClock::current().start(ms, [self] {
        if (self) {
            self->m_timer = -1;
            if (!self->m_hovering) {
                self->dismiss();
            }
        }
    });
}

void ExportToastBanner::cancelDismissTimer() {
    ToastClock::current().cancel(m_timer);
    m_timer = -1;
}

// Holds back the dismiss timer only; a slide out that has begun goes on, since m_removal is left
// alone.
void ExportToastBanner::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hovering = true;
    cancelDismissTimer();
}

void ExportToastBanner::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovering = false;
    // A running export has no timer to resume: its banner waits for the result however often the
    // pointer passes over it.
    if (m_state != State::exporting && !m_dismissing) {
        startDismissTimer(kAfterHoverMs);
    }
}

namespace {

/// Empties `layout`, its inner layouts' widgets included.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deferred, because a widget may still be handling an event when the row is rebuilt.
            // Deleting the layout item below does not delete its widget.
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // The inner layout is itself the item, so its widgets are released first and the
            // delete below then frees the layout.
            clearLayout(inner);
        }
        delete item;
    }
}

} // namespace

// Builds the row from m_state and the stored texts alone, so callers must set those first. The
// exporting state gets no close button, which means a running export cannot be dismissed by a
// click.
void ExportToastBanner::rebuildContent() {
    clearLayout(m_row);
    auto addCloseButton = [this] {
        auto* close = new QPushButton;
        close->setObjectName(QStringLiteral("exportToastClose"));
        close->setCursor(Qt::PointingHandCursor);
        close->setIcon(AppFonts::icon(AppIcons::close, 14, ColorRole::toastMuted));
        close->setIconSize(QSize(14, 14));
        close->setFixedSize(22, 22);
        close->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 3px; }"));
        connect(close, &QPushButton::clicked, this, &ExportToastBanner::dismiss);
        m_row->addWidget(close);
    };
    switch (m_state) {
    case State::failed:
        m_row->addWidget(iconLabel(AppIcons::error, 16, ColorRole::error));
        m_row->addSpacing(8);
        // The stretch gives the message all spare width and keeps the close button at the right
        // edge.
        m_row->addWidget(wrappedLabel(m_error, ColorRole::toastText), 1);
        m_row->addSpacing(8);
        addCloseButton();
        break;
    case State::unopened: {
        // The message, the path (selectable) and the file's own actions.
        m_row->addWidget(iconLabel(AppIcons::error, 16, ColorRole::error), 0, Qt::AlignTop);
        m_row->addSpacing(8);
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(wrappedLabel(m_error, ColorRole::toastText));
        QLabel* path = wrappedLabel(QDir::toNativeSeparators(m_path), ColorRole::toastText);
        path->setObjectName(QStringLiteral("exportToastPath"));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(path);
        auto* actions = new QHBoxLayout;
        actions->setSpacing(6);
        auto* folder = fileButton(QStringLiteral("Show in Folder"), AppIcons::folder, ButtonRole::toastAction, ColorRole::toastText,
                                  QFont::Medium);
        folder->setObjectName(QStringLiteral("exportToastFolder"));
        // Unlike the buttons of the done state, these leave the banner up, so both the folder and
        // the path can be used.
        connect(folder, &QPushButton::clicked, this, [this] {
            if (!m_path.isEmpty()) {
                showExportedFileInFolder(m_path);
            }
        });
        actions->addWidget(folder);
        auto* copy = fileButton(QStringLiteral("Copy Path"), 0xe14d /* content_copy */, ButtonRole::toastAction, ColorRole::toastText,
                                QFont::Medium);
        copy->setObjectName(QStringLiteral("exportToastCopy"));
        connect(copy, &QPushButton::clicked, this, [this] {
            if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                // Copies the path as the system writes it: on Windows C:/a/b.pdf becomes
                // C:\a\b.pdf.
                clipboard->setText(QDir::toNativeSeparators(m_path));
            }
        });
        actions->addWidget(copy);
        actions->addStretch(1);
        column->addLayout(actions);
        m_row->addLayout(column, 1);
        m_row->addSpacing(8);
        addCloseButton();
        break;
    }
    case State::exporting: {
        auto* spinner = new Spinner(14, 2);
        spinner->setRole(ColorRole::toastText);
        m_row->addWidget(spinner);
        m_row->addSpacing(10);
        m_row->addWidget(textLabel(QStringLiteral("Exporting ") + m_kind + QStringLiteral("..."), ColorRole::toastText));
        break;
    }
    case State::done: {
        m_row->addWidget(iconLabel(AppIcons::success, 16, ColorRole::success));
        m_row->addSpacing(8);
        auto* open = fileButton(QStringLiteral("Open File"), AppIcons::openFile, ButtonRole::toastOpen,
                                ColorRole::actionFill, QFont::DemiBold);
        open->setObjectName(QStringLiteral("exportToastOpen"));
        connect(open, &QPushButton::clicked, this, [this] {
            if (!m_path.isEmpty()) {
                openExportedFile(m_path);
            }
            // The banner goes whether or not there was a path to open; its purpose is served.
            dismiss();
        });
        m_row->addWidget(open);
        m_row->addSpacing(6);
        auto* folder = fileButton(QStringLiteral("Show in Folder"), AppIcons::folder, ButtonRole::toastAction, ColorRole::toastText,
                                  QFont::Medium);
        folder->setObjectName(QStringLiteral("exportToastFolder"));
        connect(folder, &QPushButton::clicked, this, [this] {
            if (!m_path.isEmpty()) {
                showExportedFileInFolder(m_path);
            }
            dismiss();
        });
        m_row->addWidget(folder);
        m_row->addSpacing(6);
        addCloseButton();
        break;
    }
    }
    // The new content has another size hint, so the place at the right edge has to be worked out
    // again.
    adjustSize();
    place();
}

// Puts the banner 20 px from the top and right edges, pushed right by m_offset times its width. It
// runs on each slide step, content change and window resize.
void ExportToastBanner::place() {
    const QWidget* host = parentWidget();
    if (host == nullptr) {
        return;
    }
    // Never wider than the window less its margins.
    QSize size = sizeHint();
    // A window 400 px wide leaves 360; one of 150 px would leave 110, so the floor of 160 applies.
    const int room = std::max(160, host->width() - 2 * kMargin);
    if (size.width() > room) {
        // A narrower banner wraps its text into more lines, so the height is asked for again at
        // that width and never falls below the hint.
        size = QSize(room, hasHeightForWidth() ? std::max(size.height(), heightForWidth(room)) : size.height());
    }
    // For a window of 1000 and a banner of 300, offset 0 gives 680 and offset 0.5 gives 830.
    const int x = host->width() - kMargin - size.width() + qRound(m_offset * size.width());
    setGeometry(x, kMargin, size.width(), size.height());
}

bool ExportToastBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    // The resize is only observed; the window still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void ExportToastBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Asked for at each paint, so a repaint after a change of theme takes the new colours.
    const ToastColors colors = toastColors();
    QPainterPath path;
    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps it sharp under
    // antialiasing.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, colors.box);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(path);
}
