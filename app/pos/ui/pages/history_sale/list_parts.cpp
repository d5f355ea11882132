/*
 * Builds the small widgets from which the sales lists are put together. The free functions return
 * widgets without a parent, so the caller must put them in a layout or otherwise take them over.
 * ListFooter alone keeps state: setState gives it the current page, and its buttons only emit the
 * page they want. The owner changes the page and calls setState on a footer for the result to
 * show.
 */
#include "app/pos/ui/pages/history_sale/list_parts.hpp"

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sales {

// On a narrow window the constructor stops after the summary, so m_page, m_previous and m_next
// stay null. They are created together, which is why the other methods test only m_page.
ListFooter::ListFooter(bool narrow, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("listFooter"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    m_summary = textLabel(QString(), 12, QFont::Normal, true);
    m_summary->setObjectName(QStringLiteral("footerSummary"));
    row->addWidget(m_summary);
    row->addStretch(1);
    if (narrow) {
        return;
    }
    m_previous = new IconButton(PageIcons::chevronLeft, 16);
    m_previous->setObjectName(QStringLiteral("previousPage"));
    m_previous->setDiameter(32);
    m_next = new IconButton(PageIcons::chevronRight, 16);
    m_next->setObjectName(QStringLiteral("nextPage"));
    m_next->setDiameter(32);
    m_page = textLabel(QString(), 12);
    m_page->setObjectName(QStringLiteral("footerPage"));
    row->addWidget(m_previous);
    row->addWidget(m_page);
    row->addWidget(m_next);
    // m_current is read at the click, so on page 2 the buttons ask for 1 and 3. No range is
    // checked here; the enabled states from setState keep the requests within the pages.
    connect(m_previous, &IconButton::clicked, this, [this] { emit pageRequested(m_current - 1); });
    connect(m_next, &IconButton::clicked, this, [this] { emit pageRequested(m_current + 1); });
}

// Pages count from 1. On page 1 of 3 only the next button is enabled, on page 3 only the previous
// one, and on page 1 of 1 neither.
void ListFooter::setState(const Paging& paging, int count) {
    m_current = paging.page;
    m_summary->setText(paging.showingText(count));
    if (m_page != nullptr) {
        m_page->setText(QStringLiteral("Page %1 of %2").arg(paging.page).arg(paging.pageCount));
        m_previous->setEnabled(paging.page > 1);
        m_next->setEnabled(paging.page < paging.pageCount);
    }
}

QString ListFooter::summaryText() const {
    return m_summary->text();
}

QString ListFooter::pageText() const {
    return m_page != nullptr ? m_page->text() : QString();
}

QWidget* loadingContent() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    auto* spinner = new Spinner(22, 2.5);
    spinner->setRole(ColorRole::text);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return box;
}

// `retry` must hold a function, since calling an empty std::function throws.
QWidget* errorContent(const QString& text, const std::function<void()>& retry) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(16);
    // This stretch and the one after the button share the spare height, which keeps text and
    // button in the middle.
    layout->addStretch(1);
    QLabel* label = textLabel(text, 13, QFont::Normal, true);
    label->setObjectName(QStringLiteral("listError"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    QPushButton* button = outlinedButton(QStringLiteral("Retry"));
    button->setObjectName(QStringLiteral("retry"));
    button->setIcon(AppFonts::icon(AppIcons::refresh, 16, ColorRole::text));
    // Captures a copy, because the reference may belong to a temporary that is gone by the time of
    // the click. With `box` as context the connection ends when the box is deleted.
    QObject::connect(button, &QPushButton::clicked, box, [retry] { retry(); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

QWidget* emptyContent(const QString& text) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(48, 48, 48, 48);
    QLabel* label = textLabel(text, 13, QFont::Normal, true);
    label->setObjectName(QStringLiteral("listEmpty"));
    layout->addWidget(label, 0, Qt::AlignCenter);
    return box;
}

// A count of zero, the default, shows no badge. `countOnDarkTint` chooses only the badge's tone.
QWidget* titlePill(const QString& text, int count, bool countOnDarkTint) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("titlePill"));
    // Lets a plain widget paint a background that comes from a style sheet.
    box->setAttribute(Qt::WA_StyledBackground);
    setTone(box, QStringLiteral("salesTitlePill"));
    // The id selector limits the rounding to the box; a bare rule would reach the labels inside as
    // well.
    box->setStyleSheet(QStringLiteral("#titlePill { border-radius: 6px; }"));
    box->setFixedHeight(36);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    QLabel* label = new QLabel(text);
    label->setFont(AppTheme::font(13, QFont::DemiBold));
    setTone(label, QStringLiteral("inverted"));
    // Lets the pill's own colour show behind the text.
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    row->addWidget(label);
    if (count > 0) {
        QLabel* badge = pill(QString::number(count),
                             countOnDarkTint ? QStringLiteral("salesTitleCount") : QStringLiteral("salesTitleCountWhite"), 8,
                             11, QFont::Bold);
        badge->setObjectName(QStringLiteral("countPill"));
        row->addWidget(badge);
    }
    return box;
}

QWidget* receiptCell(const QString& receipt, bool storefront) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(4);
    column->addWidget(textLabel(receipt, 12, QFont::Medium));
    if (storefront) {
        column->addWidget(storefrontTag(10));
    }
    return box;
}

// In a resizable scroll area the content is stretched to the visible height. The stretch below the
// table takes that surplus, so a few rows do not spread apart.
QWidget* topAligned(QWidget* table) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(table);
    column->addStretch(1);
    return box;
}

// The detail and action widgets of each entry pass to the new cards through the layouts, so a list
// of entries can be used for one call only. `actions` is added without a test and must be set.
QWidget* cardList(const QString& name, const QList<ListCard>& cards) {
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < cards.size(); ++i) {
        const ListCard& entry = cards[i];
        // Dividers go before each card but the first: three cards get two.
        if (i > 0) {
            column->addWidget(ui::cardListDivider());
        }
        auto* card = new QWidget;
        auto* layout = new QHBoxLayout(card);
        layout->setContentsMargins(16, 12, 16, 12);
        auto* left = new QVBoxLayout;
        left->setSpacing(4);
        left->addWidget(textLabel(entry.title, 13, QFont::Medium));
        for (QWidget* detail : entry.details) {
            left->addWidget(detail);
        }
        // The left column takes the spare width, which pushes amount and actions to the right
        // edge.
        layout->addLayout(left, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(8);
        right->addWidget(textLabel(entry.amount, 12, QFont::Medium), 0, Qt::AlignRight);
        right->addWidget(entry.actions, 0, Qt::AlignRight);
        layout->addLayout(right);
        column->addWidget(card);
    }
    column->addStretch(1);
    return box;
}

QWidget* badgeCell(const QString& status, const QString& tone, const QMargins& margins, const QString& name) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(margins);
    QLabel* badge = pill(status, tone, 6, 11, QFont::Medium);
    badge->setObjectName(name);
    row->addWidget(badge);
    // Keeps the pill at its own width at the left instead of letting it fill the cell.
    row->addStretch(1);
    return box;
}

// `name` is both object name and style selector, so it must be usable as an id there: "ordersCard"
// gives "#ordersCard { ... }". The rounding then does not reach the widgets inside the card.
QWidget* borderedCard(const QString& name) {
    auto* card = new QWidget;
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground);
    setTone(card, QStringLiteral("salesBorderedCard"));
    card->setStyleSheet(QStringLiteral("#%1 { border-radius: 6px; }").arg(name));
    return card;
}

} // namespace sales
