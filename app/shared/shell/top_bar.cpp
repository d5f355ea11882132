/*
 * Paints and lays out the strip at the top of the shell from a single State value.
 * TopBar::setState stores that value and pushes it into the child widgets as visibility, texts,
 * margins and the account dot. Clicks travel the other way, through the public std::function
 * members, which are looked up at each click and may stay empty. The buttons painted here read
 * their colours from AppTheme inside paintEvent and keep none, so a change of colours needs a
 * repaint and nothing else. The title is the exception: its font is stored in the label and has to
 * be set again.
 */
#include "app/shared/shell/top_bar.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QtMath>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

constexpr int kChipHeight = 30;
constexpr int kBusinessChipMax = 200;

// Shared by sizeHint and paintEvent: the width measured for a label holds only if it is drawn in
// the same font.
QFont chipFont() {
    return AppTheme::font(12.5, QFont::Medium);
}

} // namespace

ChipButton::ChipButton(Style style, QWidget* parent)
    : QAbstractButton(parent), m_style(style) {
    setCursor(Qt::PointingHandCursor);
    // Asks Qt for the HoverEnter and HoverLeave events that event() turns into repaints.
    setAttribute(Qt::WA_Hover);
    // Reachable with the Tab key, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setObjectName(style == Style::business ? QStringLiteral("businessChip") : QStringLiteral("updateChip"));
}

// The label is painted by hand and never handed to QAbstractButton, so screen readers get it
// through the accessible name. The width depends on it too, hence updateGeometry, which makes the
// layout ask for sizeHint again.
void ChipButton::setLabel(const QString& text) {
    m_label = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize ChipButton::sizeHint() const {
    // A little slack keeps a name that fits from being cut by rounding.
    const int text = qCeil(QFontMetricsF(chipFont()).horizontalAdvance(m_label)) + 2;
    // The parts around the name add up to 60 px, so a measured text of 140 px just reaches the 200
    // px cap and anything longer is elided when painted. paintEvent repeats these numbers; change
    // both together.
    if (m_style == Style::business) {
        // Icon, name and chevron, at most 200 px.
        return {std::min(kBusinessChipMax, 10 + 16 + 6 + text + 4 + 16 + 8), kChipHeight};
    }
    // Left margin, dot, gap, text and right margin: a text of 100 px gives a chip of 132 px. There
    // is no cap here, as the label is not elided.
    return {10 + 6 + 6 + text + 10, kChipHeight};
}

bool ChipButton::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        update();
    }
    return QAbstractButton::event(event);
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeColors colors = AppTheme::colors();
    QPainterPath pill;
    // Half a pixel in on each side, so the 1 px outline, which is centred on the path, covers
    // whole pixels and stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    pill.addRoundedRect(box, 6, 6);
    const QFont font = chipFont();
    painter.setFont(font);
    if (m_style == Style::business) {
        painter.fillPath(pill, underMouse() ? colors.surfaceAlt : colors.surface);
        painter.setPen(QPen(colors.border, 1));
        painter.drawPath(pill);
        AppFonts::paintIcon(painter, QRectF(10, 0, 16, height()), AppIcons::business, 16, colors.textMuted);
        const int textLeft = 10 + 16 + 6;
        // Takes off the gap, the chevron and the right margin as well; at the full 200 px this
        // leaves 140 px for the name.
        const int textWidth = width() - textLeft - 4 - 16 - 8;
        painter.setPen(colors.textPrimary);
        painter.drawText(QRect(textLeft, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(m_label, Qt::ElideRight, textWidth));
        AppFonts::paintIcon(painter, QRectF(width() - 8 - 16, 0, 16, height()), AppIcons::expandMore, 16,
                            colors.textMuted);
        return;
    }
    const QColor green = AppTheme::updateGreen();
    painter.fillPath(pill, AppTheme::withOpacity(green, underMouse() ? 0.18 : 0.12));
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    // Centred vertically: at a height of 30 the 6 px dot runs from 12 to 18.
    painter.drawEllipse(QRectF(10, height() / 2.0 - 3, 6, 6));
    painter.setPen(green);
    painter.drawText(QRect(10 + 6 + 6, 0, width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
}

AccountButton::AccountButton(QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("accountButton"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    // The size never changes, so it is fixed once from this class's own sizeHint.
    setFixedSize(sizeHint());
    // One tooltip for each time the pointer enters; leaving before the 300 ms are over stops the
    // timer.
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(300);
    connect(&m_tipTimer, &QTimer::timeout, this, [this] {
        // Checked when the timer fires, since the tip can be set or emptied while it runs.
        if (underMouse() && !m_tip.isEmpty()) {
            QToolTip::showText(QCursor::pos(), m_tip, this);
        }
    });
}

void AccountButton::setUpdateDot(bool shown) {
    m_dot = shown;
    update();
}

bool AccountButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // shown by the 300 ms timer instead
    case QEvent::HoverEnter:
        m_tipTimer.start();
        update();
        break;
    case QEvent::HoverLeave:
        m_tipTimer.stop();
        QToolTip::hideText();
        update();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void AccountButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeColors colors = AppTheme::colors();
    const QRectF avatar(2, 2, 32, 32);
    painter.setPen(QPen(colors.border, 1));
    painter.setBrush(underMouse() ? colors.surfaceAlt : colors.surface);
    painter.drawEllipse(avatar);
    AppFonts::paintIcon(painter, avatar, AppIcons::person, 18, colors.textPrimary);
    if (m_dot) {
        // The outline in the bar's background colour cuts the dot out of the avatar. The dot spans
        // x 25 to 34, flush with the avatar's right edge.
        painter.setPen(QPen(colors.background, 1.5));
        painter.setBrush(AppTheme::updateGreen());
        painter.drawEllipse(QRectF(avatar.right() - 9, avatar.top(), 9, 9));
    }
    AppFonts::paintIcon(painter, QRectF(36, 0, 16, height()), AppIcons::expandMore, 16, colors.textMuted);
}

// Creates every child first and applies the default state last, because setState reaches into all
// of them.
TopBar::TopBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);

    m_menu = new IconButton(AppIcons::menu, 22, this);
    m_menu->setObjectName(QStringLiteral("drawerButton"));
    m_menu->setToolTip(QStringLiteral("Menu"));
    row->addWidget(m_menu);

    m_back = new IconButton(AppIcons::arrowBack, 20, this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setToolTip(QStringLiteral("Back"));
    row->addWidget(m_back);
    // A widget rather than layout spacing, so the gap can be hidden together with the back button.
    m_backGap = new QWidget(this);
    m_backGap->setFixedWidth(8);
    row->addWidget(m_backGap);

    m_title = new QLabel(this);
    setTextRole(m_title, ColorRole::text);
    m_title->setObjectName(QStringLiteral("topBarTitle"));
    // A title that happens to contain markup is shown as typed.
    m_title->setTextFormat(Qt::PlainText);
    // The only stretching item: it takes the spare width and so pushes the chips and the account
    // button to the right.
    row->addWidget(m_title, 1);

    m_business = new ChipButton(ChipButton::Style::business, this);
    m_business->setToolTip(QStringLiteral("Switch Business Workspace"));
    row->addWidget(m_business);
    row->addSpacing(8);
    m_update = new ChipButton(ChipButton::Style::update, this);
    row->addWidget(m_update);
    row->addSpacing(8);
    m_account = new AccountButton(this);
    row->addWidget(m_account);

    connect(m_menu, &QAbstractButton::clicked, this, [this] { if (onMenu) onMenu(); });
    connect(m_back, &QAbstractButton::clicked, this, [this] { if (onBack) onBack(); });
    connect(m_business, &QAbstractButton::clicked, this, [this] { if (onBusiness) onBusiness(); });
    connect(m_update, &QAbstractButton::clicked, this, [this] { if (onUpdate) onUpdate(); });
    connect(m_account, &QAbstractButton::clicked, this, [this] { if (onAccount) onAccount(); });
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, &TopBar::applyTheme);
    // The toolkit's style sheet machinery keeps the font a widget had when it
    // was first styled and gives it back whenever the application's style
    // sheet is replaced, as it is at the end of every change of theme. The
    // title's size follows the window's width (the first styling may see the
    // window before it has its size), so it is given its font again then.
    connect(ThemeController::instance(), &ThemeController::themeChanged, this, &TopBar::applyTitleFont);
    setState(m_state);
}

// Safe to call again with any state: each child is set from the new value, with nothing carried
// over from the previous one.
void TopBar::setState(const State& state) {
    m_state = state;
    const int pad = state.narrow ? 4 : 12;
    layout()->setContentsMargins(pad, 0, pad, 0);
    m_menu->setVisible(state.narrow);
    m_back->setVisible(state.showBack);
    m_backGap->setVisible(state.showBack);
    m_title->setText(state.title);
    applyTitleFont();
    m_business->setVisible(!state.businessName.isEmpty());
    m_business->setLabel(state.businessName);
    m_update->setVisible(state.updateAvailable);
    // A latestVersion of "2.1.0" reads "Update v2.1.0"; without one the chip falls back to the
    // general wording.
    m_update->setLabel(state.latestVersion.isEmpty() ? QStringLiteral("Update Available")
                                                     : QStringLiteral("Update v") + state.latestVersion);
    m_account->setUpdateDot(state.updateAvailable);
    m_account->setTip(state.accountTooltip);
    applyTheme();
}

void TopBar::applyTitleFont() {
    // The middle range is half open: 600 and 1099 give 13, while 599 and 1100 give 14.5 unless the
    // state is narrow, which always gives 13.
    const bool smaller = m_state.narrow || (m_state.windowWidth >= 600 && m_state.windowWidth < 1100);
    m_title->setFont(AppTheme::font(smaller ? 13 : 14.5, QFont::DemiBold));
}

// Repainting the bar also repaints the children lying on it, so they need no call of their own.
void TopBar::applyTheme() {
    update();
}

void TopBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppThemeColors colors = AppTheme::colors();
    painter.fillRect(rect(), colors.background);
    // A hairline on the last pixel row, drawn over the background fill and therefore after it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::withOpacity(colors.border, 0.5));
}
