/*
 * Asks the user to confirm the receipt of a purchase order, in a dimmed layer over the whole
 * window, and gathers serials for the order's serial-tracked lines. Text entered for a line is
 * split by parseSerials and moved by addSerials into m_added, which refreshLine shows as chips and
 * a counter. On confirm, checkSerials tests chips and leftover text together, and the resulting
 * draft goes to the submit callback while the dialog is busy. The caller answers with received,
 * which closes it, or refused, which unlocks it and marks the serial at fault. receiptRefusal
 * turns a server text into the message and serial for that.
 */
#include "app/purchasing/ui/pages/receive_dialog.hpp"

#include "app/shared/utils/page_format.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/flow_layout.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

namespace purchasing_ui {

// Splits at runs of newlines, commas and semicolons, trims each piece and drops empty ones. Spaces
// inside a serial stay, and so do order and repeats: "A1, B 2;;A1" gives A1, B 2, A1. Removing
// repeats is left to addSerials and checkSerials.
QStringList parseSerials(const QString& text) {
    static const QRegularExpression kSeparators(QStringLiteral("[\\n\\r,;]+"));
    QStringList serials;
    for (const QString& piece : text.split(kSeparators)) {
        const QString serial = piece.trimmed();
        if (!serial.isEmpty()) {
            serials.append(serial);
        }
    }
    return serials;
}

// Picks the lines whose tracking type is "serial" in any letter case, in the order's own sequence.
// The result is empty when no line is tracked that way.
QList<PurchaseItemRecord> serialLines(const PurchaseOrderRecord& order) {
    QList<PurchaseItemRecord> lines;
    for (const PurchaseItemRecord& item : order.items) {
        if (item.trackingType.toLower() == QLatin1String("serial")) {
            lines.append(item);
        }
    }
    return lines;
}

// Stops at the first problem and returns its message without a draft; on success the draft is set
// and the message is empty. The count of a line is tested before its repeats.
ReceiveCheck checkSerials(const QList<PurchaseItemRecord>& lines, const QHash<QString, QStringList>& added,
                          const QHash<QString, QString>& typed) {
    // Shared by all lines, so a serial entered under two different items is refused as well.
    QSet<QString> seen;
    PurchaseReceiveDraft draft;
    for (const PurchaseItemRecord& line : lines) {
        // Text still in the field counts as if it had been added, so a last scan without Enter is
        // not lost. With a quantity of 3, chips A1 and A2 and the text A3 pass. A quantity of 2.5
        // asks for 3 serials.
        const QStringList serials = added.value(line.id) + parseSerials(typed.value(line.id));
        // Halves round away from zero, as the quantity is shown.
        if (serials.size() != static_cast<qsizetype>(std::round(line.quantity))) {
            return {std::nullopt,
                    line.itemName + QStringLiteral(" needs exactly ") + ui::_fmtQty(line.quantity) + QStringLiteral(" serials.")};
        }
        for (const QString& serial : serials) {
            // Lower case serves the comparison only; the draft carries each serial as it was
            // entered.
            const QString key = serial.toLower();
            if (seen.contains(key)) {
                return {std::nullopt, QStringLiteral("Serial ") + serial + QStringLiteral(" is duplicated.")};
            }
            seen.insert(key);
        }
        draft.items.append({line.id, serials});
    }
    return {draft, QString()};
}

// Only texts that open with one of the two known prefixes are shown to the user; anything else
// gives the fallback. "invalid purchase receive: serial A1 already exists in stock" becomes a
// message about A1 and returns A1 to be marked. "invalid purchase input: no items" becomes "No
// items." with an empty serial, which marks nothing.
ReceiptRefusal receiptRefusal(const QString& serverText, const QString& fallback) {
    // The option lets the dot match newlines too, so a reason that runs over several lines is
    // captured whole.
    static const QRegularExpression kRefusal(QStringLiteral("^invalid purchase (?:receive|input): (.+)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression kInStock(QStringLiteral("^serial (.+) already exists in stock$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch refusal = kRefusal.match(serverText.trimmed());
    if (!refusal.hasMatch()) {
        return {fallback, QString()};
    }
    const QString reason = refusal.captured(1).trimmed();
    // Also guards the access to the first character further down, which needs a reason that is not
    // empty.
    if (reason.isEmpty()) {
        return {fallback, QString()};
    }
    if (const QRegularExpressionMatch inStock = kInStock.match(reason); inStock.hasMatch()) {
        const QString serial = inStock.captured(1);
        return {QStringLiteral("Serial ") + serial
                    + QStringLiteral(" is already in stock. Remove it or enter another serial, then receive again."),
                serial};
    }
    // Another reason of the back end's: said as a sentence of its own.
    QString sentence = reason;
    sentence[0] = sentence[0].toUpper();
    if (!sentence.endsWith(QLatin1Char('.'))) {
        sentence += QLatin1Char('.');
    }
    return {sentence, QString()};
}

namespace {

// An empty second argument means that no serial is refused, so it matches nothing. Letter case is
// ignored, as in checkSerials.
bool sameSerial(const QString& a, const QString& b) {
    return !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Created without a parent; the button gets one when its layout is added to the card's.
QPushButton* modalButton(const QString& text, bool primary) {
    auto* button = new QPushButton(literalText(text));
    button->setFixedHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(96);
    setTone(button, primary ? QStringLiteral("purchasingPrimary") : QStringLiteral("purchasingSecondary"));
    button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 8px; font-weight: 600; padding: 0 16px; }"));
    return button;
}

} // namespace

// Covers the top-level window of the given widget and returns null when there is no widget. The
// window owns the dialog, and the dialog deletes itself when it closes, so callers must not delete
// it or count on the pointer afterwards.
ReceiveDialog* ReceiveDialog::open(QWidget* context, const PurchaseOrderRecord& order, Submit submit) {
    QWidget* host = context != nullptr ? context->window() : nullptr;
    if (host == nullptr) {
        return nullptr;
    }
    auto* dialog = new ReceiveDialog(host, order, std::move(submit));
    dialog->show();
    dialog->raise();
    // Lets Escape reach the dialog at once, before the user has clicked anything in it.
    dialog->setFocus();
    return dialog;
}

ReceiveDialog::ReceiveDialog(QWidget* host, const PurchaseOrderRecord& order, Submit submit)
    : QWidget(host), m_lines(serialLines(order)), m_submit(std::move(submit)) {
    setObjectName(QStringLiteral("receiveDialog"));
    setGeometry(host->rect());
    setFocusPolicy(Qt::StrongFocus);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("receiveCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    setTone(m_card, QStringLiteral("purchasingModalCard"));
    m_card->setStyleSheet(QStringLiteral("QWidget#receiveCard { border-radius: 12px; }"));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* title = new QLabel(serialMode() ? QStringLiteral("Receive serial products") : QStringLiteral("Receive purchase"));
    title->setFont(AppTheme::font(18, QFont::DemiBold));
    column->addWidget(title);

    // Without serial lines there is only a question and an error label. The per-line maps stay
    // empty then, which the lookups by line id have to allow for.
    if (!serialMode()) {
        m_card->setFixedWidth(420);
        m_body = new QLabel(QStringLiteral("Receive ") + order.displayId() + QStringLiteral(" into stock?"));
        m_body->setWordWrap(true);
        column->addWidget(m_body);
        m_error = new QLabel;
        m_error->setWordWrap(true);
        setTone(m_error, QStringLiteral("error"));
        m_error->hide();
        column->addWidget(m_error);
    } else {
        m_card->setFixedWidth(520);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The chips wrap: the body never scrolls sideways.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* inner = new QWidget;
        auto* list = new QVBoxLayout(inner);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(16);
        m_body = new QLabel(QStringLiteral("Enter serials for each serial item. Use one line, comma, or semicolon per serial."));
        m_body->setWordWrap(true);
        setTone(m_body, QStringLiteral("muted"));
        list->addWidget(m_body);
        for (const PurchaseItemRecord& line : m_lines) {
            // Copied so that the lambdas below can hold it by value; they run long after this loop
            // has ended.
            const QString id = line.id;
            auto* block = new QWidget;
            auto* blockColumn = new QVBoxLayout(block);
            blockColumn->setContentsMargins(0, 0, 0, 0);
            blockColumn->setSpacing(8);
            auto* heading = new QHBoxLayout;
            // A long name ends with "…" and is whole in its tooltip.
            auto* name = new QLabel;
            name->setFont(AppTheme::font(14, QFont::DemiBold));
            ui::setElidedText(name, line.itemName);
            // With its own width ignored, a long name cannot widen the card and takes just the
            // space the counter leaves.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto* counter = new QLabel;
            counter->setObjectName(QStringLiteral("serialCounter"));
            setTone(counter, QStringLiteral("purchasingCounter"));
            counter->setStyleSheet(QStringLiteral("QLabel#serialCounter { border-radius: 10px; padding: 2px 10px; }"));
            heading->addWidget(name, 1);
            heading->addWidget(counter);
            blockColumn->addLayout(heading);
            auto* inputRow = new QHBoxLayout;
            auto* input = new QLineEdit;
            input->setPlaceholderText(QStringLiteral("Scan or type barcode and press Enter..."));
            input->setFixedHeight(40);
            connect(input, &QLineEdit::returnPressed, this, [this, id] { addSerials(id); });
            // Runs on each edit, so the mark on a field goes as soon as the refused serial is no
            // longer in it.
            connect(input, &QLineEdit::textChanged, this, [this] { markInputs(); });
            auto* add = new IconButton(0xe145 /* add */, 20);
            add->setToolTip(QStringLiteral("Add serials"));
            add->setDiameter(40);
            connect(add, &QAbstractButton::clicked, this, [this, id] { addSerials(id); });
            inputRow->addWidget(input, 1);
            inputRow->addWidget(add);
            blockColumn->addLayout(inputRow);
            auto* chips = new QWidget;
            // Becomes the layout of its parent widget, which is where refreshLine finds it again.
            new ui::FlowLayout(8, 8, chips);
            blockColumn->addWidget(chips);
            list->addWidget(block);
            m_inputs.insert(id, input);
            m_counters.insert(id, counter);
            m_chips.insert(id, chips);
            m_added.insert(id, {});
            // Has to follow the four inserts: refreshLine uses the counter and the chip area of
            // this line without a null check.
            refreshLine(id);
        }
        m_error = new QLabel;
        m_error->setWordWrap(true);
        setTone(m_error, QStringLiteral("error"));
        m_error->hide();
        list->addWidget(m_error);
        list->addStretch(1);
        scroll->setWidget(inner);
        // Grows with the number of lines up to a limit: one line gives 250, two give 380, and from
        // three on (510) it stays at 420 and the rest scrolls.
        scroll->setMinimumHeight(std::min(420, 120 + 130 * static_cast<int>(m_lines.size())));
        column->addWidget(scroll, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = modalButton(QStringLiteral("Cancel"), false);
    m_receiveButton = modalButton(QStringLiteral("Receive"), true);
    m_receiveButton->setObjectName(QStringLiteral("receiveConfirm"));
    connect(m_cancelButton, &QPushButton::clicked, this, &ReceiveDialog::cancel);
    connect(m_receiveButton, &QPushButton::clicked, this, &ReceiveDialog::confirm);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_receiveButton);
    column->addLayout(buttons);
    // The card needs its final size first, because placeCard centres it from its width and height.
    m_card->adjustSize();
    placeCard();
}

// Centres the card but keeps its top at least 16 pixels down. In a window 1280 wide a 520 card
// starts at x = 380; a card taller than the window would get a negative y and is put at 16, so its
// title stays in view.
void ReceiveDialog::placeCard() {
    m_card->move((width() - m_card->width()) / 2, std::max(16, (height() - m_card->height()) / 2));
}

// Gives an empty text for an unknown line, and for each id when the order has no serial lines.
QString ReceiveDialog::counterText(const QString& lineId) const {
    const QLabel* counter = m_counters.value(lineId);
    return counter != nullptr ? counter->text() : QString();
}

QString ReceiveDialog::errorText() const {
    // Asks whether the label would show within the dialog, so the answer does not depend on the
    // dialog itself being on screen.
    return m_error != nullptr && m_error->isVisibleTo(this) ? m_error->text() : QString();
}

QString ReceiveDialog::bodyText() const {
    return m_body->text();
}

// Rebuilds the counter and all chips of one line from m_added and m_refusedSerial. It has to be
// called after either changes, as nothing else updates the chips.
void ReceiveDialog::refreshLine(const QString& lineId) {
    double quantity = 0;
    for (const PurchaseItemRecord& line : m_lines) {
        if (line.id == lineId) {
            quantity = line.quantity;
        }
    }
    m_counters[lineId]->setText(QStringLiteral("%1/%2 Added").arg(m_added[lineId].size()).arg(ui::_fmtQty(quantity)));
    QWidget* chips = m_chips[lineId];
    QLayout* layout = chips->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deferred because this can run inside the click of a chip's own remove button.
            // Deleting the chip at once would destroy the button, and the strings its lambda
            // passed to removeSerial, while both are in use.
            w->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting the item does not delete its
        // widget.
        delete item;
    }
    for (const QString& serial : m_added[lineId]) {
        const bool refused = sameSerial(serial, m_refusedSerial);
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("serialChip"));
        // These two properties are what chipMarked reads to find a chip and its mark.
        chip->setProperty("serial", serial);
        chip->setProperty("refused", refused);
        chip->setAttribute(Qt::WA_StyledBackground);
        setTone(chip, refused ? QStringLiteral("purchasingRefusedChip") : QStringLiteral("purchasingChip"));
        chip->setStyleSheet(QStringLiteral("QWidget#serialChip { border-radius: 12px; }"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 2, 4, 2);
        row->addWidget(new QLabel(serial));
        auto* remove = new IconButton(AppIcons::close, 14);
        remove->setDiameter(20);
        remove->setToolTip(QStringLiteral("Remove serial"));
        connect(remove, &QAbstractButton::clicked, this, [this, lineId, serial] { removeSerial(lineId, serial); });
        row->addWidget(remove);
        layout->addWidget(chip);
    }
    // An empty chip area is hidden, so it takes no room under the input.
    chips->setVisible(!m_added[lineId].isEmpty());
}

// Marks each field whose text contains the refused serial among its pieces. With SN7 refused,
// "sn7, SN8" is marked and "SN70" is not, since whole serials are compared.
void ReceiveDialog::markInputs() {
    for (auto it = m_inputs.cbegin(); it != m_inputs.cend(); ++it) {
        QLineEdit* input = it.value();
        const QStringList typed = parseSerials(input->text());
        const bool refused = std::any_of(typed.cbegin(), typed.cend(),
                                         [this](const QString& serial) { return sameSerial(serial, m_refusedSerial); });
        // Restyles only when the state changes, as this runs on each keystroke. An unset property
        // reads as false, which fits a new, unmarked field.
        if (input->property("refused").toBool() != refused) {
            input->setProperty("refused", refused);
            setTone(input, refused ? QStringLiteral("purchasingRefusedInput") : QString());
        }
    }
}

// Compares the serial exactly as it stands on the chip, letter case included. An unknown line or
// serial gives false.
bool ReceiveDialog::chipMarked(const QString& lineId, const QString& serial) const {
    const QWidget* chips = m_chips.value(lineId);
    if (chips == nullptr) {
        return false;
    }
    for (const QWidget* chip : chips->findChildren<QWidget*>(QStringLiteral("serialChip"))) {
        if (chip->property("serial").toString() == serial && !chip->property("refused").isNull()) {
            return chip->property("refused").toBool();
        }
    }
    return false;
}

bool ReceiveDialog::inputMarked(const QString& lineId) const {
    const QLineEdit* input = m_inputs.value(lineId);
    return input != nullptr && input->property("refused").toBool();
}

// Locks the receive button and the fields while an answer is awaited. Cancel stays usable, so the
// user can still close the dialog.
void ReceiveDialog::setBusy(bool busy) {
    m_busy = busy;
    m_receiveButton->setEnabled(!busy);
    for (QLineEdit* input : std::as_const(m_inputs)) {
        input->setReadOnly(busy);
    }
}

void ReceiveDialog::received() {
    dismiss();
}

void ReceiveDialog::refused(const QString& message, const QString& serial) {
    setBusy(false);
    // Stored before the redraws below, which read it. An empty serial removes the marks of an
    // earlier refusal, because sameSerial then matches nothing.
    m_refusedSerial = serial;
    for (const PurchaseItemRecord& line : m_lines) {
        refreshLine(line.id);
    }
    markInputs();
    setError(message);
}

void ReceiveDialog::setError(const QString& text) {
    if (m_error == nullptr) {
        return;
    }
    m_error->setText(text);
    // An empty text hides the label, so this also serves to clear the error.
    m_error->setVisible(!text.isEmpty());
}

void ReceiveDialog::addSerials(const QString& lineId) {
    QLineEdit* input = m_inputs.value(lineId);
    if (input == nullptr) {
        return;
    }
    const QStringList serials = parseSerials(input->text());
    // Enter on an empty field, or one with separators only, changes nothing and leaves a shown
    // error in place.
    if (serials.isEmpty()) {
        return;
    }
    setError(QString());
    QStringList& list = m_added[lineId];
    for (const QString& serial : serials) {
        // Looks at the list as it grows, so repeats within one entry are dropped as well: "A1, a1"
        // adds only A1. Other lines are not looked at here; checkSerials does that on confirm.
        const bool present = std::any_of(list.cbegin(), list.cend(), [&](const QString& s) {
            return s.compare(serial, Qt::CaseInsensitive) == 0;
        });
        if (!present) {
            list.append(serial);
        }
    }
    // Clearing fires textChanged, so markInputs also takes the mark off this field.
    input->clear();
    refreshLine(lineId);
}

void ReceiveDialog::removeSerial(const QString& lineId, const QString& serial) {
    setError(QString());
    // m_refusedSerial is kept, so the same serial is marked again if it is entered once more.
    m_added[lineId].removeOne(serial);
    refreshLine(lineId);
}

void ReceiveDialog::confirm() {
    // A second call while the first is unanswered would submit the receipt twice.
    if (m_busy) {
        return;
    }
    PurchaseReceiveDraft draft;
    if (serialMode()) {
        QHash<QString, QString> typed;
        for (auto it = m_inputs.cbegin(); it != m_inputs.cend(); ++it) {
            typed.insert(it.key(), it.value()->text());
        }
        // A failed check returns before the dialog turns busy, so the user can correct the entries
        // and try again. Without serial lines this is skipped and an empty draft is sent.
        const ReceiveCheck check = checkSerials(m_lines, m_added, typed);
        if (!check.draft) {
            setError(check.error);
            return;
        }
        draft = *check.draft;
    }
    setError(QString());
    // Set before the callback runs: if the caller answers with refused at once, that unlocks the
    // dialog, and locking it afterwards would leave it stuck.
    setBusy(true);
    if (m_submit) {
        // The page may answer at once (and close this dialog): a copy runs.
        const Submit submit = m_submit;
        submit(std::move(draft));
    }
}

void ReceiveDialog::cancel() {
    dismiss();
}

// Drops the callback, hides at once and deletes later. Deletion has to wait because this runs
// inside the dialog's own event handlers, its button signals or the submit call.
void ReceiveDialog::dismiss() {
    m_submit = nullptr;
    hide();
    deleteLater();
}

void ReceiveDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black at an alpha of 110 out of 255, about 43 percent, so the page stays visible behind the
    // card.
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

void ReceiveDialog::mousePressEvent(QMouseEvent* event) {
    // Presses that labels in the card ignore also arrive here, already in the dialog's
    // coordinates, so the position decides whether the press was outside the card.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        cancel();
    }
}

void ReceiveDialog::keyPressEvent(QKeyEvent* event) {
    // A key that a focused field ignores passes up to its parents, so Escape can close the dialog
    // from an input too.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace purchasing_ui
