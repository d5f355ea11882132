/*
 * Shows the business overview: a header with the period filter, and below it a spinner, the
 * summary's cards or an error. Choosing a period stores it with setChoice and calls loadSummary,
 * which awaits the client and then calls rebuild. rebuild makes everything under the header anew
 * from m_summary, m_loading, m_error and m_layout, so state must be set before it is called.
 * Changes of the window's width reach it through resizeEvent and eventFilter. Since answers and
 * dialogs come back later, their handlers first check that the page still exists.
 */
#include "app/dashboard/ui/dashboard_page.hpp"

#include "app/dashboard/ui/dashboard_panels.hpp"
#include "app/dashboard/ui/date_range_picker.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

namespace dashboard {

namespace {

// The dialogs are children of the page on the heap, without a loop of their
// own: they go with the page, and a choice reaches only a page that exists.

void runDayDialog(QWidget* parent, std::optional<QDate> initial, std::function<void(QDate)> chosen) {
    auto* dialog = new QDialog(parent);
    // The dialog frees itself after closing, whether or not a day was chosen.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedSize(320, 360);
    setStyleRole(dialog, StyleRole::calendarPopup);
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget;
    calendar->setMinimumDate(QDate(2000, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    // Opens on the day chosen before, else on today.
    calendar->setSelectedDate(initial.value_or(QDate::currentDate()));
    calendar->setGridVisible(false);
    layout->addWidget(calendar);
    // A click picks the day it selected.
    QObject::connect(calendar, &QCalendarWidget::clicked, dialog, &QDialog::accept);
    // Runs only on acceptance, so closing the dialog otherwise changes nothing. With the page as
    // context, the call cannot come after the page is gone.
    QObject::connect(dialog, &QDialog::accepted, parent,
                     [calendar, chosen = std::move(chosen)] { chosen(calendar->selectedDate()); });
    // Returns at once; the choice arrives through the connection above.
    dialog->open();
}

// Passes on whatever the picker holds when accepted; whether the range is complete is checked by
// the receiver.
void runRangeDialog(QWidget* parent, RangeSelection initial, std::function<void(RangeSelection)> chosen) {
    auto* dialog = new DateRangePicker(initial, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::accepted, parent,
                     [dialog, chosen = std::move(chosen)] { chosen(dialog->selection()); });
    dialog->open();
}

} // namespace

// Each limit belongs to the wider layout: 699 is compact, 700 and 1099 are medium, 1100 is wide.
Layout layoutFor(int windowWidth) {
    if (windowWidth < 700) {
        return Layout::compact;
    }
    return windowWidth < 1100 ? Layout::medium : Layout::wide;
}

// Returns a reference to one picker shared by all pages. Assigning to it replaces the dialog for
// every later choice, which lets a caller answer without a window.
DashboardPage::DayPicker& DashboardPage::dayPicker() {
    static DayPicker picker = runDayDialog;
    return picker;
}

// Shared and replaceable in the same way as the day picker.
DashboardPage::RangePicker& DashboardPage::rangePicker() {
    static RangePicker picker = runRangeDialog;
    return picker;
}

// Builds what lasts as long as the page: scroll area, titles and filter. The body is left to
// rebuild, which needs all of these, so it comes last. Nothing is loaded yet.
DashboardPage::DashboardPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(m_scroll);

    m_header = new QWidget;
    m_titleBlock = new QWidget;
    auto* titles = new QVBoxLayout(m_titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Business Overview"));
    title->setObjectName(QStringLiteral("dashboardTitle"));
    title->setFont(AppTheme::font(20, QFont::Bold));
    auto* subtitle = new QLabel(QStringLiteral("Track performance across all modules"));
    subtitle->setObjectName(QStringLiteral("dashboardSubtitle"));
    subtitle->setFont(AppTheme::font(13));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    m_filter = new QPushButton;
    m_filter->setObjectName(QStringLiteral("periodFilter"));
    m_filter->setFixedHeight(36);
    m_filter->setCursor(Qt::PointingHandCursor);
    m_filter->setFont(AppTheme::font(13, QFont::Medium));
    setButtonRole(m_filter, ButtonRole::outlined);
    m_filter->setStyleSheet(QStringLiteral("QPushButton { border-radius: 6px; padding: 0 12px; }"
                                           " QPushButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_filter);
    for (const QString& choice : periodChoices()) {
        // The choice is captured by value, as the loop's list is gone when the menu is used.
        menu->addAction(choice, this, [this, choice] { choosePeriod(choice); });
    }
    m_filter->setMenu(menu);
    // placeHeader and filterBesideTitle cast the header's layout to QBoxLayout, so it must remain
    // one.
    new QBoxLayout(QBoxLayout::LeftToRight, m_header);
    m_header->layout()->setContentsMargins(0, 0, 0, 0);
    setChoice(m_choice);
    rebuild();
}

// Reads the direction actually set on the layout, not m_layout.
bool DashboardPage::filterBesideTitle() const {
    return static_cast<QBoxLayout*>(m_header->layout())->direction() == QBoxLayout::LeftToRight;
}

// Lays out the same two widgets again for the current m_layout: side by side, or the filter under
// the titles when compact.
void DashboardPage::placeHeader() {
    auto* layout = static_cast<QBoxLayout*>(m_header->layout());
    while (layout->count() > 0) {
        // Deletes only the layout item; the title block and the filter remain children of the
        // header and are added again below.
        delete layout->takeAt(0);
    }
    const bool beside = m_layout != Layout::compact;
    layout->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout->setSpacing(12);
    layout->addWidget(m_titleBlock, beside ? 1 : 0);
    layout->addWidget(m_filter, 0, beside ? Qt::AlignVCenter | Qt::AlignRight : Qt::AlignLeft);
}

// Changes the stored choice and the button's text but loads nothing; callers that want new figures
// call loadSummary after it. The text brings its own arrow, as the style sheet hides the menu's.
void DashboardPage::setChoice(PeriodChoice choice) {
    m_choice = std::move(choice);
    m_filter->setText(m_choice.label() + QStringLiteral("  \u25BE"));
}

// Presets apply at once. The two choices that need dates open a dialog and return, and the period
// changes only when the dialog is accepted; until then the header and the figures stay.
void DashboardPage::choosePeriod(const QString& choice) {
    if (choice.isEmpty()) {
        return;
    }
    // Guards the callbacks, which may run after this function has returned and the page has been
    // deleted.
    QPointer<DashboardPage> self(this);
    if (choice == kSpecificDate) {
        dayPicker()(this, m_choice.specificDate, [self](QDate day) {
            if (!self) {
                return;
            }
            // Starts from the choice as it is now, so the range picked earlier is kept for the
            // next time that dialog opens.
            PeriodChoice next = self->m_choice;
            next.filter = kSpecificDate;
            next.specificDate = day;
            self->setChoice(next);
            self->loadSummary();
        });
        return;
    }
    if (choice == kDateRange) {
        rangePicker()(this, RangeSelection{m_choice.rangeStart, m_choice.rangeEnd}, [self](RangeSelection range) {
            // A range lacking an end is ignored, and the former period stays.
            if (!self || !range.complete()) {
                return;
            }
            PeriodChoice next = self->m_choice;
            next.filter = kDateRange;
            next.rangeStart = range.start;
            next.rangeEnd = range.end;
            self->setChoice(next);
            self->loadSummary();
        });
        return;
    }
    // Only the filter changes; dates picked before are kept.
    PeriodChoice next = m_choice;
    next.filter = choice;
    setChoice(next);
    loadSummary();
}

void DashboardPage::forgetLoaded() {
    // Another business's figures must not stand under this one's header.
    m_summary.reset();
}

// The task's result is not needed: success and failure both show on the page, and loadFinished
// marks the end.
void DashboardPage::load() {
    loadSummary();
}

// Loads the summary for the current choice. Every path that is still current ends with rebuild and
// then loadFinished; a load that was overtaken, or whose page is gone, ends silently and leaves
// the state to the newer one.
QCoro::Task<void> DashboardPage::loadSummary() {
    // Taken before any early return, so that this call counts as the latest load even when it
    // sends nothing.
    const quint64 generation = beginLoad();
    // A copy, so the token, the business and the clients stay the same across the await.
    const PageContext ctx = context();
    if (ctx.accessToken.isEmpty() || ctx.businessId.isEmpty()) {
        // Without a business no figures may stay, so the error card takes their place.
        m_summary.reset();
        m_loading = false;
        m_error = QStringLiteral("Select a business to view dashboard data.");
        rebuild();
        emit loadFinished();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    // Shows the spinner if there are no figures yet; otherwise the old ones stay in view while the
    // new ones are awaited.
    rebuild();
    // The user may choose another period during the await; this keeps the one the answer belongs
    // to.
    const PeriodChoice asked = m_choice;
    QPointer self(this);
    try {
        DashboardSummary summary = co_await ctx.clients->dashboard.getSummary(ctx.accessToken, ctx.businessId, asked.request());
        // The page is tested first, as isCurrentLoad is a call on it. If "last_month" is chosen
        // while "this_month" is still awaited, the first answer is dropped here even if it comes
        // last.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_summary = std::move(summary);
        // Set only together with the figures, so it always names the period on screen and can be
        // restored after a failure.
        m_shownChoice = asked;
        m_loading = false;
    } catch (const std::exception& e) {
        // A failure can be late as well, and must not disturb a newer load with its message.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_loading = false;
        if (m_summary) {
            // The figures on screen stay; the header goes back to their period.
            showTopToast(this, errorText(e), ToastType::error);
            setChoice(m_shownChoice);
        } else {
            // There is nothing to fall back on, so the message takes the place of the figures,
            // with a button to try again.
            m_error = errorText(e);
        }
    }
    rebuild();
    emit loadFinished();
}

// The layout depends on the width of the window and not of the page, so the page also watches the
// window it sits in. That window can change, hence the filter is set here and not in the
// constructor.
void DashboardPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    if (window() != this && window() != nullptr) {
        window()->removeEventFilter(this);
        window()->installEventFilter(this);
    }
    const Layout layout = layoutFor(window()->width());
    // Rebuilds only when a limit is crossed: from 800 to 900 the layout stays medium and the
    // widgets are kept.
    if (layout != m_layout) {
        m_layout = layout;
        rebuild();
    }
}

// Catches window resizes that leave the page's own size as it is. The event is only watched and
// goes on to its receiver.
bool DashboardPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Resize) {
        const Layout layout = layoutFor(window()->width());
        if (layout != m_layout) {
            m_layout = layout;
            rebuild();
        }
    }
    return SectionPage::eventFilter(watched, event);
}

// Makes the body anew from the current state. It reads the layout itself, so callers need not set
// m_layout first.
void DashboardPage::rebuild() {
    m_layout = layoutFor(window()->width());
    setTextRole(m_titleBlock->findChild<QLabel*>(QStringLiteral("dashboardTitle")), ColorRole::text);
    setTextRole(m_titleBlock->findChild<QLabel*>(QStringLiteral("dashboardSubtitle")), ColorRole::muted);

    // The header survives the rebuild; everything under it is made anew.
    m_header->setParent(nullptr);
    QWidget* old = m_scroll->takeWidget();
    delete old;
    // The button was part of the old body; only the error case below makes a new one.
    m_retry = nullptr;

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("dashboardBody"));
    m_body->setStyleSheet(QStringLiteral("#dashboardBody { background: transparent; }"));
    auto* column = new QVBoxLayout(m_body);
    const int margin = m_layout == Layout::compact ? 12 : 20;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    placeHeader();
    column->addWidget(m_header);
    column->addSpacing(20);

    // The order decides what wins: the spinner only without figures, then the figures even during
    // a reload, then the error. With none of them, as before the first load, only the header
    // shows.
    if (m_loading && !m_summary) {
        auto* card = new Card;
        card->setFixedHeight(180);
        auto* centre = new QVBoxLayout(card);
        centre->addWidget(new Spinner(24, 2.5), 0, Qt::AlignCenter);
        column->addWidget(card);
    } else if (m_summary) {
        const DashboardSummary& s = *m_summary;
        const bool compact = m_layout == Layout::compact;
        // Puts two cards in a row, sharing the width 3 to 2, or one above the other when compact.
        const auto pair = [&](QWidget* left, QWidget* right) {
            auto* row = new QBoxLayout(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
            row->setSpacing(16);
            row->addWidget(left, compact ? 0 : 3, compact ? Qt::Alignment() : Qt::AlignTop);
            row->addWidget(right, compact ? 0 : 2, compact ? Qt::Alignment() : Qt::AlignTop);
            column->addLayout(row);
        };
        column->addWidget(kpiRow(s.kpis, compact));
        column->addSpacing(20);
        pair(revenueChartCard(s.yearlySeries), topProductsCard(s.topProducts));
        column->addSpacing(20);
        const QList<QWidget*> modules = {stockCard(s.stock),         financeCard(s.finance),
                                         purchasingCard(s.purchasing), customersCard(s.customers),
                                         suppliersCard(s.suppliers),   employeesCard(s.employees)};
        auto* grid = new QGridLayout;
        grid->setSpacing(16);
        const int perRow = compact ? 1 : (m_layout == Layout::medium ? 2 : 3);
        // Fills row by row: with three per row, index 4 lands in row 1, column 1; with two, in row
        // 2, column 0.
        for (int i = 0; i < modules.size(); ++i) {
            grid->addWidget(modules[i], i / perRow, i % perRow, Qt::AlignTop);
        }
        // Equal stretch keeps the columns equally wide whatever their cards contain.
        for (int c = 0; c < perRow; ++c) {
            grid->setColumnStretch(c, 1);
        }
        column->addLayout(grid);
        column->addSpacing(20);
        pair(recentSalesCard(s.recentSales), pendingOrdersCard(s.purchasing.pending));
        column->addSpacing(8);
    } else if (m_error) {
        auto* card = new Card;
        auto* centre = new QVBoxLayout(card);
        centre->setContentsMargins(24, 32, 24, 32);
        centre->setSpacing(12);
        auto* icon = new QLabel;
        AppFonts::showGlyph(icon, AppIcons::error, 32, ColorRole::danger);
        centre->addWidget(icon, 0, Qt::AlignCenter);
        auto* message = new QLabel(*m_error);
        message->setObjectName(QStringLiteral("dashboardError"));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        setTextRole(message, ColorRole::text);
        centre->addWidget(message);
        m_retry = new QPushButton(QStringLiteral("Retry"));
        m_retry->setObjectName(QStringLiteral("outlined"));
        m_retry->setCursor(Qt::PointingHandCursor);
        connect(m_retry, &QPushButton::clicked, this, [this] { loadSummary(); });
        centre->addWidget(m_retry, 0, Qt::AlignCenter);
        column->addWidget(card);
    }
    // Takes the spare height, so that short content stays at the top.
    column->addStretch(1);
    // The scroll area now owns the body and the header in it, which is why the header is taken out
    // before the next rebuild.
    m_scroll->setWidget(m_body);
}

} // namespace dashboard

// Puts a factory for the page into the registry; it must run before the registry is asked for this
// kind. Each call of the factory makes a new page without a parent.
void registerDashboardPage() {
    PageRegistry::instance().add(PageKind::DashboardPage, [](const PageContext& context) -> QWidget* {
        return new dashboard::DashboardPage(context);
    });
}
