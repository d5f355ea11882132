/*
 * Lets the cashier pick a known customer or enter a new one, and sets the result on the till.
 * show() is the way in: it allows one dialog per till, asks the till to load its customers and
 * refreshes the list when they arrive. Typing a name refilters the suggestions, and a click on one
 * fills all fields and remembers the record in m_picked. save() uses that record again if name and
 * phone still match; otherwise, with a session, it creates a customer first.
 */
#include "app/pos/ui/pages/sale/customer_dialog.hpp"

#include "app/pos/ui/pages/sale/till_icons.hpp"
#include "app/pos/ui/pages/sale/till_style.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>


namespace till {

namespace {

QString fieldStyle() {
    return QStringLiteral("QLineEdit{border:none;border-radius:10px;padding:16px;}");
}

} // namespace

CustomerDialog::CustomerDialog(TillController* till, QWidget* parent) : QDialog(parent), m_till(till) {
    setModal(true);
    setWindowTitle(QStringLiteral("Customer Details"));
    setObjectName(QStringLiteral("customerDialog"));
    setTone(this, QStringLiteral("tillDialog"));
    // Without a parent a 1280-unit window is assumed. Below 600 the dialog takes the window's
    // width less 32, so 400 gives 368; from 600 up it is 440.
    const int windowWidth = parent != nullptr ? parent->window()->width() : 1280;
    const bool narrow = windowWidth < 600;
    setFixedWidth(narrow ? windowWidth - 32 : 440);
    const int pad = narrow ? 20 : 28;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("customerBody"));
    body->setStyleSheet(QStringLiteral("#customerBody{background:transparent;}"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout();
    auto* icon = new QLabel(body);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFont(AppFonts::iconFont(22));
    icon->setText(QString(QChar(icons::person)));
    setTone(icon, QStringLiteral("tillAvatar"));
    icon->setStyleSheet(QStringLiteral("border-radius:20px;"));
    titleRow->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Customer Details"), body);
    style::label(title, QStringLiteral("text"), 18, 700);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    m_name = field(QStringLiteral("Name / Search existing"), icons::person);
    layout->addWidget(m_name);
    // As wide as the name field; a long name gives way with "…" (whole in
    // its tooltip) and nothing scrolls sideways.
    m_list = new QListWidget(body);
    m_list->setMaximumHeight(200);
    m_list->setItemDelegate(new ui::SuggestionDelegate(m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTone(m_list, QStringLiteral("tillSuggestions"));
    m_list->setStyleSheet(QStringLiteral("QListWidget{border-radius:8px;}"));
    m_list->hide();
    layout->addWidget(m_list);
    m_status = new QLabel(body);
    layout->addWidget(m_status);
    m_phone = field(QStringLiteral("Phone Number"), icons::phone);
    m_email = field(QStringLiteral("Email Address"), icons::email);
    m_address = field(QStringLiteral("Delivery Address"), icons::place);
    m_source = field(QStringLiteral("Source (e.g. Walk-in, Socials)"), icons::source);
    for (QLineEdit* f : {m_phone, m_email, m_address, m_source}) {
        layout->addWidget(f);
    }

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), body);
    style::button(cancel, false);
    // Push buttons in a QDialog are auto-default, so Enter in a text field would press one of
    // them. Turning this off on both buttons keeps Enter from cancelling or saving.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(QStringLiteral("Save Details"), body);
    style::button(m_save, true);
    m_save->setAutoDefault(false);
    // save() is a coroutine whose task is not kept; it goes on by itself after the click handler
    // returns.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    scroll->setWidget(body);
    outer->addWidget(scroll);

    if (const auto& current = m_till->customer()) {
        m_name->setText(current->name);
        m_phone->setText(current->phone);
        m_email->setText(current->email);
        m_address->setText(current->address);
        m_source->setText(current->source);
        // Remembers the till's current customer as picked, so saving with the name and phone
        // unchanged does not create a second record.
        m_picked = current;
    }
    // Suggestions show at once only when no name is filled in; otherwise they wait until the user
    // types.
    m_suggesting = m_name->text().isEmpty();
    // textEdited is sent for typing only, not for setText(), so filling the field in choose() does
    // not open the list again.
    connect(m_name, &QLineEdit::textEdited, this, [this] {
        m_suggesting = true;
        refresh();
    });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The list was filled from suggestions() in this order, so the clicked row is the index
        // into it. A row past the end is ignored.
        const QList<CustomerInfo> shown = suggestions();
        const int row = m_list->row(item);
        if (row >= 0 && row < shown.size()) {
            choose(shown[row]);
        }
    });
    // Set just before the first refresh(), which needs it to measure the content in fitHeight().
    m_body = body;
    refresh();
}

void CustomerDialog::fitHeight() {
    if (m_body == nullptr) {
        return;
    }
    // Brings the layout up to date after the list or the status line was shown or hidden, so the
    // size hint counts what is visible now.
    m_body->layout()->activate();
    const int fullHeight = m_body->sizeHint().height() + 4;
    const int windowHeight = parentWidget() != nullptr ? parentWidget()->window()->height() : 800;
    // The height follows the content up to the window's height less 48, and beyond that the
    // content scrolls. Content of 620 asks for 624, but in a window 600 high the dialog gets 552.
    resize(width(), std::min(fullHeight, windowHeight - 48));
}

QLineEdit* CustomerDialog::field(const QString& label, char16_t glyph) {
    auto* f = new QLineEdit(this);
    // A picked customer's details show from their start.
    ui::showStartOfText(f);
    f->setPlaceholderText(label);
    f->setAccessibleName(label);
    setTone(f, QStringLiteral("tillField"));
    f->setStyleSheet(fieldStyle());
    f->addAction(AppFonts::icon(glyph, 18, ColorRole::muted), QLineEdit::LeadingPosition);
    return f;
}

// An empty name offers the first eight customers; a typed one gives every match, with no limit.
// Names are compared without regard to case, so "ann" finds "Joanna", and phone numbers are
// searched for the text as typed.
QList<CustomerInfo> CustomerDialog::suggestions() const {
    const QList<CustomerInfo>& all = m_till->customers();
    const QString typed = m_name->text();
    if (typed.isEmpty()) {
        return all.mid(0, 8);
    }
    const QString key = typed.toLower();
    QList<CustomerInfo> out;
    for (const CustomerInfo& c : all) {
        if (c.name.toLower().contains(key) || c.phone.contains(typed)) {
            out.append(c);
        }
    }
    return out;
}

void CustomerDialog::refresh() {
    m_list->clear();
    for (const CustomerInfo& c : suggestions()) {
        auto* item = new QListWidgetItem(c.name, m_list);
        item->setData(ui::SuggestionDelegate::kSubtitleRole, c.phone);
        item->setToolTip(c.name + QLatin1Char('\n') + c.phone);
    }
    m_list->setVisible(m_suggesting && m_list->count() > 0);
    if (m_till->loadingCustomers()) {
        style::label(m_status, QStringLiteral("muted"), 12);
        m_status->setText(QStringLiteral("Loading customer suggestions..."));
        // An error is shown only when there are no customers at all; with some in hand the
        // suggestions still work and the line stays hidden.
        m_status->show();
    } else if (!m_till->customersError().isEmpty() && m_till->customers().isEmpty()) {
        style::label(m_status, QStringLiteral("danger"), 12);
        m_status->setText(m_till->customersError());
        m_status->show();
    } else {
        m_status->hide();
    }
    fitHeight();
}

// Keeps the whole record, id included, because save() compares the fields with it to decide
// whether a new customer is needed.
void CustomerDialog::choose(const CustomerInfo& customer) {
    m_picked = customer;
    m_name->setText(customer.name);
    m_phone->setText(customer.phone);
    m_email->setText(customer.email);
    m_address->setText(customer.address);
    m_source->setText(customer.source);
    m_suggesting = false;
    m_list->hide();
    fitHeight();
}

QCoro::Task<void> CustomerDialog::save() {
    // A second call while the request is still out does nothing, so one customer is not created
    // twice.
    if (m_saving) {
        co_return;
    }
    const QString name = m_name->text().trimmed();
    const QString phone = m_phone->text().trimmed();
    if (name.isEmpty() || phone.isEmpty()) {
        showTopToast(this, QStringLiteral("Customer name and phone are required."), ToastType::error);
        co_return;
    }
    CustomerInfo customer{m_picked ? m_picked->id : QString(), name, phone, m_email->text().trimmed(),
                          m_address->text().trimmed(), m_source->text().trimmed()};
    // Only name and phone decide. A changed email on a picked customer goes to the till without a
    // request, while a changed phone makes a new customer if there is a session.
    const bool reuse = m_picked && !m_picked->id.isEmpty() && m_picked->name.trimmed() == name &&
                       m_picked->phone.trimmed() == phone;
    const TillInputs in = m_till->inputs();
    if (!reuse && m_till->hasSession()) {
        CustomerDraft draft;
        draft.customerSince = QDateTime(QDate::currentDate(), QTime(0, 0));
        draft.customerType = QStringLiteral("Retail");
        draft.name = name;
        draft.phone = phone;
        draft.email = customer.email;
        draft.source = customer.source;
        draft.address = customer.address;
        draft.status = QStringLiteral("Active");
        // The dialog may be closed and deleted during the wait. After the co_await no member may
        // be touched before this pointer is checked, and if the dialog is gone the till's customer
        // is left unchanged.
        QPointer self(this);
        m_saving = true;
        m_save->setEnabled(false);
        try {
            const CustomerRecord created = co_await in.clients->customers.createCustomer(in.token, in.businessId, draft);
            if (!self) {
                co_return;
            }
            // The record from the answer replaces the typed details, so the till gets the customer
            // as it was created.
            customer = CustomerInfo::fromRecord(created);
            m_till->prependCustomer(customer);
        } catch (const std::exception& error) {
            if (!self) {
                co_return;
            }
            // Allows another try: the dialog stays open with the fields as typed.
            m_saving = false;
            m_save->setEnabled(true);
            const auto* api = dynamic_cast<const CustomerApiException*>(&error);
            showTopToast(this, api != nullptr ? api->message() : QStringLiteral("Could not save customer."),
                         ToastType::error);
            co_return;
        }
        m_saving = false;
        m_save->setEnabled(true);
    }
    // Set before accept(), which closes the dialog and so leads to its deletion.
    m_till->setCustomer(customer);
    accept();
}

void CustomerDialog::show(TillController* till, QWidget* parent) {
    // The flag is kept on the till and not in a dialog, so a second request is refused wherever it
    // comes from.
    if (till->customerDialogOpen()) {
        return;
    }
    till->setCustomerDialogOpen(true);
    QPointer<TillController> guard(till);
    QPointer dialog = new CustomerDialog(till, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Cleared when the dialog ends in any way, before it is deleted.
    connect(dialog.data(), &QDialog::finished, till, [guard] {
        if (guard) {
            guard->setCustomerDialogOpen(false);
        }
    });
    // Covers a dialog that is deleted without being finished, for example together with its
    // parent.
    connect(dialog.data(), &QObject::destroyed, till, [guard] {
        if (guard) {
            guard->setCustomerDialogOpen(false);
        }
    });
    // The customers may arrive after the dialog has closed; the QPointer is null by then and the
    // answer is dropped.
    till->loadCustomers([dialog] {
        if (dialog) {
            dialog->refresh();
        }
    });
    // Returns at once without waiting for the user; the result reaches the till through save().
    dialog->open();
}

} // namespace till
