/*
 * Shows a form built from a template's fields and turns it into one cart line. setTemplate()
 * stores the template and build() fills the card with an input per field, then quantity, price and
 * the buttons. Each field's state sits in m_fields, and the picture and date pickers find it again
 * by index because they answer later. addToCart() checks the numbers, makes the product, rebuilds
 * the form and then hands the line to the callback given at construction.
 */
#include "app/pos/ui/pages/sale/custom_order_form.hpp"

#include "app/pos/ui/pages/sale/till_icons.hpp"
#include "app/pos/ui/pages/sale/till_style.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QBuffer>
#include <QCalendarWidget>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace till {

namespace {

// This is 5 x 1024 x 1024 bytes. It is compared with the picked file before shrinking, and a file
// of exactly this size passes.
constexpr qint64 kMaxImageBytes = 5242880;

/// A field of the form, outlined; its colours are the role "tillFormInput".
void styleInput(QWidget* field) {
    setTone(field, QStringLiteral("tillFormInput"));
    field->setStyleSheet(QStringLiteral("QLineEdit,QPlainTextEdit{border-radius:8px;padding:6px 10px;}"));
}

/// The 92-unit picture tile of an image field.
class ImageTile : public QWidget {
public:
    // Set by the form's build(); the tile itself only decides which of the two a click means and
    // leaves the picture data to them.
    std::function<void()> onPick;
    std::function<void()> onRemove;
    QImage image;
    QString name;

    explicit ImageTile(QWidget* parent) : QWidget(parent) {
        setFixedSize(92, 92);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Half a unit in on each side, so the one-unit border drawn at the end along the same path
        // falls inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(path, AppTheme::isDark() ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xA3, 0xA3, 0xA3));
        if (!image.isNull()) {
            p.setClipPath(path);
            // The picture is scaled to cover the whole tile and centred, and the clip cuts off
            // what sticks out. An 800 x 400 picture becomes 184 x 92 and is drawn from x = -46.
            const QSizeF s = QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), image);
            p.fillRect(QRectF(0, height() - 20, width(), 20), QColor(0, 0, 0, 160));
            p.setPen(Qt::white);
            p.setFont(AppTheme::font(10));
            p.drawText(QRectF(4, height() - 20, width() - 8, 20), Qt::AlignVCenter | Qt::AlignLeft,
                       p.fontMetrics().elidedText(name.isEmpty() ? QStringLiteral("Image") : name, Qt::ElideRight,
                                                  width() - 8));
            // The clip is lifted only after the picture and its name strip, which both have to
            // follow the rounded corners.
            p.setClipping(false);
            p.setBrush(QColor(0, 0, 0, 140));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28));
            p.setBrush(QColor(0, 0, 0, 180));
            p.drawEllipse(removeBox());
            AppFonts::paintIcon(p, removeBox(), icons::close, 12, Qt::white);
        }
        AppFonts::paintIcon(p, QRectF(rect()), image.isNull() ? icons::image : icons::addPhoto, 22,
                            image.isNull() ? QColor(Qt::white) : QColor(Qt::white));
        p.setPen(QPen(AppTheme::colors().border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The corner box counts as "remove" only while there is a picture. On an empty tile a
        // click there picks one, like a click anywhere else.
        if (!image.isNull() && removeBox().contains(event->position())) {
            if (onRemove) {
                onRemove();
            }
        } else if (onPick) {
            onPick();
        }
    }

private:
    // Used for both painting and hit testing, so the circle seen is the area that reacts. On the
    // 92-unit tile it covers x 68 to 88 and y 4 to 24.
    QRectF removeBox() const { return QRectF(width() - 24, 4, 20, 20); }
};

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    style::roleLabel(label, &AppThemeColors::textMuted, 11, 600);
    return label;
}

} // namespace

QByteArray shrinkImage(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes)) {
        return bytes;
    }
    // The longer side is brought to 800 and the other follows: 1600 x 1200 becomes 800 x 600, and
    // 1200 x 1600 becomes 600 x 800. A square takes the height branch with the same result.
    // Smaller pictures keep their size but are still encoded again below.
    if (image.width() > 800 || image.height() > 800) {
        image = image.width() > image.height() ? image.scaledToWidth(800, Qt::SmoothTransformation)
                                               : image.scaledToHeight(800, Qt::SmoothTransformation);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // If encoding fails the caller gets the input bytes back, so the result is empty only for
    // empty input.
    if (!image.save(&buffer, "JPEG", 80) || out.isEmpty()) {
        return bytes;
    }
    return out;
}

// pickDate() reads the field back with this same pattern to preselect the day, so the two must
// change together.
QString fieldDateText(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// Makes only the scrolling frame and an empty card. The card and its layout live as long as the
// form, and build() refills them, so nothing can be entered until setTemplate() gives a template.
CustomOrderForm::CustomOrderForm(std::function<void(CartItem)> onAdd, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), m_onAdd(std::move(onAdd)), m_onCancel(std::move(onCancel)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    auto* host = new QWidget();
    host->setObjectName(QStringLiteral("customHost"));
    host->setStyleSheet(QStringLiteral("#customHost{background:transparent;}"));
    auto* hostLayout = new QHBoxLayout(host);
    hostLayout->setContentsMargins(20, 20, 20, 20);
    m_card = new QFrame(host);
    m_card->setObjectName(QStringLiteral("customCard"));
    m_card->setMaximumWidth(760);
    setTone(m_card, QStringLiteral("tillFormCard"));
    m_card->setStyleSheet(QStringLiteral("#customCard{border-radius:12px;}"));
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(20, 20, 20, 20);
    m_cardLayout->setSpacing(8);
    hostLayout->addWidget(m_card, 1, Qt::AlignTop);
    scroll->setWidget(host);
    outer->addWidget(scroll);
}

void CustomOrderForm::setTemplate(const std::optional<CustomTemplate>& t) {
    // The same id given again leaves the inputs and what was typed in them alone. Two empty
    // templates do not count as the same, so build() runs and the card stays empty.
    const bool same = m_template && t && m_template->id == t->id;
    m_template = t;
    if (!same) {
        build();
    }
}

// Gives null for an index out of range, which pickDate() relies on. For an image field it gives
// the picture tile, so callers have to check the type they get.
QWidget* CustomOrderForm::fieldInput(int index) const {
    return index >= 0 && index < m_fields.size() ? m_fields[index].input : nullptr;
}

void CustomOrderForm::build() {
    while (QLayoutItem* item = m_cardLayout->takeAt(0)) {
        if (item->widget() != nullptr) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    m_fields.clear();
    // Cleared before the early return, so that without a template addToCart() finds a null price
    // field and stops.
    m_qty = nullptr;
    m_price = nullptr;
    if (!m_template) {
        return;
    }
    m_cardLayout->addWidget(caption(m_template->name.toUpper() + QStringLiteral(" DETAILS"), m_card));
    // All states are added before the first input is built. buildInput() works with a reference
    // into this list and takes the field's index from its address, and growing the list could move
    // the elements.
    for (const CustomTemplateField& field : m_template->fields) {
        m_fields.append({field, nullptr, {}, {}});
    }
    for (int i = 0; i < m_fields.size(); ++i) {
        m_cardLayout->addWidget(caption(m_fields[i].field.label.toUpper(), m_card));
        m_fields[i].input = buildInput(m_fields[i], m_card);
        // The picture tile has a fixed size and stays at the left; other inputs take the card's
        // width.
        m_cardLayout->addWidget(m_fields[i].input, 0, m_fields[i].field.type == QLatin1String("image")
                                                          ? Qt::AlignLeft
                                                          : Qt::Alignment());
        const int index = i;
        if (auto* tile = dynamic_cast<ImageTile*>(m_fields[i].input)) {
            tile->onPick = [this, index] { pickImage(index); };
            // Clears both copies of the picture: the bytes and name in the field's state, and the
            // decoded image the tile paints.
            tile->onRemove = [this, index, tile] {
                m_fields[index].imageBytes.clear();
                m_fields[index].imageName.clear();
                tile->image = QImage();
                tile->name.clear();
                tile->update();
            };
        }
    }
    auto* divider = new QFrame(m_card);
    divider->setFixedHeight(1);
    setTone(divider, QStringLiteral("divider"));
    m_cardLayout->addSpacing(8);
    m_cardLayout->addWidget(divider);
    m_cardLayout->addSpacing(8);
    m_cardLayout->addWidget(caption(QStringLiteral("QUANTITY & PRICING"), m_card));
    m_qty = new QLineEdit(QStringLiteral("1"), m_card);
    m_qty->setPlaceholderText(QStringLiteral("Quantity"));
    m_price = new QLineEdit(m_card);
    m_price->setPlaceholderText(QStringLiteral("Unit Price (") + CurrencyFormatter::activeCurrencyCode() +
                                QStringLiteral(")"));
    for (QLineEdit* f : {m_qty, m_price}) {
        f->setFixedHeight(40);
        styleInput(f);
        ui::ThousandsSeparatorFormatter::attach(f);
        m_cardLayout->addWidget(f);
    }
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_card);
    cancel->setMinimumHeight(48);
    style::button(cancel, false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel) {
            m_onCancel();
        }
    });
    auto* add = new QPushButton(QStringLiteral("Add to Cart"), m_card);
    add->setObjectName(QStringLiteral("addToCart"));
    add->setMinimumHeight(48);
    style::button(add, true);
    connect(add, &QPushButton::clicked, this, &CustomOrderForm::addToCart);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(add, 1);
    m_cardLayout->addLayout(buttons);
}

// `state` must be an element of m_fields, not a copy, because the date branch works out its index
// from its address. A type not named here gives a plain text line.
QWidget* CustomOrderForm::buildInput(FieldState& state, QWidget* parent) {
    const QString& type = state.field.type;
    if (type == QLatin1String("image")) {
        return new ImageTile(parent);
    }
    if (type == QLatin1String("notes")) {
        auto* notes = new QPlainTextEdit(parent);
        notes->setPlaceholderText(state.field.label);
        notes->setFixedHeight(100);
        styleInput(notes);
        return notes;
    }
    auto* line = new QLineEdit(parent);
    line->setPlaceholderText(state.field.label);
    line->setFixedHeight(40);
    styleInput(line);
    if (type == QLatin1String("number")) {
        ui::ThousandsSeparatorFormatter::attach(line);
    } else if (type == QLatin1String("date")) {
        // Typing is turned off so that the text is either empty or a day written by
        // fieldDateText().
        line->setReadOnly(true);
        QAction* open = line->addAction(QIcon(), QLineEdit::TrailingPosition);
        open->setIcon(AppFonts::icon(icons::calendar, 16, ColorRole::muted));
        // The distance from the first element: the third field gives 2. The click handler keeps
        // this number and not the reference, since build() empties the list.
        const int index = static_cast<int>(&state - m_fields.data());
        connect(open, &QAction::triggered, this, [this, index] { pickDate(index); });
    } else if (type == QLatin1String("select")) {
        QAction* drop = line->addAction(QIcon(), QLineEdit::TrailingPosition);
        drop->setIcon(AppFonts::icon(icons::arrowDropDown, 16, ColorRole::muted));
    }
    return line;
}

void CustomOrderForm::pickImage(int index) {
    // On the heap, a child of the form, without a loop of its own: it goes
    // with the form, and its answer reaches only a form that still exists.
    auto* dialog = new QFileDialog(this, QStringLiteral("Images"), QString(),
                                   QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Sent only when a file is accepted; cancelling the dialog leaves the field as it was.
    connect(dialog, &QFileDialog::fileSelected, this, [this, index](const QString& path) { useImage(index, path); });
    dialog->open();
}

void CustomOrderForm::useImage(int index, const QString& path) {
    // The dialog does not block, so the form may have been rebuilt with fewer fields before a file
    // is chosen. An index past the end is then ignored.
    if (path.isEmpty() || index >= m_fields.size()) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showTopToast(this, QStringLiteral("Could not upload image. Try again."), ToastType::error);
        return;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() > kMaxImageBytes) {
        showTopToast(this, QStringLiteral("Image must be 5MB or less."), ToastType::error);
        return;
    }
    FieldState& state = m_fields[index];
    state.imageBytes = shrinkImage(bytes);
    state.imageName = QFileInfo(path).fileName();
    if (auto* tile = dynamic_cast<ImageTile*>(state.input)) {
        // Decoded from the bytes just stored, not from the file, so the tile shows the picture as
        // it is kept.
        tile->image.loadFromData(state.imageBytes);
        tile->name = state.imageName;
        tile->update();
    }
}

void CustomOrderForm::pickDate(int index) {
    auto* line = qobject_cast<QLineEdit*>(fieldInput(index));
    if (line == nullptr) {
        return;
    }
    // On the heap, a child of the form, without a loop of its own: it goes
    // with the form, and the day chosen reaches only a field that still exists.
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedSize(320, 360);
    setStyleRole(dialog, StyleRole::calendarPopup);
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setDateRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
    // Opens on the day already in the field. An empty or unreadable text gives an invalid date,
    // and today is used.
    const QDate current = QDate::fromString(line->text().trimmed(), QStringLiteral("yyyy-MM-dd"));
    calendar->setSelectedDate(current.isValid() ? current : QDate::currentDate());
    layout->addWidget(calendar);
    // A single click or Enter on a day is enough to choose it; there is no separate confirm
    // button.
    connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    connect(calendar, &QCalendarWidget::clicked, dialog, &QDialog::accept);
    // With the field as the receiver, Qt drops this connection when the field is deleted. The
    // calendar is a child of the dialog, so it still exists when the dialog is accepted.
    connect(dialog, &QDialog::accepted, line, [line, calendar] { line->setText(fieldDateText(calendar->selectedDate())); });
    dialog->open();
}

void CustomOrderForm::addToCart() {
    if (!m_template || m_price == nullptr) {
        return;
    }
    const double price = ui::_parseAmount(m_price->text());
    bool qtyRead = false;
    double quantity = QString(m_qty->text()).remove(QLatin1Char(',')).toDouble(&qtyRead);
    if (!qtyRead) {
        quantity = 1;
    }
    // A refusal returns before build(), so everything typed stays in the form to be corrected.
    if (price <= 0) {
        showTopToast(this, QStringLiteral("Please enter a valid price."), ToastType::error);
        return;
    }
    if (quantity <= 0) {
        showTopToast(this, QStringLiteral("Please enter a valid quantity."), ToastType::error);
        return;
    }
    Product product;
    // Milliseconds since 1970, one more than the last line's when two lines
    // come within the same millisecond, so every line keeps its own id.
    static qint64 lastMs = 0;
    // The ids also keep rising when the clock is set back: after 5000, a clock at 4990 gives 5001.
    // The counter is static and so shared by all forms.
    lastMs = std::max(QDateTime::currentMSecsSinceEpoch(), lastMs + 1);
    product.id = m_template->id + QLatin1Char('_') + QString::number(lastMs);
    product.name = m_template->name;
    product.displayCode = QStringLiteral("CUSTOM");
    product.category = QStringLiteral("Custom");
    product.unitPrice = price;
    product.stock = 9999;
    product.trackingType = QStringLiteral("custom");
    product.custom = true;
    // The lower-cased search keys are filled in by hand, since this product is made here.
    product.nameKey = product.name.toLower();
    product.codeKey = product.displayCode.toLower();
    product.idKey = product.id.toLower();
    const CartItem line{product, quantity, {}};
    // The line is complete before the form is emptied, and the callback runs last, when the form
    // already shows fresh inputs for the same template.
    build();
    if (m_onAdd) {
        m_onAdd(line);
    }
}

} // namespace till
