/*
 * Lays out the till's screen and keeps it in step with a TillController. The widgets are made once
 * in build; after that the controller's signals lead to refresh and refreshProducts, which read
 * its state again and set the widgets from it, while clicks and typing go the other way as calls
 * on the controller. The width picks one of two layouts: a wide top row with a cart column that
 * slides open, or a compact row with a bar at the bottom that opens the cart as a sheet. Since
 * refresh uses the widgets without checks, build has to come first.
 */
#include "app/pos/ui/pages/sale/pos_terminal.hpp"

#include "app/pos/ui/pages/sale/cart_panel.hpp"
#include "app/pos/ui/pages/sale/custom_order_form.hpp"
#include "app/pos/ui/pages/sale/customer_dialog.hpp"
#include "app/pos/ui/pages/sale/product_grid.hpp"
#include "app/pos/ui/pages/sale/serial_dialog.hpp"
#include "app/pos/ui/pages/sale/till_icons.hpp"
#include "app/pos/ui/pages/sale/till_style.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QAction>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace till {

namespace {

// The values are the indexes of the pages in the body stack, so they must follow the order in
// which build adds them, with the page from buildTemplateEmpty last.
enum BodyPage { kSpinner, kError, kGrid, kEmpty, kCustom, kTemplateEmpty };

/// A segment of the top row's segmented control, chosen (inverted) or not.
void styleSegment(QPushButton* segment, bool active) {
    setTone(segment, active ? QStringLiteral("tillSegmentOn") : QStringLiteral("tillSegmentOff"));
    segment->setStyleSheet(
        QStringLiteral("QPushButton{border-radius:7px;padding:6px 14px;font-weight:%1;}").arg(active ? 600 : 500));
}

QFrame* segmentFrame(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("segments"));
    setTone(frame, QStringLiteral("tillSegments"));
    // The rule names the frame by its object name, so the buttons inside it do not take on its
    // corner radius.
    frame->setStyleSheet(QStringLiteral("#segments{border-radius:9px;}"));
    return frame;
}

QLabel* ordersPill(QWidget* parent) {
    auto* pill = new QLabel(parent);
    setTone(pill, QStringLiteral("tillOrdersPill"));
    pill->setStyleSheet(QStringLiteral("border-radius:8px;padding:0px 6px;font-size:10px;font-weight:700;"));
    pill->setAlignment(Qt::AlignCenter);
    // A press on the number falls through to the button beneath it, so the pill does not leave a
    // dead spot there.
    pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    return pill;
}

/// Keeps a small widget where `where` puts it inside its parent, whatever
/// size the parent takes.
class Pin : public QObject {
public:
    using Place = std::function<QPoint(const QWidget* parent, const QWidget* pinned)>;

    // The pin is a child of the widget it holds, so both go together. That widget must already
    // have a parent, whose events the pin watches from here on.
    Pin(QWidget* pinned, Place where) : QObject(pinned), m_pinned(pinned), m_where(std::move(where)) {
        pinned->parentWidget()->installEventFilter(this);
    }
    // Runs by itself only when the parent is resized or shown. After a change to the pinned
    // widget's own size or to the parent's label, the caller has to run it, as refresh does for
    // the compact orders pill.
    void place() { m_pinned->move(m_where(m_pinned->parentWidget(), m_pinned)); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            place();
        }
        // The event is only looked at, so the parent still handles it as usual.
        return false;
    }

private:
    QWidget* m_pinned;
    Place m_where;
};

/// At the right end, `margin` in, centred in height.
Pin::Place trailing(int margin) {
    return [margin](const QWidget* parent, const QWidget* pinned) {
        // For a parent of 100 by 40, a margin of 16 and a pinned widget of 12 by 12, this gives x
        // = 100 - 16 - 12 = 72 and y = 14.
        return QPoint(parent->width() - margin - pinned->width(), (parent->height() - pinned->height()) / 2);
    };
}

/// Just after the centred label of a button.
QPoint afterLabel(const QWidget* parent, const QWidget* pinned) {
    // The cast is unchecked, so this placement may only be used for a widget whose parent is a
    // QPushButton.
    const auto* button = static_cast<const QPushButton*>(parent);
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    // A label centred in the button ends at half the sum of both widths. With a button of 200 and
    // a text of 50 that is 125, and the gap of 6 puts the pinned widget at x = 131.
    return {(button->width() + text) / 2 + 6, (button->height() - pinned->height()) / 2};
}

/// A category chip between plain (0) and selected (1): its colours are the
/// application style sheet's for the nearest step.
void paintChip(QPushButton* chip, double t) {
    // The position is clamped and rounded to a whole step, so an animation that reports many
    // values changes the chip's look only when a new step is reached. The font weight does not
    // blend: it jumps from 500 to 600 at the halfway point.
    const int step = qRound(std::clamp(t, 0.0, 1.0) * kChipSteps);
    const QString sheet = QStringLiteral("QPushButton{border-radius:16px;padding:5px 14px;font-weight:%1;}").arg(t >= 0.5 ? 600 : 500);
    // An unset chipStep reads as 0, the same as a plain chip's step, so the step alone cannot tell
    // a new chip from a painted one. The tone and the sheet are checked as well, so that the first
    // paint is not skipped.
    if (chip->property("chipStep").toInt() == step && chip->property("tone").isValid() && chip->styleSheet() == sheet) {
        return;
    }
    chip->setProperty("tone", QStringLiteral("tillChip"));
    chip->setProperty("chipStep", step);
    if (chip->styleSheet() != sheet) {
        chip->setStyleSheet(sheet);
    } else {
        // Qt does not look at property selectors again when a dynamic property changes, so the
        // style has to be taken off and put back for the new step's colours to show.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
        chip->update();
    }
}

/// The grab bar at the top of the cart sheet: dragging it moves the sheet's
/// top edge; let go low enough, the sheet closes.
class SheetHandle : public QWidget {
public:
    // Gets the vertical distance in pixels since the last call, not since the press; a positive
    // value means downwards.
    std::function<void(int)> onDrag;
    std::function<void()> onRelease;

    explicit SheetHandle(QWidget* parent) : QWidget(parent) {
        setFixedHeight(22);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(AppTheme::colors().textMuted, 0.5));
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, 9, 40, 4), 2, 2);
    }
    // The position is taken in screen coordinates because the handle moves along with the sheet
    // during the drag, which would shift its local coordinates under the pointer.
    void mousePressEvent(QMouseEvent* event) override { m_grab = event->globalPosition().toPoint().y(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_grab && onDrag) {
            const int y = event->globalPosition().toPoint().y();
            onDrag(y - *m_grab);
            // The reference point moves on with every step, so the receiver can simply add up the
            // distances.
            m_grab = y;
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        // The grab is cleared before the callback runs, so no drag is left open when the callback
        // closes the sheet.
        m_grab.reset();
        if (onRelease) {
            onRelease();
        }
    }

private:
    std::optional<int> m_grab;
};

/// The shade and the sheet of the mobile cart. The sheet starts at 85 % of
/// the page's height and can be dragged between 30 % and 95 %; let go below
/// 30 %, it closes.
class CartSheet : public QWidget {
public:
    static constexpr double kStart = 0.85;
    static constexpr double kHighest = 0.95;
    static constexpr double kClosing = 0.3;

    // Called when the sheet should close, either by a press on the shade or by a drag that ends
    // too low. The sheet does not close itself; its creator does that here.
    std::function<void()> onShade;
    // The visible sheet at the bottom of the shade. Its vertical layout already holds the handle,
    // and the cart panel is added below it by showCartSheet.
    QWidget* panelHost = nullptr;

    explicit CartSheet(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_StyledBackground);
        panelHost = new QWidget(this);
        panelHost->setObjectName(QStringLiteral("sheetHost"));
        setTone(panelHost, QStringLiteral("tillSheet"));
        panelHost->setStyleSheet(QStringLiteral("#sheetHost{border-top-left-radius:18px;border-top-right-radius:18px;}"));
        auto* layout = new QVBoxLayout(panelHost);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* handle = new SheetHandle(panelHost);
        layout->addWidget(handle);
        handle->onDrag = [this](int dy) {
            // Without a height the division below would give no usable fraction.
            if (height() > 0) {
                // Dragging down shrinks the sheet: with a page 800 high, 80 pixels down take 80 /
                // 800 = 0.1 off the fraction. The lower limit of 0.1 lies below kClosing on
                // purpose of the gesture, since otherwise no drag could end in the range that
                // closes the sheet.
                m_fraction = std::clamp(m_fraction - double(dy) / height(), 0.1, kHighest);
                place();
            }
        };
        handle->onRelease = [this] {
            // Closing is decided at release only, so the user can drag below the limit and come
            // back up. Let go above it, the sheet stays where it was left.
            if (m_fraction < kClosing && onShade) {
                onShade();
            }
        };
    }
    // Covers the whole parent with the shade and sets the sheet at its bottom edge. With a height
    // of 800 and a fraction of 0.75 the sheet is 600 high and starts at y = 200. The fraction is
    // kept, so after a resize the sheet takes the same share of the new height.
    void place() {
        setGeometry(parentWidget()->rect());
        const int h = static_cast<int>(height() * m_fraction);
        panelHost->setGeometry(0, height() - h, width(), h);
    }
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press that no widget in the sheet accepts travels up to this one, so its position is
        // checked to keep such presses from closing the cart.
        if (!panelHost->geometry().contains(event->position().toPoint()) && onShade) {
            onShade();
        }
    }

private:
    double m_fraction = kStart;
};

} // namespace

// Makes a controller of its own. The signals are connected in build before the inputs arrive, so
// changes that setInputs reports are not missed.
PosTerminal::PosTerminal(const TillInputs& inputs, QWidget* parent) : QWidget(parent) {
    m_till = new TillController(this, this);
    build();
    m_till->setInputs(inputs);
    refresh();
    refreshProducts();
}

// Works on a controller made elsewhere, whose inputs must already be set because refreshProducts
// follows their clients pointer. Ending the animation at once lets an open cart column stand at
// full width from the start instead of sliding in.
PosTerminal::PosTerminal(TillController* controller, QWidget* parent) : QWidget(parent), m_till(controller) {
    build();
    refresh();
    refreshProducts();
    finishAnimations();
}

// Makes every lasting widget once and connects it to the controller; only the category chips, the
// template menu, the cart sheet and the dialogs come later. It sets no state from the controller,
// which is why both constructors refresh afterwards.
void PosTerminal::build() {
    // The controller may outlive this terminal: the picker holds it by a
    // guard, never by a bare `this`.
    m_till->setSerialPicker([terminal = QPointer<PosTerminal>(this)](QString title, QStringList serials)
                                -> QCoro::Task<std::optional<QStringList>> {
        // With the terminal gone there is nowhere to show a dialog, so the answer is an empty
        // optional. The small coroutine captures nothing, so its task does not depend on a lambda
        // object that is destroyed at the end of this statement.
        if (!terminal) {
            return []() -> QCoro::Task<std::optional<QStringList>> { co_return std::nullopt; }();
        }
        return SerialSelectionDialog::pick(terminal.data(), std::move(title), std::move(serials));
    });

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* panel = new QWidget(this);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(20, 16, 20, 0);
    panelLayout->setSpacing(0);
    // Both rows exist all the time and applyLayout shows one of them, so a change of width loses
    // neither the search text nor the button states.
    m_wideRow = buildWideTopRow();
    m_compactRow = buildCompactTopRow();
    panelLayout->addWidget(m_wideRow);
    panelLayout->addWidget(m_compactRow);
    panelLayout->addSpacing(14);

    m_chipsScroll = new QScrollArea(panel);
    m_chipsScroll->setFrameShape(QFrame::NoFrame);
    m_chipsScroll->setWidgetResizable(true);
    m_chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chipsScroll->setFixedHeight(40);
    m_chipsScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_chipsHost = new QWidget();
    m_chipsHost->setObjectName(QStringLiteral("chips"));
    m_chipsHost->setStyleSheet(QStringLiteral("#chips{background:transparent;}"));
    m_chipsLayout = new QHBoxLayout(m_chipsHost);
    m_chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_chipsLayout->setSpacing(8);
    // The stretch pushes the chips to the left and stays the last item of the layout. The code in
    // refreshChips relies on that when it clears and refills the row.
    m_chipsLayout->addStretch();
    m_chipsScroll->setWidget(m_chipsHost);
    panelLayout->addWidget(m_chipsScroll);
    panelLayout->addSpacing(16);

    m_body = new QStackedWidget(panel);
    m_spinnerPage = new QWidget(m_body);
    auto* spinnerLayout = new QVBoxLayout(m_spinnerPage);
    spinnerLayout->addWidget(new Spinner(28, 3, m_spinnerPage), 0, Qt::AlignCenter);
    m_body->addWidget(m_spinnerPage);
    m_errorPage = buildMessageView(m_errorText, m_retry, QStringLiteral("Retry"));
    connect(m_retry, &QPushButton::clicked, this, [this] {
        // Templates and products share this error page. The flag is set by refresh together with
        // the message, so Retry loads whichever of the two the message is about.
        if (m_retryTemplates) {
            m_till->loadTemplates();
        } else {
            m_till->loadProducts();
        }
    });
    m_body->addWidget(m_errorPage);
    m_grid = new ProductGrid(m_body);
    connect(m_grid, &ProductGrid::productTapped, m_till, &TillController::addToCart);
    m_body->addWidget(m_grid);
    m_emptyPage = new QWidget(m_body);
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    auto* none = new QLabel(QStringLiteral("No products found."), m_emptyPage);
    style::roleLabel(none, &AppThemeColors::textMuted, 14);
    emptyLayout->addWidget(none, 0, Qt::AlignCenter);
    m_body->addWidget(m_emptyPage);
    m_customForm = new CustomOrderForm(
        [this](CartItem line) { m_till->addCustomLine(line); },
        [this] {
            // When standard mode is not offered there is nothing to go back to, so the mode is
            // left alone.
            if (m_till->showStandardMode()) {
                m_till->setMode(QStringLiteral("standard"));
            }
        },
        m_body);
    m_body->addWidget(m_customForm);
    buildTemplateEmpty();
    panelLayout->addWidget(m_body, 1);
    root->addWidget(panel, 1);

    // The slot is what the layout sees, and its width runs from 0 to kCartWidth. The panel inside
    // is in no layout and keeps its full width, so its contents do not wrap anew while the slot
    // opens.
    m_cartSlot = new QWidget(this);
    m_cartSlot->setFixedWidth(0);
    m_cartPanel = new CartPanel(
        m_till, BoundCallback<>(this, [this] { m_till->setCartPanelOpen(false); }), [this] { openCustomerDialog(); },
        m_cartSlot);
    root->addWidget(m_cartSlot);
    m_slide.setDuration(300);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The live width is remembered so that refreshCartSlot can turn a slide around from where
        // it stands.
        m_slotWidth = v.toInt();
        m_cartSlot->setFixedWidth(m_slotWidth);
        // The panel's right edge is held at the slot's right edge. At width 0 it lies wholly to
        // the left of the slot, cut off from view, and it is uncovered as the slot grows.
        m_cartPanel->setGeometry(m_slotWidth - kCartWidth, 0, kCartWidth, m_cartSlot->height());
    });

    // The mobile cart bar.
    m_cartBar = new QWidget(this);
    m_cartBar->setObjectName(QStringLiteral("cartBar"));
    m_cartBar->setCursor(Qt::PointingHandCursor);
    auto* barLayout = new QHBoxLayout(m_cartBar);
    barLayout->setContentsMargins(18, 12, 18, 12);
    m_barBadge = new QLabel(m_cartBar);
    m_barBadge->setFixedSize(28, 28);
    m_barBadge->setAlignment(Qt::AlignCenter);
    auto* view = new QLabel(QStringLiteral("View Order"), m_cartBar);
    m_barTotal = new QLabel(m_cartBar);
    setTone(m_cartBar, QStringLiteral("tillCartBar"));
    m_cartBar->setStyleSheet(QStringLiteral("#cartBar{border-top-left-radius:16px;border-top-right-radius:16px;}"));
    setTone(m_barBadge, QStringLiteral("tillCartBadge"));
    m_barBadge->setStyleSheet(QStringLiteral("border-radius:6px;font-weight:700;"));
    style::label(view, QStringLiteral("inverted"), 14, 600);
    style::label(m_barTotal, QStringLiteral("inverted"), 14, 700);
    barLayout->addWidget(m_barBadge);
    barLayout->addWidget(view, 1);
    barLayout->addWidget(m_barTotal);
    // An invisible button spread over the whole bar makes the badge, the text and the total one
    // click target. Its size is set in refresh along with the bar's.
    m_cartBarButton = new QPushButton(m_cartBar);
    m_cartBarButton->setFlat(true);
    m_cartBarButton->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;}"));
    connect(m_cartBarButton, &QPushButton::clicked, this, &PosTerminal::showCartSheet);
    m_cartBar->hide();

    connect(m_till, &TillController::changed, this, &PosTerminal::refresh);
    connect(m_till, &TillController::productsChanged, this, &PosTerminal::refreshProducts);
    connect(m_till, &TillController::searchCleared, this, [this] {
        // Clearing a field that holds text fires its textChanged handler, so the other field and
        // the controller's search text follow from here.
        m_search->clear();
        m_compactSearch->clear();
        m_search->setFocus();
    });
}

PosTerminal::~PosTerminal() {
    // The sheet and dialogs go with the page; a sale being sent still completes.
    delete m_sheet.data();
}

void PosTerminal::setInputs(const TillInputs& inputs) {
    m_till->setInputs(inputs);
}

// Builds a centred column with a message over a button and returns the page. The label and the
// button come back through the reference parameters, so the caller sets the text and connects the
// click; both belong to the page.
QWidget* PosTerminal::buildMessageView(QLabel*& message, QPushButton*& action, const QString& actionText) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* box = new QWidget(page);
    box->setMaximumWidth(360);
    auto* boxLayout = new QVBoxLayout(box);
    message = new QLabel(box);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    style::roleLabel(message, &AppThemeColors::textPrimary, 14);
    action = new QPushButton(actionText, box);
    style::button(action, true);
    boxLayout->addWidget(message);
    boxLayout->addWidget(action, 0, Qt::AlignHCenter);
    layout->addWidget(box, 0, Qt::AlignCenter);
    return page;
}

void PosTerminal::buildTemplateEmpty() {
    QLabel* message = nullptr;
    QPushButton* back = nullptr;
    m_templateEmpty = buildMessageView(message, back, QStringLiteral("Back to Standard"));
    message->setText(QStringLiteral("No active custom POS templates.\nCreate one in Settings to use custom order "
                                    "fields here."));
    auto* icon = new QLabel(m_templateEmpty);
    icon->setFont(AppFonts::iconFont(36));
    icon->setText(QString(QChar(icons::layoutTemplate)));
    icon->setAlignment(Qt::AlignCenter);
    setTone(icon, QStringLiteral("muted"));
    // The cast relies on buildMessageView giving the message's box a vertical layout. Index 0 puts
    // the icon above the message, and inserting it moves the icon from the page into that box.
    static_cast<QVBoxLayout*>(message->parentWidget()->layout())->insertWidget(0, icon);
    connect(back, &QPushButton::clicked, this, [this] { m_till->setMode(QStringLiteral("standard")); });
    m_body->addWidget(m_templateEmpty);
}

QWidget* PosTerminal::buildWideTopRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* segments = segmentFrame(row);
    auto* segLayout = new QHBoxLayout(segments);
    segLayout->setContentsMargins(3, 3, 3, 3);
    segLayout->setSpacing(2);
    m_standardButton = new QPushButton(QStringLiteral("Standard"), segments);
    m_customButton = new QPushButton(QStringLiteral("Custom"), segments);
    // The reversed direction puts the button's icon to the right of its text, where a menu's
    // chevron belongs.
    m_customButton->setLayoutDirection(Qt::RightToLeft);
    m_customSpinner = new Spinner(12, 1.6, m_customButton);
    m_customSpinner->setRole(ColorRole::muted);
    m_customSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The pin keeps the spinner at the right end when a longer template name widens the button.
    new Pin(m_customSpinner, trailing(16));
    segLayout->addWidget(m_standardButton);
    segLayout->addWidget(m_customButton);
    connect(m_standardButton, &QPushButton::clicked, this, [this] { m_till->setMode(QStringLiteral("standard")); });
    connect(m_customButton, &QPushButton::clicked, this, [this] { openTemplateMenu(m_customButton); });
    layout->addWidget(segments);

    m_search = new QLineEdit(row);
    m_search->setPlaceholderText(QStringLiteral("Search products..."));
    m_search->setMinimumHeight(40);
    QAction* find = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    style::input(m_search, 10);
    find->setIcon(AppFonts::icon(icons::search, 18, ColorRole::muted));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The two search fields mirror each other, and this comparison ends the exchange. Typing
        // "a" here sets the compact field, whose handler finds the texts equal and does not write
        // back. Both handlers then call setSearchText, so the controller gets the same text twice
        // for one edit.
        if (m_compactSearch->text() != text) {
            m_compactSearch->setText(text);
        }
        m_till->setSearchText(text);
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_till->submitSearch(m_search->text()); });
    layout->addWidget(m_search, 1);

    auto* scan = new QPushButton(row);
    scan->setFixedSize(40, 40);
    scan->setToolTip(QStringLiteral("Focus scan search"));
    style::button(scan, false, 10, QStringLiteral("QPushButton{padding:0px;}"));
    scan->setIcon(AppFonts::icon(icons::scan, 20, ColorRole::text));
    connect(scan, &QPushButton::clicked, this, &PosTerminal::focusProductScanner);
    layout->addWidget(scan);

    m_ordersButton = new QPushButton(QStringLiteral("Orders"), row);
    m_ordersButton->setMinimumHeight(40);
    // The padding on the right keeps 34 pixels free for the pill, which refresh lays over the
    // button.
    style::button(m_ordersButton, false, 10, QStringLiteral("QPushButton{padding-right:34px;}"));
    m_ordersPill = ordersPill(m_ordersButton);
    connect(m_ordersButton, &QPushButton::clicked, this, [this] {
        // The action may be unset, and it is read at the time of the click, so the latest inputs
        // count.
        if (m_till->inputs().onOpenOrders) {
            m_till->inputs().onOpenOrders();
        }
    });
    layout->addWidget(m_ordersButton);
    m_historyButton = new QPushButton(QStringLiteral("History"), row);
    m_historyButton->setMinimumHeight(40);
    style::button(m_historyButton, false, 10);
    connect(m_historyButton, &QPushButton::clicked, this, [this] {
        if (m_till->inputs().onOpenHistory) {
            m_till->inputs().onOpenHistory();
        }
    });
    layout->addWidget(m_historyButton);
    m_cartButton = new QPushButton(row);
    m_cartButton->setMinimumHeight(40);
    style::button(m_cartButton, true, 10);
    m_cartButton->setIcon(AppFonts::icon(icons::cart, 18, ColorRole::actionText));
    connect(m_cartButton, &QPushButton::clicked, this, [this] { m_till->setCartPanelOpen(true); });
    layout->addWidget(m_cartButton);
    return row;
}

QWidget* PosTerminal::buildCompactTopRow() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* first = new QHBoxLayout();
    m_compactSearch = new QLineEdit(box);
    m_compactSearch->setPlaceholderText(QStringLiteral("Search products..."));
    m_compactSearch->setMinimumHeight(40);
    QAction* find = m_compactSearch->addAction(QIcon(), QLineEdit::LeadingPosition);
    QAction* clear = m_compactSearch->addAction(QIcon(), QLineEdit::TrailingPosition);
    style::input(m_compactSearch, 10);
    find->setIcon(AppFonts::icon(icons::search, 18, ColorRole::muted));
    clear->setIcon(AppFonts::icon(icons::close, 16, ColorRole::muted));
    clear->setVisible(false);
    // Clearing the field is enough: its textChanged handler hides this button, empties the wide
    // field and tells the controller.
    connect(clear, &QAction::triggered, this, [this] { m_compactSearch->clear(); });
    connect(m_compactSearch, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
        if (m_search->text() != text) {
            m_search->setText(text);
        }
        m_till->setSearchText(text);
    });
    first->addWidget(m_compactSearch, 1);
    auto* scan = new QPushButton(QStringLiteral("Scan"), box);
    scan->setMinimumHeight(40);
    style::button(scan, false, 10);
    scan->setIcon(AppFonts::icon(icons::scan, 18, ColorRole::text));
    connect(scan, &QPushButton::clicked, this, &PosTerminal::focusProductScanner);
    first->addWidget(scan);
    column->addLayout(first);

    auto* bar = segmentFrame(box);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(3, 3, 3, 3);
    barLayout->setSpacing(2);
    m_compactStandard = new QPushButton(QStringLiteral("Standard"), bar);
    m_compactCustom = new QPushButton(QStringLiteral("Custom"), bar);
    m_compactCustom->setIcon(AppFonts::icon(icons::chevronDown, 16, ColorRole::text));
    m_compactCustom->setLayoutDirection(Qt::RightToLeft);
    m_compactOrders = new QPushButton(QStringLiteral("Orders"), bar);
    m_compactOrdersPill = ordersPill(m_compactOrders);
    // The pin is kept because these buttons stretch with the row and the pill's width changes with
    // the count, so refresh has to place the pill again.
    m_compactPillPin = new Pin(m_compactOrdersPill, afterLabel);
    m_compactHistory = new QPushButton(QStringLiteral("History"), bar);
    for (QPushButton* b : {m_compactStandard, m_compactCustom, m_compactOrders, m_compactHistory}) {
        // Expanding widths with equal stretch share the row among the buttons, and a hidden one
        // leaves its share to the rest.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        barLayout->addWidget(b, 1);
    }
    connect(m_compactStandard, &QPushButton::clicked, this, [this] { m_till->setMode(QStringLiteral("standard")); });
    connect(m_compactCustom, &QPushButton::clicked, this, [this] { openTemplateMenu(m_compactCustom); });
    connect(m_compactOrders, &QPushButton::clicked, this, [this] {
        if (m_till->inputs().onOpenOrders) {
            m_till->inputs().onOpenOrders();
        }
    });
    connect(m_compactHistory, &QPushButton::clicked, this, [this] {
        if (m_till->inputs().onOpenHistory) {
            m_till->inputs().onOpenHistory();
        }
    });
    column->addWidget(bar);
    return box;
}

// Gives the field of the row now shown; the other one holds the same text but is hidden.
QLineEdit* PosTerminal::searchField() const {
    return m_desktop ? m_search : m_compactSearch;
}

void PosTerminal::focusProductScanner() {
    // The search works on the product grid, which custom mode hides, so standard mode comes first.
    // Selecting the old text then lets the next input replace it.
    m_till->setMode(QStringLiteral("standard"));
    QLineEdit* field = searchField();
    field->setFocus();
    field->selectAll();
}

void PosTerminal::openTemplateMenu(QPushButton* anchor) {
    // The list is not settled while it loads, so no menu opens.
    if (m_till->loadingTemplates()) {
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<CustomTemplate>& templates = m_till->templates();
    if (templates.isEmpty()) {
        // A disabled entry tells the user why there is nothing to choose, where an empty menu
        // would say nothing.
        menu->addAction(QStringLiteral("No active templates"))->setEnabled(false);
    }
    for (const CustomTemplate& t : templates) {
        QAction* action = menu->addAction(
            AppFonts::icon(t.cartIcon ? icons::cart : icons::layoutTemplate, 16, ColorRole::text),
            literalText(menu->fontMetrics().elidedText(t.name, Qt::ElideRight, 240)));
        // The template is captured by value, so the entry still works if the controller's list is
        // replaced while the menu is open.
        connect(action, &QAction::triggered, this, [this, t] { m_till->selectTemplate(t); });
    }
    // Unlike exec, popup returns at once; the menu lives on and deletes itself when closed.
    menu->popup(anchor->mapToGlobal(QPoint(0, 44)));
}

QPushButton* PosTerminal::chip(const QString& category) const {
    for (int i = 0; i < m_chipsLayout->count(); ++i) {
        auto* button = qobject_cast<QPushButton*>(m_chipsLayout->itemAt(i)->widget());
        // The match is on the stored category and not on the button's text, which went through
        // literalText. The closing stretch has no widget, so the cast gives null and it is passed
        // over.
        if (button != nullptr && button->property("category").toString() == category) {
            return button;
        }
    }
    return nullptr;
}

// Gives the message the body shows, or an empty string for the spinner, the grid and the custom
// form. For missing templates it is the first sentence only, not the whole text on the page.
QString PosTerminal::bodyMessage() const {
    QWidget* page = m_body->currentWidget();
    if (page == m_emptyPage) {
        return QStringLiteral("No products found.");
    }
    if (page == m_errorPage) {
        return m_errorText->text();
    }
    if (page == m_templateEmpty) {
        return QStringLiteral("No active custom POS templates.");
    }
    return {};
}

void PosTerminal::refreshChips() {
    const QStringList names = m_till->catalogue().categories();
    // Chips are rebuilt only when the list of names differs. Otherwise they stay, along with the
    // remembered state and any blend still running. This method is called from refreshProducts
    // alone, so a new choice of category shows once productsChanged is sent.
    if (names != m_chipNames) {
        m_chipNames = names;
        // Stops at one item, which is the stretch. Taking an item out of a layout does not delete
        // its widget, so both are deleted here.
        while (m_chipsLayout->count() > 1) {
            QLayoutItem* item = m_chipsLayout->takeAt(0);
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < names.size(); ++i) {
            auto* chip = new QPushButton(literalText(names[i]), m_chipsHost);
            chip->setProperty("category", names[i]);
            chip->setCursor(Qt::PointingHandCursor);
            const QString category = names[i];
            connect(chip, &QPushButton::clicked, this, [this, category] { m_till->setCategory(category); });
            m_chipsLayout->insertWidget(i, chip);
        }
    }
    for (int i = 0; i < m_chipsLayout->count(); ++i) {
        if (auto* chip = qobject_cast<QPushButton*>(m_chipsLayout->itemAt(i)->widget())) {
            const bool active = chip->property("category").toString() == m_till->selectedCategory();
            const QVariant was = chip->property("active");
            chip->setProperty("active", active);
            // A new chip has no remembered state, so it is painted in its final colours at once;
            // only a later change is animated.
            if (!was.isValid()) {
                paintChip(chip, active ? 1.0 : 0.0);
            } else if (was.toBool() != active) {
                // A chip that changes state blends its colours over 150 ms.
                auto* blend = new QVariantAnimation(chip);
                blend->setDuration(150);
                // The animation is a child of the chip and goes with it if the row is rebuilt
                // midway.
                blend->setStartValue(active ? 0.0 : 1.0);
                blend->setEndValue(active ? 1.0 : 0.0);
                connect(blend, &QVariantAnimation::valueChanged, chip,
                        [chip](const QVariant& t) { paintChip(chip, t.toDouble()); });
                blend->start(QAbstractAnimation::DeleteWhenStopped);
            }
        }
    }
}

// The order matters: refresh picks the grid or the empty page by the model's row count, so the
// rows must be set before it runs.
void PosTerminal::refreshProducts() {
    refreshChips();
    m_grid->cardDelegate()->setSource(&m_till->inputs().clients->stock, m_till->inputs().token,
                                      m_till->inputs().businessId);
    m_grid->gridModel()->setRows(&m_till->products(), m_till->filtered());
    refresh();
}

// Sets every widget from the controller's present state, whatever changed, so it can be called at
// any time after build. It picks the body page, sizes the floating parts and ends with the cart
// column; the rows of the grid and the chips are left to refreshProducts.
void PosTerminal::refresh() {
    const bool custom = m_till->mode() == QLatin1String("custom");
    const bool standardShown = m_till->showStandardMode();
    const bool customShown = m_till->showCustomMode();

    m_standardButton->setVisible(standardShown);
    m_customButton->setVisible(customShown);
    styleSegment(m_standardButton, !custom);
    styleSegment(m_customButton, custom);
    const auto& selected = m_till->selectedTemplate();
    // The template's name stands on the button only while custom mode is on; in standard mode it
    // reads "Custom" even if a template is still selected.
    const QString customLabel = custom && selected ? selected->name : QStringLiteral("Custom");
    m_customButton->setText(literalText(customLabel));
    // While the templates load, a spinner turns where the chevron stands.
    m_customButton->setIcon(AppFonts::icon(icons::chevronDown, 16,
                                           m_till->loadingTemplates() ? ColorRole::transparent
                                           : custom                   ? ColorRole::actionText
                                                                      : ColorRole::text));
    m_customButton->setEnabled(!m_till->loadingTemplates());
    // The chevron is made transparent rather than removed, so the button keeps its width while the
    // spinner lies over it.
    m_customSpinner->setVisible(m_till->loadingTemplates());
    m_compactStandard->setVisible(standardShown);
    m_compactCustom->setVisible(customShown);
    styleSegment(m_compactStandard, !custom);
    styleSegment(m_compactCustom, custom);
    m_compactCustom->setEnabled(!m_till->loadingTemplates());
    // Orders and History lead to other pages and are not modes of the till, so they are drawn as
    // not chosen.
    styleSegment(m_compactOrders, false);
    styleSegment(m_compactHistory, false);

    m_ordersButton->setVisible(m_till->ordersAvailable());
    m_compactOrders->setVisible(m_till->ordersAvailable());
    const int open = m_till->openOrdersCount();
    m_ordersPill->setVisible(open > 0);
    m_ordersPill->setText(QString::number(open));
    m_ordersPill->adjustSize();
    // The place is worked out from the size hint, so it does not wait for the layout. With a hint
    // of 120 the pill starts at 90, inside the free padding that begins at 86, and y = 12 centres
    // its 16 pixels in a height of 40. A single digit still gets a width of 18.
    m_ordersPill->setGeometry(m_ordersButton->sizeHint().width() - 30, (40 - 16) / 2, std::max(18, m_ordersPill->width()),
                              16);
    m_compactOrdersPill->setVisible(open > 0);
    m_compactOrdersPill->setText(QString::number(open));
    m_compactOrdersPill->adjustSize();
    m_compactOrdersPill->resize(std::max(18, m_compactOrdersPill->width()), 16);
    // Neither a new count nor a resized pill reaches the pin as an event of the button, so it is
    // placed by hand, after the resize because the height is used for centring.
    static_cast<Pin*>(m_compactPillPin)->place();

    m_chipsScroll->setVisible(!custom);

    // The body.
    if (custom) {
        // Loading comes before the error, and the error before the choice of template, so a
        // message from an earlier attempt does not cover a retry under way.
        if (m_till->loadingTemplates()) {
            m_body->setCurrentIndex(kSpinner);
        } else if (!m_till->templatesError().isEmpty()) {
            m_retryTemplates = true;
            m_errorText->setText(m_till->templatesError());
            m_body->setCurrentIndex(kError);
        } else if (!selected) {
            m_body->setCurrentWidget(m_templateEmpty);
        } else {
            // This runs on each refresh in custom mode, also when the template has not changed.
            m_customForm->setTemplate(selected);
            m_body->setCurrentWidget(m_customForm);
        }
    } else if (m_till->loadingProducts() && m_till->products().empty()) {
        // The spinner is for a first load only: with products already in hand, a reload leaves the
        // page as it is.
        m_body->setCurrentIndex(kSpinner);
    } else if (!m_till->productsError().isEmpty()) {
        // An error is shown even if older products are still held, since it is checked before the
        // row count.
        m_retryTemplates = false;
        m_errorText->setText(m_till->productsError());
        m_body->setCurrentIndex(kError);
    } else if (m_grid->gridModel()->rowCount() > 0) {
        // The count is that of the filtered rows, so a search or category without a match leads to
        // "No products found." although products are loaded.
        m_body->setCurrentIndex(kGrid);
    } else {
        m_body->setCurrentIndex(kEmpty);
    }

    QSet<QString> inCart;
    for (const CartItem& line : m_till->cart()) {
        // A product on several lines of the cart gives one entry, since the grid only needs to
        // know that it is there.
        inCart.insert(line.product.id);
    }
    m_grid->gridModel()->setInCart(inCart);

    const bool empty = m_till->cart().isEmpty();
    const QString quantity = ui::_fmtQty(totalQuantity(m_till->cart()));
    // This button is the way back to a closed cart column, so it shows only on the desktop, with
    // the column closed and something in the cart.
    m_cartButton->setVisible(m_desktop && !m_till->cartPanelOpen() && !empty);
    m_cartButton->setText(quantity);
    m_cartPanel->refresh();
    if (m_sheetPanel) {
        m_sheetPanel->refresh();
    }
    if (empty && m_sheet) {
        // The sheet goes with the last line of the cart, as does the bar below that opens it.
        closeCartSheet();
    }
    m_cartBar->setVisible(!m_desktop && !empty);
    m_barBadge->setText(quantity);
    m_barTotal->setText(CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + ui::_fmt(m_till->checkoutTotal()));
    if (m_cartBar->isVisible()) {
        // The bar is 56 high at the bottom edge: on a page of 700 it starts at y = 644. It is
        // raised because it overlaps the panel, and its button is raised to stay above the labels.
        m_cartBar->setGeometry(0, height() - 56, width(), 56);
        m_cartBarButton->setGeometry(m_cartBar->rect());
        m_cartBar->raise();
        m_cartBarButton->raise();
    }
    refreshCartSlot();
}

void PosTerminal::refreshCartSlot() {
    const int target = m_desktop && m_till->cartPanelOpen() ? kCartWidth : 0;
    // While a slide runs, the width it is heading for is compared, not the one it has reached. A
    // refresh in the middle of a slide therefore neither restarts nor slows it.
    const int end = m_slide.state() == QAbstractAnimation::Running ? m_slide.endValue().toInt() : m_slotWidth;
    if (target != end) {
        m_slide.stop();
        // A slide turned around midway starts from the present width: closed at 200 pixels, the
        // column goes from 200 to 0 without a jump.
        m_slide.setStartValue(m_slotWidth);
        m_slide.setEndValue(target);
        m_slide.start();
    }
    // The panel is in no layout, so its height is set here on each refresh, and through
    // applyLayout on each resize.
    m_cartPanel->setGeometry(m_slotWidth - kCartWidth, 0, kCartWidth, height());
}

void PosTerminal::finishAnimations() {
    if (m_slide.state() == QAbstractAnimation::Running) {
        // Jumping to the end sends the last value, which sets the slot's final width; stopping
        // alone would leave the column half open. Blends of the chips are not affected.
        m_slide.setCurrentTime(m_slide.duration());
        m_slide.stop();
    }
}

void PosTerminal::applyLayout() {
    // A width that is not a number gets the desktop layout.
    const bool desktop = width() >= kDesktopWidth || width() <= 0;
    // The new layout is stored before refresh runs, because the cart button, the bar and the
    // column are all decided by it. A width of exactly kDesktopWidth already counts as desktop.
    if (desktop != m_desktop) {
        m_desktop = desktop;
        if (desktop) {
            // The sheet belongs to the compact layout; on the desktop the cart has its column.
            closeCartSheet();
        }
    }
    m_wideRow->setVisible(m_desktop);
    m_compactRow->setVisible(!m_desktop);
    m_cartSlot->setVisible(m_desktop);
    // Needed on every resize, not only when the layout changes, as the bar and the cart column
    // take their geometry from the page's size.
    refresh();
    if (m_sheet) {
        // The cast holds because showCartSheet is the one place that fills m_sheet, and it puts a
        // CartSheet there.
        static_cast<CartSheet*>(m_sheet.data())->place();
    }
}

void PosTerminal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void PosTerminal::showCartSheet() {
    // A second sheet over the first is ruled out, and an empty cart has nothing to show.
    if (m_sheet || m_till->cart().isEmpty()) {
        return;
    }
    auto* sheet = new CartSheet(this);
    sheet->onShade = [this] { closeCartSheet(); };
    // A second cart panel on the same controller, beside the one in the column. It holds no cart
    // of its own, and refresh updates both.
    m_sheetPanel = new CartPanel(
        m_till, BoundCallback<>(this, [this] { closeCartSheet(); }), [this] { openCustomerDialog(); }, sheet->panelHost);
    m_sheetPanel->lieOnSheet();
    sheet->panelHost->layout()->addWidget(m_sheetPanel);
    m_sheet = sheet;
    // The sheet gets its geometry before it is shown, so it does not appear at a wrong size first.
    sheet->place();
    sheet->show();
    sheet->raise();
}

CartPanel* PosTerminal::sheetPanel() const {
    return m_sheetPanel.data();
}

void PosTerminal::closeCartSheet() {
    if (m_sheet) {
        QWidget* sheet = m_sheet.data();
        // Both pointers are cleared before the deletion, which waits for the event loop. Until
        // then refresh no longer touches the old panel and showCartSheet can open a new sheet; a
        // second call here does nothing.
        m_sheet = nullptr;
        m_sheetPanel = nullptr;
        sheet->hide();
        // Closing often starts inside the sheet, from its handle, its shade or its panel, so it
        // must outlive the handler that is still running.
        sheet->deleteLater();
    }
}

void PosTerminal::openCustomerDialog() {
    CustomerDialog::show(m_till, this);
}

} // namespace till
