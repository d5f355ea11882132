/*
 * Lays out and paints the pieces the sign-in screens are built from: a scrolling page that centres
 * its content, headers, a note, a button look and Google's mark. The page header stacks the brand
 * header over its own two labels, and the brand header gets its picture from brandImage(). The
 * note and the elided label do their real work in resizeEvent(): the first fixes its label's size
 * by hand, the second cuts its text again from the full string it keeps.
 */
#include "app/shared/theme/theme_controller.hpp"
#include "app/core/auth/ui/widgets/auth_widgets.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <numbers>

namespace {

constexpr int kSurfaceWidth = 360;
constexpr int kSurfaceMargin = 24;
constexpr int kBrandSize = 34;
// Both note values are used twice, in the AuthNote layout and in the width sum of its
// resizeEvent(); the sum holds only while the two agree.
constexpr int kNoteIcon = 14;
constexpr int kNoteSpacing = 6;

/// The product image, or a drawn mark when the image is not packed in.
QPixmap brandImage(int size) {
    // A resource that is not packed in gives a null pixmap rather than an error, which selects the
    // drawn mark below.
    const QPixmap image(QStringLiteral(":/assets/icon/veltmark.jpg"));
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, size, size), 6, 6);
    // The clip rounds the corners of whichever branch paints, so it has to be set before both.
    painter.setClipPath(rounded);
    if (!image.isNull()) {
        // Expanding scales the shorter side to the size and lets the longer one run over the
        // canvas: a 200 x 100 image at size 34 becomes 68 x 34 and shows its left half.
        painter.drawPixmap(0, 0, image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        painter.fillRect(QRectF(0, 0, size, size), AppTheme::brand());
        QPen pen(Qt::white, size / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        // The points are fractions of the size, so the mark scales with it: at 34 it runs from
        // (9.2, 10.2) down to (17, 25.2) and up to (24.8, 10.2).
        painter.drawPolyline(QPolygonF{{size * 0.27, size * 0.3}, {size * 0.5, size * 0.74}, {size * 0.73, size * 0.3}});
    }
    return out;
}

} // namespace

AppThemeColors themeColors() {
    return AppTheme::colors();
}

AuthSurface::AuthSurface(QWidget* content, QWidget* parent)
    : QWidget(parent) {
    paintBackground(this, ColorRole::background);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The viewport grows with the page, which gives the stretches below room to centre the
    // content; a taller content scrolls instead.
    scroll->setWidgetResizable(true);
    auto* viewport = new QWidget();
    auto* centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(kSurfaceMargin, kSurfaceMargin, kSurfaceMargin, kSurfaceMargin);
    content->setMaximumWidth(kSurfaceWidth);
    auto* column = new QVBoxLayout();
    column->addStretch(1);
    column->addWidget(content);
    column->addStretch(1);
    centre->addStretch(1);
    // A stretch of 100 against 1 on each side favours the content on a narrow page, while its own
    // maximum width stops it growing on a wide one.
    centre->addLayout(column, 100);
    centre->addStretch(1);
    // Called once the viewport has its layout, as QScrollArea requires, and it hands the
    // parentless viewport over to the scroll area.
    scroll->setWidget(viewport);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

AuthBrandHeader::AuthBrandHeader(QWidget* parent)
    : QWidget(parent) {
    auto* image = new QLabel(this);
    image->setPixmap(brandImage(kBrandSize));
    image->setFixedSize(kBrandSize, kBrandSize);
    auto* name = new QLabel(QStringLiteral("Veltmark"), this);
    name->setAlignment(Qt::AlignCenter);
    name->setFont(AppTheme::font(14, QFont::DemiBold));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(image, 0, Qt::AlignHCenter);
    layout->addWidget(name, 0, Qt::AlignHCenter);
}

AuthPageHeader::AuthPageHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_subtitle(new QLabel(subtitle, this)) {
    m_title->setFont(AppTheme::font(18, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    setTextRole(m_title, ColorRole::text);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    setTextRole(m_subtitle, ColorRole::muted);
    m_subtitle->setStyleSheet(QStringLiteral("line-height: 140%;"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new AuthBrandHeader(this));
    layout->addSpacing(16);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
}

// Read back from the label, so there is no second copy to keep in step.
QString AuthPageHeader::title() const {
    return m_title->text();
}

QString AuthPageHeader::subtitle() const {
    return m_subtitle->text();
}

AuthNote::AuthNote(const QString& note, QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(note, this)) {
    AppFonts::showGlyph(m_icon, AppIcons::infoOutline, kNoteIcon, ColorRole::muted);
    m_icon->setFixedSize(kNoteIcon, kNoteIcon);
    m_text->setObjectName(QStringLiteral("authNoteText"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setFont(AppTheme::font(12));
    setTextRole(m_text, ColorRole::muted);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kNoteSpacing);
    layout->addStretch(1);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_text);
    layout->addStretch(1);
}

// Rounds the label's height to the nearest whole line: with a spacing of 16, a height of 33 gives
// (33 + 8) / 16 = 2. The result is at least 1, also when the font reports no line height.
int AuthNote::lineCount() const {
    const int lineHeight = m_text->fontMetrics().lineSpacing();
    return lineHeight > 0 ? std::max(1, (m_text->height() + lineHeight / 2) / lineHeight) : 1;
}

void AuthNote::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A wrapping label asks for a narrow width of its own: give it the whole
    // line when the note fits, and the room there is when it does not.
    const int room = std::max(0, width() - kNoteIcon - kNoteSpacing);
    // With room for the label's own rounding, which would wrap a line that
    // fits to the pixel.
    const int whole = m_text->fontMetrics().horizontalAdvance(m_text->text()) + 2 * m_text->fontMetrics().averageCharWidth();
    // At a width of 300 the room is 300 - 14 - 6 = 280: a note needing 200 gets 200 and stays on
    // one line, one needing 310 gets 280 and wraps.
    const int wanted = std::min(whole, room);
    // The label's height for a width never falls below its minimum: the old
    // size goes first.
    const QSize before = m_text->minimumSize();
    m_text->setMinimumSize(0, 0);
    m_text->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize fitted(wanted, m_text->heightForWidth(wanted));
    m_text->setFixedSize(fitted);
    // Setting a new fixed size asks for another layout pass, which may resize this widget again.
    // Asking only on a change lets that exchange come to rest.
    if (fitted != before) {
        updateGeometry();
    }
}

void applyAuthTextButtonStyle(QPushButton* button) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    // Works on a copy of the button's own font, so family and size stay as they were.
    QFont font = button->font();
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    setButtonRole(button, ButtonRole::quiet);
    button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 6px; padding: 0 12px; }"));
}

GoogleGLogo::GoogleGLogo(QWidget* parent)
    : QWidget(parent) {
    setFixedSize(18, 18);
    // Clicks pass through to the widget underneath, so the mark can lie on a button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GoogleGLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGoogleG(painter, QRectF(0, 0, width(), width()));
}

void paintGoogleG(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    struct Sector {
        QColor color;
        double start;
        double sweep;
    };
    // Each sector starts where the last one ends (-0.5 + 1.2 = 0.7, and so on) up to 5.1 radians.
    // The rest of the circle, up to about 5.78, stays open at the upper right as the gap of the
    // "G".
    const Sector sectors[] = {{QColor(0x42, 0x85, 0xF4), -0.5, 1.2},
                              {QColor(0x34, 0xA8, 0x53), 0.7, 1.6},
                              {QColor(0xFB, 0xBC, 0x05), 2.3, 1.2},
                              {QColor(0xEA, 0x43, 0x35), 3.5, 1.6}};
    // drawPie() counts in sixteenths of a degree: a start of -0.5 radians becomes 458, or about
    // 28.6 degrees counter-clockwise from three o'clock.
    constexpr double kSixteenthsPerRadian = 180.0 / std::numbers::pi * 16.0;
    for (const Sector& sector : sectors) {
        painter.setBrush(sector.color);
        // Radians run clockwise on screen; Qt's angles run counter-clockwise.
        painter.drawPie(box, static_cast<int>(-sector.start * kSixteenthsPerRadian),
                        static_cast<int>(-sector.sweep * kSixteenthsPerRadian));
    }
    const double side = box.width();
    const double radius = side / 2.0;
    painter.setBrush(QColor(0x17, 0x17, 0x17));
    // Covers the middle of the pies, leaving a ring 0.42 of the radius thick.
    painter.drawEllipse(box.center(), radius * 0.58, radius * 0.58);
    painter.setBrush(QColor(0x42, 0x85, 0xF4));
    // The crossbar comes last so that it lies over both disc and ring, from just left of the
    // centre to the right edge.
    painter.drawRect(QRectF(box.left() + side * 0.45, box.top() + side * 0.40, side * 0.55, side * 0.20));
    painter.restore();
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent) {
    setFullText(text);
}

// The full text is kept apart from the label's own text, which may be cut; text() can therefore
// differ from fullText().
void ElidedLabel::setFullText(const QString& text) {
    m_fullText = text;
    setToolTip(text);
    refit();
}

// A minimum width of zero lets a layout squeeze the label below the width of its text, which is
// when the ellipsis is needed.
QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

// Starts from the full text each time, so a label that grows wider gets its lost letters back.
void ElidedLabel::refit() {
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, contentsRect().width())));
}
