/*
 * Builds the shared pieces of form and detail pages from plain Qt widgets and layouts. Colours
 * reach labels and buttons through roles, while the painted widgets read the theme inside their
 * paint handlers and repaint on its colour signal. Space around sections and the form card comes
 * from replaceable rules fed with the window's width, whereas field pairs, button rows and the
 * metric grid decide from their own width when resized. A form card places itself inside a
 * scrolling area it creates, so a page lays out that area and then fills the card from top to
 * bottom in call order.
 */
#include "app/shared/widgets/page_parts.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/spinner.hpp"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace ui {

namespace {

/// A plain widget painting one fill colour that follows the theme.
class Line : public QWidget {
public:
    // The theme connection has this widget as its receiver, so it ends when the line is destroyed.
    explicit Line(double opacity) : m_opacity(opacity) {
        setFixedHeight(1);
        QObject::connect(ThemeController::instance(), &ThemeController::colorsChanged, this,
                         qOverload<>(&QWidget::update));
    }

protected:
    // The colour is read anew at each paint and kept nowhere, which is why a bare update() is
    // enough after a theme change.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppTheme::withOpacity(AppTheme::colors().border, m_opacity));
    }

private:
    double m_opacity;
};

} // namespace

// PageTopBar

PageTopBar::PageTopBar(const QString& title, QWidget* parent)
    : QWidget(parent), m_back(new IconButton(AppIcons::arrowBack, 20, this)) {
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the row clear of the line painted in the last pixel row: of the
    // 48 px, the row gets 47.
    row->setContentsMargins(8, 0, 16, 1);
    row->setSpacing(8);
    m_back->setToolTip(QStringLiteral("Back"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    row->addWidget(m_back);
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("topBarTitle"));
    label->setFont(AppTheme::font(14, QFont::DemiBold));
    // The stretch gives the title all the spare width and so holds the back button at the left
    // edge.
    row->addWidget(label, 1);
    setTextRole(label, ColorRole::text);
    // The bar does not navigate by itself. It passes the click on as its own signal, and the page
    // that owns the bar decides where to go.
    connect(m_back, &IconButton::clicked, this, &PageTopBar::back);
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
}

void PageTopBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppThemeColors colors = AppTheme::colors();
    painter.fillRect(rect(), colors.background);
    // Painted after the background, which fills the whole bar and would otherwise cover the line.
    painter.fillRect(QRect(0, height() - 1, width(), 1), colors.border);
}

// The line has no parent yet; the widget whose layout it is added to becomes its owner.
QWidget* sectionDivider(double opacity) {
    return new Line(opacity);
}

// FormSection

FormSection::FormSection(const QString& title, QWidget* parent)
    : QWidget(parent), m_content(new QVBoxLayout), m_rule([](int w) { return _formSectionPadding(w); }) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    auto* heading = new QLabel(title.toUpper(), this);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    QFont font = AppTheme::font(11, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    heading->setFont(font);
    setTextRole(heading, ColorRole::muted);
    column->addWidget(heading);
    m_content->setSpacing(16);
    m_content->setContentsMargins(0, 0, 0, 0);
    // The content layout was created without a parent; adding it here hands it to the column, and
    // widgets added to it later become children of the section.
    column->addLayout(m_content);
    // Gives usable margins from the start. The section may not be in its window yet, so the events
    // handled in event() compute them again later.
    updatePadding();
}

void FormSection::addWidget(QWidget* widget) {
    m_content->addWidget(widget);
}

void FormSection::addSpacing(int space) {
    // The layout still puts its own spacing between the widgets on both sides of a spacer, so just
    // the difference is added. With the spacing of 16, a space of 24 adds 8, and the widgets end
    // up 24 px apart.
    m_content->addSpacing(space - m_content->spacing());
}

// The rule is applied at once and again on later events. It must hold a callable function, because
// updatePadding() calls it without a check.
void FormSection::setSidePadding(std::function<int(int)> rule) {
    m_rule = std::move(rule);
    updatePadding();
}

// The padding depends on the window, which can change without a call to this class: by a resize,
// on first show, or when the section is moved under another parent. The event still goes on to the
// base class, which has its own work to do for it.
bool FormSection::event(QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        updatePadding();
    }
    return QWidget::event(event);
}

// With the default rule a window of 500 px gives 12 at the sides and one of 700 px gives 24.
// Setting margins that are already in place does nothing in Qt, so running this on each resize
// does not start a chain of new layouts.
void FormSection::updatePadding() {
    const int side = m_rule(windowWidth(this));
    layout()->setContentsMargins(side, 24, side, 24);
}

// FormCard

FormCard::FormCard(QWidget* parent) : QWidget(parent), m_column(new QVBoxLayout(this)), m_scroll(new QScrollArea) {
    // One pixel on each side keeps the sections and dividers from covering the outline that
    // paintEvent() draws along the edge.
    m_column->setContentsMargins(1, 1, 1, 1);
    m_column->setSpacing(0);
    setMaximumWidth(kMaxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));

    // The card sits centred at the top of the scrolling area.
    auto* holder = new QWidget;
    auto* outer = new QVBoxLayout(holder);
    m_outer = outer;
    m_outerRule = [](int w) { return _horizontalPadding(w); };
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The large stretch lets the card take nearly all of a narrow row, and its maximum width stops
    // it in a wide one. In a row of 1020 px its share would be 1000; it is held at 760, and the
    // two stretches divide the other 260, 130 on each side.
    row->addWidget(this, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The holder's layout must be in place before this call. From here the scrolling area owns the
    // holder and the holder owns the card, whatever parent the constructor was given, so
    // destroying the area destroys the card too.
    m_scroll->setWidget(holder);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto pad = [this] { padOuter(); };
    // The first margins are set before the area is in a window; the watcher below sets them again
    // once the holder is shown or resized.
    pad();
    struct Watcher : QObject {
        std::function<void()> run;
        // The holder is resized with the area, so watching it catches changes of the window that
        // leave the card at its maximum width and send it no resize. Returning false lets the
        // holder handle the event as usual.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
                run();
            }
            return false;
        }
    };
    auto* watcher = new Watcher;
    // The holder owns its watcher, so the two go together.
    watcher->setParent(holder);
    watcher->run = pad;
    holder->installEventFilter(watcher);
}

void FormCard::padOuter() {
    // Measured from the scrolling area, the outermost widget here. With the default rule a window
    // of 800 px gives 16 at the sides.
    const int side = m_outerRule(windowWidth(m_scroll));
    m_outer->setContentsMargins(side, 16, side, 16);
}

// Takes effect at once. As with the sections' rule, the function must not be empty.
void FormCard::setOuterPadding(std::function<int(int)> rule) {
    m_outerRule = std::move(rule);
    padOuter();
}

// The card owns the section, and the caller just fills it through the returned pointer. Sections,
// dividers and other widgets appear in the order they are added.
FormSection* FormCard::addSection(const QString& title) {
    auto* section = new FormSection(title, this);
    m_column->addWidget(section);
    return section;
}

void FormCard::addDivider() {
    m_column->addWidget(sectionDivider(0.45));
}

void FormCard::addWidget(QWidget* widget) {
    m_column->addWidget(widget);
}

void FormCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeData& theme = AppTheme::current();
    painter.setPen(QPen(AppTheme::withOpacity(AppTheme::colors().border, 0.5), 1));
    painter.setBrush(theme.cardColor);
    // A 1 px pen is centred on its path, so the half-pixel inset puts the outline exactly on the
    // outer pixel row instead of spreading it over two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// FieldPair

FieldPair::FieldPair(QWidget* first, QWidget* second, QWidget* parent, int threshold)
    : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)), m_threshold(threshold) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    // Equal stretch shares the width evenly between the fields, and the layout makes them children
    // of the pair.
    m_layout->addWidget(first, 1);
    m_layout->addWidget(second, 1);
}

void FieldPair::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // With the default threshold a width of 559 stacks the fields and 560 puts them side by side.
    // The direction is touched just when this answer changes; m_stacked starts as false to match
    // the left-to-right layout made in the constructor.
    const bool stack = width() < m_threshold;
    if (stack != m_stacked) {
        m_stacked = stack;
        m_layout->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    }
}

QPlainTextEdit* notesEditor(const QString& hint, int height) {
    auto* notes = new QPlainTextEdit;
    _inputDecoration(notes, hint, {.contentPadding = QMargins(14, 14, 14, 14), .suffixIcon = 0});
    notes->setFixedHeight(height);
    // Tab moves on to the next field of the form instead of typing a tab character into the notes.
    notes->setTabChangesFocus(true);
    return notes;
}

// ActionButton

ActionButton::ActionButton(const QString& text, ButtonKind kind, QWidget* parent)
    : QPushButton(text, parent), m_kind(kind), m_label(text), m_spinner(new Spinner(18, 2, this)) {
    setMinimumHeight(48);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::font(13, QFont::DemiBold));
    m_spinner->hide();
    // The layout lies over the button's face and holds nothing but the spinner, which is therefore
    // centred once the label and icon are cleared.
    auto* center = new QHBoxLayout(this);
    center->setContentsMargins(0, 0, 0, 0);
    center->addWidget(m_spinner, 0, Qt::AlignCenter);
    restyle();
}

void ActionButton::setBusy(bool busy) {
    // The icon is saved only on the step from idle to busy. A second setBusy(true) would otherwise
    // save the empty icon set by the first, and the real one could not be put back.
    if (busy && !m_busy) {
        m_icon = icon();
    }
    m_busy = busy;
    setEnabled(!busy);
    // The text put back afterwards is the one given to the constructor.
    setText(busy ? QString() : m_label);
    setIcon(busy ? QIcon() : m_icon);
    m_spinner->setVisible(busy);
}

void ActionButton::restyle() {
    // The colours come by role; the spinner paints in the button's ink.
    const bool primary = m_kind == ButtonKind::primary;
    m_spinner->setRole(primary ? ColorRole::actionText : ColorRole::actionFill);
    setButtonRole(this, primary ? ButtonRole::action : ButtonRole::actionSecondary);
    setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 4px; padding: 14px 16px; }"));
}

QPushButton* addButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(QStringLiteral("addButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    setButtonRole(button, ButtonRole::inverted);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; padding: 0 14px; font-size: 13px;"
                                         " font-weight: 600; }"));
    button->setIcon(AppFonts::icon(PageIcons::add, 16, ColorRole::actionText));
    return button;
}

// ButtonRow

ButtonRow::ButtonRow(QWidget* first, QWidget* second, int stackBelow, QWidget* parent)
    : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)), m_stackBelow(stackBelow) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    m_layout->addWidget(first, 1);
    m_layout->addWidget(second, 1);
}

void ButtonRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A stackBelow of 0 turns stacking off. With 400, a width of 399 stacks the buttons and 400
    // does not. No earlier state is kept, since setting the direction already in use has no
    // effect.
    const bool stack = m_stackBelow > 0 && width() < m_stackBelow;
    m_layout->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// BoxToggle

BoxToggle::BoxToggle(QWidget* parent) : QAbstractButton(parent), m_move(new QVariantAnimation(this)) {
    setCheckable(true);
    setFixedSize(34, 20);
    setCursor(Qt::PointingHandCursor);
    m_move->setDuration(160);
    m_move->setEasingCurve(QEasingCurve::OutCubic);
    // m_position runs from 0 (off) to 1 (on). The animation moves it step by step, and
    // paintEvent() turns it into the knob's place.
    connect(m_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_position = v.toDouble();
        update();
    });
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
}

// Qt calls this when code sets the state with setChecked(), and the knob then jumps without
// sliding. A slide still running must be stopped first, or its next step would overwrite the
// position.
void BoxToggle::checkStateSet() {
    m_move->stop();
    m_position = isChecked() ? 1 : 0;
    update();
}

void BoxToggle::nextCheckState() {
    QAbstractButton::nextCheckState();
    m_move->stop();
    m_move->setStartValue(m_position);
    m_move->setEndValue(isChecked() ? 1.0 : 0.0);
    m_move->start();
}

void BoxToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::current().dark;
    const AppThemeColors colors = AppTheme::colors();
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor onFill = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor offFill = dark ? QColor(0x11, 0x11, 0x11) : QColor(Qt::white);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(onFill);
    } else {
        painter.setPen(QPen(AppTheme::withOpacity(colors.border, 0.7), 1));
        painter.setBrush(offFill);
    }
    painter.drawRoundedRect(track, 3, 3);
    // The knob keeps 2 px from either end. At a width of 34 it travels 34 - 4 - 14 = 16 px, so x
    // runs from 2 to 18 and the knob ends at 32.
    const double x = 2 + m_position * (width() - 4 - 14);
    painter.setPen(Qt::NoPen);
    // The colours follow the checked state and change at once, while the knob is still sliding.
    painter.setBrush(isChecked() ? (dark ? QColor(Qt::black) : QColor(Qt::white)) : colors.textMuted);
    painter.drawRoundedRect(QRectF(x, 3, 14, 14), 2, 2);
}

// SummaryRow

SummaryRow::SummaryRow(const QString& label, const QString& value, bool emphasised, QWidget* parent, double pixelSize)
    : QWidget(parent), m_label(new QLabel(label, this)), m_value(new QLabel(value, this)), m_emphasised(emphasised),
      m_pixelSize(pixelSize) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(m_label, 1);
    row->addWidget(m_value, 0, Qt::AlignRight);
    m_label->setObjectName(QStringLiteral("summaryLabel"));
    m_value->setObjectName(QStringLiteral("summaryValue"));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    restyle();
}

void SummaryRow::setLabel(const QString& label) {
    m_label->setText(label);
}

// The role is replaced on every call, so leaving it out returns the value to the main text colour
// even if an earlier call had set another.
void SummaryRow::setValue(const QString& value, ColorRole role) {
    m_value->setText(value);
    m_role = role;
    restyle();
}

void SummaryRow::setEmphasised(bool emphasised) {
    m_emphasised = emphasised;
    restyle();
}

QString SummaryRow::label() const {
    return m_label->text();
}

QString SummaryRow::value() const {
    return m_value->text();
}

// Resolves the missing role in the same way as restyle(); the two must agree for this to report
// the colour that is shown.
QColor SummaryRow::valueColor() const {
    return roleColor(m_role == ColorRole::none ? ColorRole::text : m_role);
}

void SummaryRow::restyle() {
    m_label->setFont(AppTheme::font(m_pixelSize, m_emphasised ? QFont::DemiBold : QFont::Normal));
    m_value->setFont(AppTheme::font(m_pixelSize, m_emphasised ? QFont::Bold : QFont::Medium));
    setTextRole(m_label, m_emphasised ? ColorRole::text : ColorRole::muted);
    setTextRole(m_value, m_role == ColorRole::none ? ColorRole::text : m_role);
}

QLabel* sectionTitle(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("detailSectionTitle"));
    label->setFont(AppTheme::font(13, QFont::DemiBold));
    setTextRole(label, ColorRole::text);
    return label;
}

// MetricGrid

MetricGrid::MetricGrid(QList<Metric> metrics, int oneRowFrom, int cellWidth, int gap, QWidget* parent)
    : QWidget(parent), m_oneRowFrom(oneRowFrom), m_cellWidth(cellWidth), m_gap(gap) {
    // The cells are children of the grid but belong to no layout: place() sets their geometry by
    // hand, and the sizes reported below have to match it.
    for (const Metric& metric : metrics) {
        auto* cell = new QWidget(this);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* label = new QLabel(metric.label.toUpper(), cell);
        QFont labelFont = AppTheme::font(11, QFont::Medium);
        labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        label->setFont(labelFont);
        auto* value = new QLabel(metric.value, cell);
        value->setObjectName(QStringLiteral("metricValue"));
        value->setFont(AppTheme::font(14, QFont::DemiBold));
        // Wrapping makes a cell's height depend on its width, which is why the grid has to answer
        // heightForWidth().
        value->setWordWrap(true);
        column->addWidget(label);
        column->addWidget(value);
        setTextRole(label, ColorRole::muted);
        setTextRole(value, ColorRole::text);
        m_cells.append(cell);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int MetricGrid::cellHeight(int cellWidth) const {
    // A value that wraps makes its cell, and so every cell, taller.
    int h = 0;
    for (QWidget* cell : m_cells) {
        // Without a usable width, as when the gaps take up the whole row, the cell's own size hint
        // is used.
        h = std::max(h, cell->hasHeightForWidth() && cellWidth > 0 ? cell->heightForWidth(cellWidth)
                                                                   : cell->sizeHint().height());
    }
    return h;
}

QSize MetricGrid::sizeHint() const {
    return {m_oneRowFrom, cellHeight(oneRowCellWidth(m_oneRowFrom))};
}

int MetricGrid::oneRowCellWidth(int width) const {
    const int n = int(m_cells.size());
    // Four cells with gaps of 24 in 680 px get (680 - 72) / 4 = 152 each. Pixels lost in the
    // division stay free at the right, and a grid without cells gives 0 instead of dividing by
    // zero.
    return n ? (width - (n - 1) * m_gap) / n : 0;
}

int MetricGrid::heightForWidth(int width) const {
    if (m_cells.isEmpty()) {
        return 0;
    }
    if (width >= m_oneRowFrom) {
        return cellHeight(oneRowCellWidth(width));
    }
    // The last cell of a line needs no gap after it, so one gap is added to the width before
    // dividing. With cells of 150 and gaps of 24, a width of 400 gives 424 / 174 = 2 per line. At
    // least one cell is placed however narrow the grid is.
    const int perLine = std::max(1, (width + m_gap) / (m_cellWidth + m_gap));
    // Rounds up so that a part-filled line counts: 5 cells at 2 per line make 3 lines, whose
    // height is three cells plus two spaces of 16.
    const int lines = int((m_cells.size() + perLine - 1) / perLine);
    return lines * cellHeight(m_cellWidth) + (lines - 1) * 16;
}

void MetricGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width());
}

// Uses the same arithmetic as heightForWidth(). Change both together, or the cells will no longer
// fit the height the parent layout reserves.
void MetricGrid::place(int width) {
    m_oneRow = width >= m_oneRowFrom;
    const int h = cellHeight(m_oneRow ? oneRowCellWidth(width) : m_cellWidth);
    if (m_oneRow) {
        const int n = int(m_cells.size());
        const int cellWidth = oneRowCellWidth(width);
        for (int i = 0; i < n; ++i) {
            m_cells.at(i)->setGeometry(i * (cellWidth + m_gap), 0, cellWidth, h);
        }
    } else {
        const int perLine = std::max(1, (width + m_gap) / (m_cellWidth + m_gap));
        for (int i = 0; i < m_cells.size(); ++i) {
            const int line = i / perLine;
            const int col = i % perLine;
            m_cells.at(i)->setGeometry(col * (m_cellWidth + m_gap), line * (h + 16), m_cellWidth, h);
        }
    }
    updateGeometry();
}

// CenteredMessage

CenteredMessage::CenteredMessage(QWidget* parent)
    : QWidget(parent), m_text(new QLabel(this)), m_spinner(new Spinner(28, 3, this)) {
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(m_spinner, 0, Qt::AlignCenter);
    // The full width, its lines centred: the layout then gives the text the
    // height its lines need at that width, so no line is cut.
    column->addWidget(m_text);
    column->addStretch(1);
    m_text->setObjectName(QStringLiteral("centeredMessage"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setFont(AppTheme::font(13));
    setTextRole(m_text, ColorRole::muted);
    m_spinner->setRole(ColorRole::text);
    // A new message starts as loading, so a page can show it before it has anything to say. From
    // here on one of the spinner and the text is hidden.
    showLoading();
}

void CenteredMessage::showLoading() {
    m_text->hide();
    m_spinner->show();
}

void CenteredMessage::showText(const QString& text) {
    m_spinner->hide();
    m_text->setText(text);
    m_text->show();
}

QString CenteredMessage::text() const {
    // isHidden() tells whether the label itself was hidden, not whether it is on screen, so the
    // text can be read before the page is shown. While loading, the result is empty even if an
    // older text is still stored.
    return m_text->isVisible() || !m_text->isHidden() ? m_text->text() : QString();
}

bool CenteredMessage::loading() const {
    return !m_spinner->isHidden();
}

} // namespace ui
