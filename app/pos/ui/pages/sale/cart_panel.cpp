/*
 * Shows the current order at the till and turns what the cashier does into calls on the till
 * controller. `CartPanel::refresh` reads the cart and matches it with a list of line tiles, then
 * refreshes the totals block below them. A tile changes no cart itself: it emits signals that the
 * panel maps to controller calls by product id or by position. The totals block works out discount
 * and payable from the controller's figures and sends them in a checkout request. Nothing here
 * connects to signals of the controller, so changed lines appear only once `CartPanel::refresh`
 * runs. The amount paid and the chosen method live in the totals block and are lost when the cart
 * empties.
 */
#include "app/pos/ui/pages/sale/cart_panel.hpp"

#include "app/pos/ui/pages/sale/product_image.hpp"
#include "app/pos/ui/pages/sale/till_icons.hpp"
#include "app/pos/ui/pages/sale/till_style.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace till {

namespace {

// The currency code is read on each call, so labels follow a changed currency at their next
// refresh, not before.
QString money(double amount) {
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + ui::_fmt(amount);
}

/// A picture box of a fixed size drawn by `paintProductImage`.
class ImageBox : public QWidget {
public:
    // The product is held as a copy, so the box does not depend on the cart line it was made from.
    ImageBox(const Product& product, QSize size, QWidget* parent) : QWidget(parent), m_product(product) {
        setFixedSize(size);
    }
    void setProduct(const Product& product) {
        m_product = product;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The inset of half a pixel on each side turns a 44 by 44 box into a 43 by 43 rectangle
        // starting at 0.5, which keeps a one-pixel outline on its edge inside the widget. The
        // picture is asked from the cache at each paint rather than stored.
        paintProductImage(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                          ProductImageCache::instance().imageFor(m_product), m_product.custom, AppTheme::isDark());
    }

private:
    Product m_product;
};

/// The 28-pixel square quantity button.
class QtyButton : public QAbstractButton {
public:
    QtyButton(char16_t glyph, QWidget* parent) : QAbstractButton(parent), m_glyph(glyph) {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        // A quantity being typed keeps its field (and its text) while plus
        // or minus changes the line; leaving the field commits it.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // `QAbstractButton` draws nothing of its own, so background and glyph are both painted here.
    // The theme is asked at each paint, so a repaint is enough after a switch between light and
    // dark.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDark();
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? QColor(0x2A, 0x2A, 0x2A) : QColor(0xED, 0xED, 0xED));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        AppFonts::paintIcon(p, QRectF(rect()), m_glyph, 16, dark ? QColor(Qt::white) : QColor(Qt::black));
    }

private:
    char16_t m_glyph;
};

/// A one-line label that cuts its text with an ellipsis to its width.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The width drops to 10 so that a long text cannot force its layout wider; the height stays
    // that of the label, so the line is not squeezed vertically.
    QSize minimumSizeHint() const override { return {10, QLabel::minimumSizeHint().height()}; }

protected:
    // Only the drawn text is cut. `text()` still returns the whole string, and the cut is worked
    // out again at each paint, so a resize needs no extra handling.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

/// A label in a colour role of the theme, restyled when the theme changes.
QLabel* makeLabel(const QString& text, style::Role role, int px, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    style::roleLabel(label, role, px, weight);
    return label;
}

} // namespace

// ---- the line tile ------------------------------------------------------------------

CartLineTile::CartLineTile(const CartItem& line, QWidget* parent) : QFrame(parent), m_line(line) {
    // The picture, the name and the controls in the first row; the amount and
    // the serials under the name run to the tile's right edge, so that an
    // amount in the billions is shown whole beside a narrow name.
    auto* grid = new QGridLayout(this);
    m_grid = grid;
    grid->setContentsMargins(20, 12, 20, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    m_image = new ImageBox(line.product, QSize(44, 44), this);
    grid->addWidget(m_image, 0, 0, 3, 1, Qt::AlignTop);

    // The `Ignored` policy makes the layout disregard the text's own width, so a long name or a
    // long list of serials takes the room that is left and is elided there instead of widening the
    // tile.
    auto elided = [this](const QString& text, style::Role role, int px, int weight) {
        auto* label = new ElidedLabel(text, this);
        style::roleLabel(label, role, px, weight);
        label->setMinimumWidth(10);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return label;
    };
    m_name = elided(line.product.name, &AppThemeColors::textPrimary, 13, 600);
    // Never cut: the tile is at least as wide as the amount.
    m_amount = makeLabel(QString(), &AppThemeColors::textMuted, 12, 400, this);
    m_serials = elided(QString(), &AppThemeColors::textMuted, 11, 400);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(m_amount, 1, 1, 1, 2);
    grid->addWidget(m_serials, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    // The empty row under the serials takes any spare height and keeps the three rows above it
    // together at the top.
    grid->setRowStretch(3, 1);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    grid->addLayout(row, 0, 2);
    // Kept because `placeParts` measures these controls and moves them as one unit between grid
    // rows.
    m_controls = row;
    // A serial product gets a plain count, with no field or plus and minus, so its quantity cannot
    // be typed or stepped here. `setLine` tests `m_count` and `m_qty` for null to tell which kind
    // of tile it is filling.
    if (line.product.isSerial()) {
        m_count = makeLabel(QString(), &AppThemeColors::textPrimary, 13, 600, this);
        row->addWidget(m_count);
    } else {
        row->setSpacing(6);
        m_minus = new QtyButton(icons::remove, this);
        m_qty = new QLineEdit(this);
        m_qty->setFixedWidth(60);
        m_qty->setAlignment(Qt::AlignCenter);
        m_qty->setFrame(false);
        setTone(m_qty, QStringLiteral("text"));
        m_qty->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;font-weight:600;}"));
        m_qty->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_qty->setText(ui::_fmtQty(line.quantity));
        m_plus = new QtyButton(icons::add, this);
        row->addWidget(m_minus);
        row->addWidget(m_qty);
        row->addWidget(m_plus);
        connect(m_minus, &QAbstractButton::clicked, this, &CartLineTile::decrease);
        connect(m_plus, &QAbstractButton::clicked, this, &CartLineTile::increase);
        // Only the leading run of digits with at most one point is kept.
        connect(m_qty, &QLineEdit::textEdited, this, [this](const QString& text) {
            static const QRegularExpression leading(QStringLiteral("^\\d*\\.?\\d*"));
            const QString kept = leading.match(text).captured(0);
            if (kept != text) {
                m_qty->setText(kept);
            }
        });
        connect(m_qty, &QLineEdit::returnPressed, this, &CartLineTile::commit);
        m_qty->installEventFilter(this);
    }
    auto* remove = new IconButton(icons::deleteOutline, 18, this);
    remove->setDiameter(30); // the icon and a tappable margin around it
    remove->setToolTip(QStringLiteral("Remove"));
    m_remove = remove;
    row->addWidget(remove);
    connect(remove, &QAbstractButton::clicked, this, &CartLineTile::remove);
    // Comes last because it fills labels and controls made above. No placement happens yet, since
    // the tile has no final width; the first resize does that.
    setLine(line);
}

// Brings the tile up to date with a changed line without rebuilding it. The stored line and the
// amount text must be set before `placeParts`, which measures both the product name and the
// amount.
void CartLineTile::setLine(const CartItem& line) {
    m_line = line;
    m_amount->setText(money(line.product.unitPrice * line.quantity));
    if (m_placed) {
        // A longer amount may need the row under the controls.
        placeParts();
    }
    m_serials->setVisible(!line.serials.isEmpty());
    const QString serials = line.serials.join(QStringLiteral(", "));
    m_serials->setText(serials);
    m_serials->setToolTip(serials);
    m_name->setToolTip(line.product.name);
    // Screen readers name the tile by the product its label shows.
    setAccessibleName(line.product.name);
    if (m_count != nullptr) {
        m_count->setText(QStringLiteral("x") + ui::_fmtQty(line.quantity));
    }
    // A focused field is left alone. If "12" is being typed while plus takes the line from 3 to 4,
    // the field keeps "12", and `commit` then asks for 12.
    if (m_qty != nullptr && !m_qty->hasFocus() && m_qty->text() != ui::_fmtQty(line.quantity)) {
        m_qty->setText(ui::_fmtQty(line.quantity));
    }
}

void CartLineTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeParts();
}

// Chooses one of three arrangements from the width left beside the controls, and rebuilds the grid
// only when the choice changes. It runs on each resize and, once placed, on each `setLine`.
void CartLineTile::placeParts() {
    // The room beside the controls: the tile less its margins, the picture,
    // the two gaps and the controls.
    m_name->ensurePolished();
    // Fonts given by a style sheet apply only once a widget is polished; measuring earlier could
    // use the wrong font and pick the wrong arrangement.
    m_amount->ensurePolished();
    const QMargins margins = m_grid->contentsMargins();
    const int spacing = m_grid->horizontalSpacing();
    // For a tile 360 wide with controls of 164: 360 less margins of 40, the picture's 44, two gaps
    // of 24 together and 164 leaves 88. A name of 80 stays beside the controls (mode 0). A name of
    // 120 gets its own row, with an amount of 70 beside the controls (mode 1) or an amount of 100
    // below them (mode 2).
    const int beside = width() - margins.left() - margins.right() - m_image->width() - 2 * spacing
                     - m_controls->sizeHint().width();
    // Beside the controls; or the name over the whole width with the amount
    // beside the controls under it; or, for an amount that needs more, the
    // amount under the controls.
    int mode = 0;
    if (m_name->fontMetrics().horizontalAdvance(m_line.product.name) > beside) {
        mode = m_amount->fontMetrics().horizontalAdvance(m_amount->text()) <= beside ? 1 : 2;
    }
    // Dragging a window edge resizes the tile many times, so an unchanged arrangement returns
    // early. `m_placed` lets the first call through even when its mode equals the initial
    // `m_mode`.
    if (m_placed && mode == m_mode) {
        return;
    }
    m_placed = true;
    m_mode = mode;
    m_nameOwnRow = mode != 0;
    m_grid->removeWidget(m_name);
    m_grid->removeItem(m_controls);
    // Taken out, the controls' layout is free to be put back.
    m_controls->setParent(nullptr);
    m_grid->removeWidget(m_amount);
    m_grid->removeWidget(m_serials);
    m_grid->removeWidget(m_image);
    // The spare-height row is 3 in modes 0 and 1 but 4 in mode 2, where the serials move down to
    // row 3. Without the reset, a stretch from the former arrangement would stay and pull the rows
    // apart.
    for (int r = 0; r < 5; ++r) {
        m_grid->setRowStretch(r, 0);
    }
    switch (mode) {
    case 0:
        m_grid->addWidget(m_image, 0, 0, 3, 1, Qt::AlignTop);
        m_grid->addWidget(m_name, 0, 1);
        m_grid->addLayout(m_controls, 0, 2);
        m_grid->addWidget(m_amount, 1, 1, 1, 2);
        m_grid->addWidget(m_serials, 2, 1, 1, 2);
        m_grid->setRowStretch(3, 1);
        break;
    case 1:
        m_grid->addWidget(m_image, 0, 0, 3, 1, Qt::AlignTop);
        m_grid->addWidget(m_name, 0, 1, 1, 2);
        m_grid->addWidget(m_amount, 1, 1);
        m_grid->addLayout(m_controls, 1, 2);
        m_grid->addWidget(m_serials, 2, 1, 1, 2);
        m_grid->setRowStretch(3, 1);
        break;
    default:
        m_grid->addWidget(m_image, 0, 0, 4, 1, Qt::AlignTop);
        m_grid->addWidget(m_name, 0, 1, 1, 2);
        m_grid->addLayout(m_controls, 1, 2);
        m_grid->addWidget(m_amount, 2, 1, 1, 2);
        m_grid->addWidget(m_serials, 3, 1, 1, 2);
        m_grid->setRowStretch(4, 1);
        break;
    }
}

// Sends the typed quantity on and then shows what became of it. It runs on Return and again when
// the field loses focus, so one edit may be sent twice; as it sets a quantity rather than adding
// to it, the repeat asks for the value then shown.
void CartLineTile::commit() {
    bool ok = false;
    // Grouping commas are dropped before parsing, so "1,250" is read as 1250. Text that is no
    // number, such as an empty field or a lone point, falls back to the line's present quantity.
    double value = QString(m_qty->text()).remove(QLatin1Char(',')).toDouble(&ok);
    if (!ok) {
        value = m_line.quantity;
    }
    emit setQuantity(value);
    // The line as the rule left it (a capped quantity shows its cap).
    m_qty->setText(ui::_fmtQty(m_line.quantity));
}

bool CartLineTile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_qty && event->type() == QEvent::FocusOut) {
        commit();
    }
    // The event is passed on, not swallowed, so the field still does its own focus handling, such
    // as hiding the cursor.
    return QFrame::eventFilter(watched, event);
}

void CartLineTile::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(AppTheme::withOpacity(AppTheme::colors().border, 0.6));
    // Drawn after the frame so that it lies on top, on the lowest pixel row. The inset of 20 on
    // both sides equals the tile's content margins, which lines the rule up with the picture and
    // the controls.
    p.drawLine(20, height() - 1, width() - 20, height() - 1);
}

// ---- the totals ----------------------------------------------------------------------

namespace {

/// A row of a label and its value, both muted; a value styled by its
/// caller (`styledValue`) gets no style here.
QWidget* totalRow(QLabel*& label, QLabel*& value, const QString& text, QWidget* parent, bool styledValue = false) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    label = makeLabel(text, &AppThemeColors::textMuted, 12, 400, row);
    value = styledValue ? new QLabel(row) : makeLabel(QString(), &AppThemeColors::textMuted, 12, 400, row);
    layout->addWidget(label);
    layout->addStretch();
    layout->addWidget(value);
    return row;
}

} // namespace

CartTotals::CartTotals(TillController* till, BoundCallback<> onClose, QWidget* parent)
    : QWidget(parent), m_till(till), m_onClose(std::move(onClose)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 18);
    layout->setSpacing(8);

    QLabel* subtotalLabel = nullptr;
    layout->addWidget(totalRow(subtotalLabel, m_subtotal, QStringLiteral("Subtotal"), this));
    m_vatRow = totalRow(m_vatLabel, m_vatValue, QString(), this);
    layout->addWidget(m_vatRow);

    layout->addWidget(makeLabel(QStringLiteral("Discount"), &AppThemeColors::textMuted, 12, 400, this));
    auto* discountRow = new QHBoxLayout();
    discountRow->setSpacing(8);
    auto* toggle = new QFrame(this);
    toggle->setObjectName(QStringLiteral("discountToggle"));
    setTone(toggle, QStringLiteral("tillOutline"));
    toggle->setStyleSheet(QStringLiteral("#discountToggle{border-radius:8px;}"));
    auto* toggleLayout = new QHBoxLayout(toggle);
    toggleLayout->setContentsMargins(2, 2, 2, 2);
    toggleLayout->setSpacing(2);
    m_percent = new QPushButton(QStringLiteral("%"), toggle);
    m_cash = new QPushButton(CurrencyFormatter::activeCurrencyCode(), toggle);
    for (QPushButton* b : {m_percent, m_cash}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumWidth(40);
        toggleLayout->addWidget(b);
    }
    // The two buttons only report the choice. Their highlighted look is set in `refresh` from the
    // controller's discount type, where a value other than "%" counts as cash.
    connect(m_percent, &QPushButton::clicked, this, [this] { m_till->setDiscountType(QStringLiteral("%")); });
    connect(m_cash, &QPushButton::clicked, this, [this] { m_till->setDiscountType(QStringLiteral("cash")); });
    m_discount = new QLineEdit(this);
    m_discount->setAlignment(Qt::AlignRight);
    style::input(m_discount);
    m_discount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    ui::ThousandsSeparatorFormatter::attach(m_discount);
    connect(m_discount, &QLineEdit::textChanged, this, [this](const QString& text) { m_till->setDiscountText(text); });
    discountRow->addWidget(toggle);
    discountRow->addWidget(m_discount, 1);
    layout->addLayout(discountRow);

    QLabel* appliedLabel = nullptr;
    // The value is styled here once since its tone stays the same, while the tender value below is
    // styled anew in `refresh` because its tone depends on change or balance.
    m_appliedRow = totalRow(appliedLabel, m_applied, QStringLiteral("Discount Applied"), this, true);
    style::label(m_applied, QStringLiteral("positive"), 12, 500);
    layout->addWidget(m_appliedRow);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    setTone(divider, QStringLiteral("divider"));
    layout->addWidget(divider);
    auto* totalLine = new QHBoxLayout();
    totalLine->addWidget(makeLabel(QStringLiteral("Total"), &AppThemeColors::textPrimary, 16, 600, this));
    totalLine->addStretch();
    m_total = makeLabel(QString(), &AppThemeColors::textPrimary, 18, 800, this);
    totalLine->addWidget(m_total);
    layout->addLayout(totalLine);

    layout->addWidget(makeLabel(QStringLiteral("Method"), &AppThemeColors::textMuted, 12, 400, this));
    m_methods = new QHBoxLayout();
    m_methods->setSpacing(6);
    layout->addLayout(m_methods);

    auto* paidLine = new QHBoxLayout();
    paidLine->addWidget(makeLabel(QStringLiteral("Amount Paid"), &AppThemeColors::textMuted, 12, 400, this));
    m_paid = new QLineEdit(this);
    m_paid->setAlignment(Qt::AlignRight);
    style::input(m_paid);
    m_paid->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    ui::ThousandsSeparatorFormatter::attach(m_paid);
    // Typing an amount updates the change or balance at once. This does not loop, because
    // `refresh` sets only the placeholder of this field, not its text.
    connect(m_paid, &QLineEdit::textChanged, this, &CartTotals::refresh);
    connect(m_paid, &QLineEdit::returnPressed, this, &CartTotals::submitCheckout);
    paidLine->addWidget(m_paid, 1);
    layout->addLayout(paidLine);

    m_tenderRow = totalRow(m_tenderLabel, m_tenderValue, QString(), this, true);
    layout->addWidget(m_tenderRow);

    m_complete = new QPushButton(QStringLiteral("Complete Sale"), this);
    m_complete->setMinimumHeight(48);
    m_complete->setCursor(Qt::PointingHandCursor);
    style::button(m_complete, true, 10);
    auto* spinnerLayout = new QHBoxLayout(m_complete);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(20, 2, m_complete);
    m_spinner->setRole(ColorRole::actionText);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_complete, &QPushButton::clicked, this, &CartTotals::submitCheckout);
    layout->addWidget(m_complete);

    syncPaymentMethod();
    refresh();
}

// The list is never empty: with no methods configured it holds "Cash" alone, which is what lets
// `syncPaymentMethod` take the first entry without a check.
QStringList CartTotals::availableMethods() const {
    const QStringList& methods = m_till->paymentMethods();
    return methods.isEmpty() ? QStringList{QStringLiteral("Cash")} : methods;
}

// Keeps the chosen method as long as it is still offered and otherwise takes the first. With
// "Card" chosen and the list now "Cash", "Transfer", the choice becomes "Cash".
void CartTotals::syncPaymentMethod() {
    const QStringList methods = availableMethods();
    if (!methods.contains(m_method)) {
        m_method = methods.front();
    }
}

void CartTotals::selectMethod(const QString& method) {
    m_method = method;
    rebuildMethods();
}

void CartTotals::rebuildMethods() {
    while (QLayoutItem* item = m_methods->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The chips come from the list stored by the last `refresh`, so that list has to be stored
    // before this runs. Choosing another method redraws the same chips with a different one
    // highlighted.
    for (const QString& method : m_shownMethods) {
        auto* chip = new QPushButton(literalText(method), this);
        chip->setObjectName(QStringLiteral("method:") + method);
        chip->setCursor(Qt::PointingHandCursor);
        style::button(chip, method == m_method, 14, QStringLiteral("QPushButton{padding:4px 10px;font-size:11px;}"));
        connect(chip, &QPushButton::clicked, this, [this, method] { selectMethod(method); });
        m_methods->addWidget(chip);
    }
    m_methods->addStretch();
}

// Worked out from the controller's discount text and type, not from the input field, so the figure
// shown and the one sent at checkout come from the same source.
double CartTotals::discount() const {
    return discountAmount(m_till->subtotal(), ui::_parseAmount(m_till->discountText()),
                          m_till->discountType() == QLatin1String("%"));
}

// Serves the display only: `submitCheckout` sends the discount, the tax and the amount paid, but
// not this total.
double CartTotals::total() const {
    return payable(m_till->subtotal(), discount(), m_till->tax(), m_till->taxSettings());
}

void CartTotals::refresh() {
    const QStringList methods = availableMethods();
    // The chips are rebuilt only when the offered methods differ from those shown. The order
    // matters: the new list is stored first, the choice is then made valid against it, and only
    // then are chips drawn with that choice highlighted.
    if (methods != m_shownMethods) {
        m_shownMethods = methods;
        syncPaymentMethod();
        rebuildMethods();
    }
    const TaxSettings& tax = m_till->taxSettings();
    m_subtotal->setText(money(m_till->subtotal()));
    m_vatRow->setVisible(tax.vatEnabled);
    m_vatLabel->setText(QStringLiteral("VAT (") + ui::_fmtQty(tax.vatRate) + QStringLiteral("%)") +
                        (tax.pricesIncludeTax ? QStringLiteral(" included") : QString()));
    m_vatValue->setText(money(m_till->tax()));

    const bool percent = m_till->discountType() == QLatin1String("%");
    style::button(m_percent, percent, 6, QStringLiteral("QPushButton{border:none;padding:4px 8px;}"));
    style::button(m_cash, !percent, 6, QStringLiteral("QPushButton{border:none;padding:4px 8px;}"));
    m_cash->setText(CurrencyFormatter::activeCurrencyCode());
    m_discount->setPlaceholderText(percent ? QStringLiteral("0%") : QStringLiteral("0"));
    // Setting the text triggers `textChanged`, which writes back to the controller. The comparison
    // ends that circle, and it also leaves the cursor in place when the field itself was the
    // source of the change.
    if (m_discount->text() != m_till->discountText()) {
        m_discount->setText(m_till->discountText());
    }
    const double d = discount();
    m_appliedRow->setVisible(d > 0);
    m_applied->setText(QStringLiteral("- ") + money(d));
    const double t = total();
    m_total->setText(money(t));
    // The total is only a hint in the empty field. It is not taken as the amount paid, and the row
    // for change or balance stays hidden until something is entered.
    m_paid->setPlaceholderText(money(t));
    m_tenderRow->setVisible(!m_paid->text().isEmpty());
    const Tender tendered = tender(t, ui::_parseAmount(m_paid->text()));
    m_tenderLabel->setText(tendered.change ? QStringLiteral("Change Due") : QStringLiteral("Balance"));
    m_tenderValue->setText(money(tendered.amount));
    style::label(m_tenderValue, tendered.change ? QStringLiteral("positive") : QStringLiteral("negative"), 12, 600);

    const bool busy = m_till->checkingOut();
    m_complete->setEnabled(!busy);
    // The caption is removed while a checkout runs because the spinner sits in the middle of the
    // same button and would otherwise overlap it.
    m_complete->setText(busy ? QString() : QStringLiteral("Complete Sale"));
    m_spinner->setVisible(busy);
}

void CartTotals::submitCheckout() {
    // Disabling the button is not enough: Return in the amount field also leads here, and without
    // this check it could start a second checkout while the first is running.
    if (m_till->checkingOut()) {
        return;
    }
    CheckoutRequest request;
    request.amountPaid = ui::_parseAmount(m_paid->text());
    request.discountAmount = discount();
    request.taxAmount = m_till->tax();
    request.paymentMethod = m_method;
    // The close callback travels with the request. It is not called here, as the checkout may
    // still be running when this method returns.
    m_till->checkout(request, m_onClose);
}

// ---- the panel ------------------------------------------------------------------------

CartPanel::CartPanel(TillController* till, BoundCallback<> onClose, std::function<void()> openCustomer,
                     QWidget* parent)
    : QFrame(parent), m_till(till), m_onClose(std::move(onClose)), m_openCustomer(std::move(openCustomer)) {
    setObjectName(QStringLiteral("cartPanel"));
    setTone(this, QStringLiteral("tillCartPanel"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 12, 12, 12);
    auto* close = new IconButton(icons::close, 20, header);
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose) {
            m_onClose();
        }
    });
    headerLayout->addWidget(close);
    headerLayout->addWidget(makeLabel(QStringLiteral("Current Order"), &AppThemeColors::textPrimary, 16, 700, header));
    m_count = makeLabel(QString(), &AppThemeColors::textMuted, 13, 500, header);
    headerLayout->addWidget(m_count);
    headerLayout->addStretch();
    auto* clear = new IconButton(icons::clearAll, 20, header);
    clear->setToolTip(QStringLiteral("Clear all"));
    m_clear = clear;
    // Empties the cart at once, without asking, and then closes the panel just as the close button
    // does.
    connect(clear, &QAbstractButton::clicked, this, [this] {
        m_till->clearCart();
        if (m_onClose) {
            m_onClose();
        }
    });
    headerLayout->addWidget(clear);
    auto* customer = new IconButton(icons::personAdd, 20, header);
    customer->setToolTip(QStringLiteral("Customer"));
    m_customerButton = customer;
    connect(customer, &QAbstractButton::clicked, this, [this] {
        if (m_openCustomer) {
            m_openCustomer();
        }
    });
    headerLayout->addWidget(customer);
    m_layout->addWidget(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on a line's plus or minus must not move the focus to the list:
    // a quantity being typed keeps its field until the user leaves it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // Made without a parent because the scroll area takes ownership in `setWidget`.
    m_linesHost = new QWidget();
    m_linesHost->setObjectName(QStringLiteral("cartLines"));
    m_linesHost->setStyleSheet(QStringLiteral("#cartLines{background:transparent;}"));
    m_lines = new QVBoxLayout(m_linesHost);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(0);
    // This stretch stays the last item: tiles are inserted by index in front of it, and it keeps a
    // short cart at the top of the scroll area.
    m_lines->addStretch();
    m_scroll->setWidget(m_linesHost);
    m_layout->addWidget(m_scroll, 1);

    m_empty = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    auto* circle = new QLabel(m_empty);
    circle->setFixedSize(64, 64);
    circle->setAlignment(Qt::AlignCenter);
    circle->setFont(AppFonts::iconFont(28));
    circle->setText(QString(QChar(icons::cart)));
    setTone(circle, QStringLiteral("tillEmptyCircle"));
    circle->setStyleSheet(QStringLiteral("border-radius:32px;"));
    emptyLayout->addWidget(circle, 0, Qt::AlignHCenter);
    auto* none = makeLabel(QStringLiteral("No items yet"), &AppThemeColors::textPrimary, 14, 600, m_empty);
    emptyLayout->addWidget(none, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(makeLabel(QStringLiteral("Tap a product to add it"), &AppThemeColors::textMuted, 12, 400, m_empty),
                           0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    // Shares its stretch of 1 with the scroll area. `refresh` shows just one of the two, so
    // whichever is visible fills the space between header and totals.
    m_layout->addWidget(m_empty, 1);
    refresh();
}

void CartPanel::lieOnSheet() {
    // The cart sheet's panel lies transparent on the sheet.
    setTone(this, QString());
    // The selector relies on the object name set in the constructor, and it confines the rule to
    // the panel so that its child widgets keep their own backgrounds.
    setStyleSheet(QStringLiteral("#cartPanel{background:transparent;border:none;}"));
}

// Closes the panel once an action has taken the last line away. It must follow the controller
// call, as it looks at the cart left by it. Increasing a quantity does not need it.
void CartPanel::afterLineAction() {
    if (m_till->cart().isEmpty() && m_onClose) {
        m_onClose();
    }
}

void CartPanel::refresh() {
    const QList<CartItem>& cart = m_till->cart();
    const bool empty = cart.isEmpty();
    m_count->setVisible(!empty);
    m_count->setText(ui::_fmtQty(totalQuantity(cart)));
    m_clear->setVisible(!empty);
    // A customer whose name is empty or only spaces counts as unnamed and gets the same button as
    // no customer at all.
    const bool named = m_till->customer() && !m_till->customer()->name.trimmed().isEmpty();
    // The cast holds because the constructor stores an `IconButton` in this pointer; a button of
    // another type put there would break it.
    static_cast<IconButton*>(m_customerButton)->setGlyph(named ? icons::person : icons::personAdd);
    static_cast<IconButton*>(m_customerButton)->setRole(named ? ColorRole::accent : ColorRole::none);
    m_customerButton->setToolTip(named ? m_till->customer()->name : QStringLiteral("Customer"));

    // Tiles are kept while they stand for the same line, so a quantity
    // being typed survives other changes.
    int i = 0;
    // Tile `i` stands for cart line `i`. At the first line that does not match, all tiles from
    // there on are dropped and made anew. With A, B, C in the cart, removing C keeps the tiles of
    // A and B, while removing A rebuilds those of B and C.
    for (; i < cart.size(); ++i) {
        const CartItem& line = cart[i];
        if (i < m_tiles.size() && m_tiles[i]->line().product.id == line.product.id &&
            m_tiles[i]->line().serials == line.serials) {
            m_tiles[i]->setLine(line);
            continue;
        }
        while (m_tiles.size() > i) {
            // Deletion waits for the event loop, so a tile whose own signal led to this refresh
            // still exists while its handler finishes.
            m_tiles.takeLast()->deleteLater();
        }
        auto* tile = new CartLineTile(line, m_linesHost);
        // The handlers capture a copy of the id, not a reference to the cart line, which may be
        // gone by the time a button is clicked.
        const QString id = line.product.id;
        connect(tile, &CartLineTile::increase, this, [this, id] { m_till->updateQty(id, 1); });
        connect(tile, &CartLineTile::decrease, this, [this, id] {
            m_till->updateQty(id, -1);
            afterLineAction();
        });
        connect(tile, &CartLineTile::setQuantity, this, [this, id](double v) {
            m_till->setQty(id, v);
            afterLineAction();
        });
        connect(tile, &CartLineTile::remove, this, [this, tile] {
            // The position is looked up at the click, not captured when the tile is made, and is
            // valid for the cart because tiles and lines are kept in the same order.
            m_till->removeLine(m_tiles.indexOf(tile));
            afterLineAction();
        });
        m_lines->insertWidget(i, tile);
        m_tiles.append(tile);
    }
    while (m_tiles.size() > cart.size()) {
        CartLineTile* tile = m_tiles.takeLast();
        tile->hide();
        tile->deleteLater();
    }
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    if (empty) {
        if (m_totals) {
            m_totals->hide();
            m_totals->deleteLater();
            // Cleared at once although the deletion comes later, so a line added in between gets a
            // new totals block. Starting anew also means that the next order begins with an empty
            // amount paid.
            m_totals = nullptr;
        }
    } else {
        if (!m_totals) {
            m_totals = new CartTotals(m_till, m_onClose, this);
            m_layout->addWidget(m_totals);
        }
        m_totals->refresh();
    }
}

} // namespace till
