/*
 * Builds a page with one clickable row per business and hands the clicked one to a callback. The
 * page's constructor makes the rows in list order, wires their clicks, then adds the back button
 * and a note. Each row paints itself from its own copy of the business, so the page keeps just
 * pointers to its buttons.
 */
#include "app/core/auth/ui/pages/business_selection_page.hpp"

#include "app/core/auth/ui/widgets/auth_widgets.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 64;

} // namespace

BusinessButton::BusinessButton(const AuthBusiness& business, QWidget* parent)
    : QAbstractButton(parent)
    , m_business(business) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setText(business.name);
    setAccessibleName(business.name);
    setMinimumHeight(kRowHeight);
    // The row widens with the page, while Fixed holds its height at the one sizeHint gives,
    // kRowHeight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize BusinessButton::sizeHint() const {
    return {320, kRowHeight};
}

void BusinessButton::paintEvent(QPaintEvent*) {
    const AppThemeColors colors = themeColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the border inside the
    // widget: at width 320 the path runs from 0.5 to 319.5.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(hasFocus() || underMouse() ? colors.textMuted : colors.border, 1));
    painter.setBrush(colors.surface);
    painter.drawRoundedRect(frame, 8, 8);

    const int iconSize = 20;
    const QRect iconRect(16, (height() - iconSize) / 2, iconSize, iconSize);
    AppFonts::paintIcon(painter, iconRect, AppIcons::store, iconSize, colors.textPrimary);
    const QRect arrowRect(width() - 16 - 16, (height() - 16) / 2, 16, 16);
    AppFonts::paintIcon(painter, arrowRect, AppIcons::chevronRight, 18, colors.textMuted);

    // QRect::right() is left + width - 1, so the icon ends at 35 and the text starts at 49. At
    // width 320 the arrow starts at 288, which leaves 288 - 12 - 49 = 227 pixels before a line is
    // elided.
    const int textLeft = iconRect.right() + 14;
    const int textWidth = arrowRect.left() - 12 - textLeft;
    QFont nameFont = font();
    nameFont.setWeight(QFont::Bold);
    QFont detailFont = font();
    detailFont.setPixelSize(12);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics detailMetrics(detailFont);
    // Both lines and their 2-pixel gap are centred as one block: font heights of 18 and 14 give a
    // block of 34 and a top of 15.
    const int block = nameMetrics.height() + 2 + detailMetrics.height();
    const int top = (height() - block) / 2;
    painter.setFont(nameFont);
    painter.setPen(colors.textPrimary);
    painter.drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_business.name, Qt::ElideRight, textWidth));
    painter.setFont(detailFont);
    painter.setPen(colors.textMuted);
    const QString detail = m_business.role + QStringLiteral(" - ") + m_business.location;
    painter.drawText(QRect(textLeft, top + nameMetrics.height() + 2, textWidth, detailMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(detail, Qt::ElideRight, textWidth));
}

BusinessSelectionPage::BusinessSelectionPage(QList<AuthBusiness> businesses, SelectFn onSelect,
                                             std::function<void()> onBack, QString backLabel, QWidget* parent)
    : QWidget(parent)
    , m_back(nullptr) {
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AuthPageHeader(QStringLiteral("Choose business"), QStringLiteral("Select where to work."), column));
    layout->addSpacing(24);
    for (const AuthBusiness& business : businesses) {
        auto* button = new BusinessButton(business, column);
        // The lambda holds copies because the constructor's arguments are gone by the time of a
        // click. The task onSelect returns is not awaited here.
        connect(button, &QAbstractButton::clicked, this, [onSelect, business] {
            if (onSelect) {
                onSelect(business);
            }
        });
        m_buttons.append(button);
        // The new row is already in m_buttons, so gaps begin with the second row: three rows get
        // two gaps.
        if (m_buttons.size() > 1) {
            layout->addSpacing(8);
        }
        layout->addWidget(button);
    }
    layout->addSpacing(16);
    m_back = new QPushButton(AppFonts::icon(AppIcons::arrowBack, 16, ColorRole::text), literalText(backLabel),
                             column);
    applyAuthTextButtonStyle(m_back);
    connect(m_back, &QPushButton::clicked, this, [onBack] {
        if (onBack) {
            onBack();
        }
    });
    layout->addWidget(m_back, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(new AuthNote(QStringLiteral("Your selection sets the active business for this session."), column));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AuthSurface(column, this));
}
