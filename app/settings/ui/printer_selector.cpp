/*
 * Lets the user pick a receipt printer from three tabs: system queues, Bluetooth and network. The
 * stored address and name decide which tab opens and what its fields show. A choice is reported
 * through the callback and not stored here; setSelection() brings the new selection in and
 * redraws. refreshTabs() and refreshLists() rebuild the display from the members, so a change of
 * state must be followed by the matching one. Listing queues and probing addresses are coroutines
 * that check that the widget still exists before they touch it again.
 */
#include "app/settings/ui/printer_selector.hpp"

#include "app/settings/ui/settings_widgets.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace settings_ui {

namespace {

constexpr char16_t kUsb = 0xe1e0;
constexpr char16_t kBluetooth = 0xe1a7;
constexpr char16_t kWifi = 0xe63e;
constexpr char16_t kSearch = 0xe8b6;

QComboBox* list(const QString& name) {
    auto* box = new ui::ChoiceBox;
    box->setObjectName(name);
    box->setFixedHeight(44);
    return box;
}

QLineEdit* field(const QString& hint, const QString& text) {
    auto* edit = new QLineEdit(text);
    edit->setPlaceholderText(hint);
    ui::_inputDecoration(edit, edit->placeholderText());
    return edit;
}

QWidget* labelled(const QString& label, QWidget* input) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plainText(label, 12, QFont::Medium, true));
    column->addWidget(input);
    return box;
}

} // namespace

// The text fields are created first because the panel builders place them in their layouts. The
// refresh calls come last, since they use the tabs, the stack and the lists of all three panels.
PrinterSelector::PrinterSelector(QString selectedUrl, QString selectedName, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), m_url(std::move(selectedUrl)), m_name(std::move(selectedName)), m_onChanged(std::move(onChanged)) {
    // Works out the opening tab, the custom flags and the field texts from the stored address and
    // name, so a saved custom printer can be shown as it was entered.
    const SelectorFields initial = initialSelectorFields(m_url, m_name);
    m_type = initial.type;
    m_customBluetooth = initial.customBluetooth;
    m_customNetwork = initial.customNetwork;
    m_btName = field(QStringLiteral("e.g. MPT-II or POS-58"), initial.btName);
    m_btAddress = field(QStringLiteral("00:11:22:33:44:55"), initial.btAddress);
    m_netIp = field(QStringLiteral("e.g. 192.168.1.100"), initial.netIp);
    m_netPort = field(QStringLiteral("9100"), initial.netPort);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(plainText(QStringLiteral("Printer Connection"), 13, QFont::DemiBold));
    m_selectedName = plainText(QString(), 12, QFont::Medium, true);
    m_selectedName->setWordWrap(false);
    m_selectedName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    head->addWidget(m_selectedName, 1);
    column->addLayout(head);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("printerTabs"));
    bar->setFixedHeight(38);
    bar->setAttribute(Qt::WA_StyledBackground);
    setFillRole(bar, ColorRole::textWash6);
    bar->setStyleSheet(QStringLiteral("#printerTabs { border-radius: 8px; }"));
    auto* tabs = new QHBoxLayout(bar);
    tabs->setContentsMargins(3, 3, 3, 3);
    tabs->setSpacing(3);
    // The position in this list is cast to PrinterConnectionType on a click, so the order must
    // match both the enum and the order in which the panels are added below.
    const QList<std::pair<QString, char16_t>> tabTexts = {
        {QStringLiteral("System / USB"), kUsb}, {QStringLiteral("Bluetooth POS"), kBluetooth}, {QStringLiteral("Network / Wi-Fi"), kWifi}};
    for (int i = 0; i < tabTexts.size(); ++i) {
        auto* tab = new QPushButton(tabTexts[i].first);
        tab->setObjectName(QStringLiteral("printerTab"));
        tab->setIcon(AppFonts::icon(tabTexts[i].second, 16, ColorRole::text));
        tab->setCursor(Qt::PointingHandCursor);
        connect(tab, &QPushButton::clicked, this, [this, i] {
            // The handlers test m_enabled themselves, in addition to the controls being disabled,
            // so a direct call while input is off changes nothing either.
            if (m_enabled) {
                showTab(static_cast<PrinterConnectionType>(i));
            }
        });
        tabs->addWidget(tab, 1);
        m_tabs.append(tab);
    }
    column->addWidget(bar);
    m_panels = new QStackedWidget;
    // refreshTabs() uses the connection type as the page index, so the panels must be added in
    // enum order.
    m_panels->addWidget(buildSystemPanel());
    m_panels->addWidget(buildBluetoothPanel());
    m_panels->addWidget(buildNetworkPanel());
    column->addWidget(m_panels);
    refreshTabs();
    refreshLists();
    // The returned task is not awaited. The constructor returns at once, the list shows its
    // loading text, and the coroutine fills it in later.
    refreshSystemPrinters();
}

QWidget* PrinterSelector::buildSystemPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 4, 0, 0);
    m_systemList = list(QStringLiteral("systemPrinters"));
    // activated fires only when the user picks an entry. refreshLists() clears the list and sets
    // its index in code, so with currentIndexChanged each redraw would be taken for a choice and
    // reported to the callback. The other two lists rely on the same signal.
    connect(m_systemList, &QComboBox::activated, this, &PrinterSelector::chooseSystemEntry);
    column->addWidget(m_systemList);
    return panel;
}

QWidget* PrinterSelector::buildBluetoothPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(plainText(QStringLiteral("Available Bluetooth Devices"), 12, QFont::Medium, true), 1);
    auto* scan = outlinedButton(QStringLiteral("Scan Devices"), kSearch);
    scan->setObjectName(QStringLiteral("scanDevices"));
    connect(scan, &QPushButton::clicked, this, &PrinterSelector::scanDevices);
    head->addWidget(scan);
    // Buttons in m_actions are enabled and disabled together by refreshLists(); a new action
    // button has to be added here to follow suit.
    m_actions.append(scan);
    column->addLayout(head);
    m_btList = list(QStringLiteral("bluetoothPrinters"));
    connect(m_btList, &QComboBox::activated, this, &PrinterSelector::chooseBluetoothEntry);
    column->addWidget(m_btList);
    // Groups the fields and button for a custom device, so that refreshLists() can show or hide
    // them as one.
    m_btCustom = new QWidget;
    auto* custom = new QVBoxLayout(m_btCustom);
    custom->setContentsMargins(0, 0, 0, 0);
    auto* fields = new QHBoxLayout;
    fields->addWidget(labelled(QStringLiteral("Device Name"), m_btName), 1);
    fields->addWidget(labelled(QStringLiteral("MAC Address / Identifier"), m_btAddress), 1);
    custom->addLayout(fields);
    auto* save = filledButton(QStringLiteral("Save Custom Bluetooth"));
    save->setObjectName(QStringLiteral("saveCustomBluetooth"));
    connect(save, &QPushButton::clicked, this, &PrinterSelector::saveCustomBluetooth);
    m_actions.append(save);
    custom->addWidget(save, 0, Qt::AlignRight);
    column->addWidget(m_btCustom);
    column->addWidget(plainText(QStringLiteral("\U0001F4F1 Mobile Ready: Connects wirelessly on Android & iOS mobile app or via paired "
                                               "Bluetooth COM on desktop."),
                                11, QFont::Normal, true));
    return panel;
}

QWidget* PrinterSelector::buildNetworkPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(plainText(QStringLiteral("Available Network Printers"), 12, QFont::Medium, true), 1);
    auto* scan = outlinedButton(QStringLiteral("Scan LAN"), kSearch);
    scan->setObjectName(QStringLiteral("scanLan"));
    connect(scan, &QPushButton::clicked, this, [this] { scanLan(); });
    head->addWidget(scan);
    m_actions.append(scan);
    column->addLayout(head);
    m_netList = list(QStringLiteral("networkPrinters"));
    connect(m_netList, &QComboBox::activated, this, &PrinterSelector::chooseNetworkEntry);
    column->addWidget(m_netList);
    m_scanResult = plainText(QString(), 12, QFont::Normal, true);
    m_scanResult->setObjectName(QStringLiteral("scanResult"));
    // Stays hidden, taking no room in the layout, until the first scan writes its text.
    m_scanResult->hide();
    column->addWidget(m_scanResult);
    m_netCustom = new QWidget;
    auto* custom = new QVBoxLayout(m_netCustom);
    custom->setContentsMargins(0, 0, 0, 0);
    auto* fields = new QHBoxLayout;
    fields->addWidget(labelled(QStringLiteral("Printer IP Address"), m_netIp), 3);
    fields->addWidget(labelled(QStringLiteral("Port"), m_netPort), 1);
    custom->addLayout(fields);
    auto* save = filledButton(QStringLiteral("Save Custom Network"));
    save->setObjectName(QStringLiteral("saveCustomNetwork"));
    connect(save, &QPushButton::clicked, this, [this] { saveCustomNetwork(); });
    m_actions.append(save);
    custom->addWidget(save, 0, Qt::AlignRight);
    column->addWidget(m_netCustom);
    column->addWidget(plainText(QStringLiteral("\U0001F310 Direct TCP Socket: Sends ESC/POS raw bytecode directly to printer port 9100 "
                                               "over Wi-Fi / Ethernet LAN."),
                                11, QFont::Normal, true));
    return panel;
}

// Takes over the selection from outside. The fields are refilled only when the address changes, so
// a repeated call with the same address does not wipe text the user is still typing or switch the
// tab. A change of name alone still updates the heading and the lists.
void PrinterSelector::setSelection(const QString& selectedUrl, const QString& selectedName) {
    const bool changed = selectedUrl != m_url;
    m_url = selectedUrl;
    m_name = selectedName;
    if (changed) {
        // The stored printer fills its tab's fields, so a stored custom
        // printer reopens in the custom panel as it was saved.
        const SelectorFields stored = initialSelectorFields(m_url, m_name);
        m_type = stored.type;
        // Only the fields of the stored printer's own tab are overwritten; text typed in the other
        // tab is kept.
        if (m_type == PrinterConnectionType::bluetooth) {
            m_customBluetooth = stored.customBluetooth;
            m_btName->setText(stored.btName);
            m_btAddress->setText(stored.btAddress);
        }
        if (m_type == PrinterConnectionType::network) {
            m_customNetwork = stored.customNetwork;
            m_netIp->setText(stored.netIp);
            m_netPort->setText(stored.netPort);
        }
    }
    refreshTabs();
    refreshLists();
    // Asks the scheduler again, since queues may have been added or removed since the last
    // listing.
    if (m_type == PrinterConnectionType::system) {
        refreshSystemPrinters();
    }
}

// Both refreshes are needed: the first applies the flag to the tabs, the second to the lists and
// action buttons.
void PrinterSelector::setInputEnabled(bool enabled) {
    m_enabled = enabled;
    refreshTabs();
    refreshLists();
}

// Changes only what is displayed. The callback is not called, so looking through the tabs leaves
// the chosen printer as it is.
void PrinterSelector::showTab(PrinterConnectionType type) {
    m_type = type;
    refreshTabs();
    if (type == PrinterConnectionType::system) {
        refreshSystemPrinters();
    }
}

// Draws the current tab as raised, shows its panel and updates the name in the heading, which is
// hidden when no name is stored.
void PrinterSelector::refreshTabs() {
    for (int i = 0; i < m_tabs.size(); ++i) {
        const bool raised = i == static_cast<int>(m_type);
        m_tabs[i]->setFont(AppTheme::font(12, raised ? QFont::Bold : QFont::Medium));
        setTextRole(m_tabs[i], raised ? ColorRole::text : ColorRole::muted);
        setFillRole(m_tabs[i], raised ? ColorRole::card : ColorRole::transparent);
        m_tabs[i]->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; }"));
        m_tabs[i]->setEnabled(m_enabled);
    }
    m_panels->setCurrentIndex(static_cast<int>(m_type));
    m_selectedName->setText(m_name);
    m_selectedName->setVisible(!m_name.isEmpty());
}

void PrinterSelector::refreshLists() {
    // System queues, told apart by name: several queues may share one device.
    m_systemList->clear();
    // Points into m_printers, so it is good only while that list is unchanged. The loop below
    // finds the selected entry by comparing addresses.
    const SystemPrinter* selected = selectedSystemPrinter();
    QString first = QStringLiteral("Select a system thermal printer");
    // Loading comes first because a queue cannot be called missing before the answer is in. After
    // that, a stored name "Kitchen" without a matching queue reads "Kitchen (not found)".
    if (m_listing) {
        first = QStringLiteral("Loading printers...");
    } else if (!m_name.isEmpty() && selected == nullptr) {
        first = m_name + QStringLiteral(" (not found)");
    }
    // The empty data marks the entry that clears the selection; chooseSystemEntry() tests for it.
    m_systemList->addItem(first, QString());
    int shown = 0;
    for (const SystemPrinter& printer : m_printers) {
        // The data holds the bare queue name, because the visible text may end in " (Default)" and
        // would then fail the lookup by name.
        m_systemList->addItem(printer.name + (printer.isDefault ? QStringLiteral(" (Default)") : QString()), printer.name);
        if (&printer == selected) {
            shown = m_systemList->count() - 1;
        }
    }
    m_systemList->setCurrentIndex(shown);
    m_systemList->setEnabled(m_enabled && !m_listing);

    // Fills the Bluetooth and network lists alike: an entry with empty data first, then the
    // presets, then the custom entry. The choose methods tell these apart by their data, not by
    // position.
    const auto fill = [this](QComboBox* box, const QList<PrinterPreset>& presets, bool custom, const QString& placeholder,
                             const QString& customLabel, char16_t glyph) {
        box->clear();
        // A stored printer that is not among this list's presets is named in the first entry, for
        // example "Office (Selected)", unless the custom panel is open.
        const bool selectedOutside = !m_name.isEmpty() && !isPreset(presets, m_url) && !custom;
        box->addItem(selectedOutside ? m_name + QStringLiteral(" (Selected)") : placeholder, QString());
        int shownIndex = 0;
        for (const PrinterPreset& preset : presets) {
            box->addItem(AppFonts::icon(glyph, 16, ColorRole::text), preset.label, preset.url);
            if (preset.url == m_url) {
                shownIndex = box->count() - 1;
            }
        }
        box->addItem(customLabel, QStringLiteral("custom"));
        // The custom entry is last, hence count() - 1. An open custom panel wins over a preset
        // that matches the address; with neither, index 0 is shown.
        box->setCurrentIndex(custom ? box->count() - 1 : shownIndex);
        box->setEnabled(m_enabled);
    };
    fill(m_btList, bluetoothPresets(), m_customBluetooth, QStringLiteral("Select a Bluetooth thermal printer"),
         QStringLiteral("Custom Bluetooth Device / MAC..."), kBluetooth);
    fill(m_netList, networkPresets(), m_customNetwork, QStringLiteral("Select a network thermal printer"),
         QStringLiteral("Custom IP & Port..."), kWifi);
    m_btCustom->setVisible(m_customBluetooth);
    m_netCustom->setVisible(m_customNetwork);
    for (QPushButton* action : m_actions) {
        action->setEnabled(m_enabled);
    }
}

// Calls can overlap, for instance when the tab is reopened before the scheduler has answered. Each
// call takes a new number and only the latest may publish: if calls 5 and 6 are both waiting, the
// answer to 5 is dropped, and the loading state lasts until 6 is done.
QCoro::Task<void> PrinterSelector::refreshSystemPrinters() {
    const quint64 generation = ++m_listGeneration;
    m_listing = true;
    refreshLists();
    QPointer self(this);
    QList<SystemPrinter> printers = co_await listSystemPrinters();
    // The pointer is tested first, because reading m_listGeneration would touch a destroyed
    // widget. QPointer becomes null when the widget goes away during the wait.
    if (!self || generation != m_listGeneration) {
        co_return;
    }
    m_printers = std::move(printers);
    m_listing = false;
    refreshLists();
    emit printersListed();
}

// Reports the queue behind the entry, or two empty strings for the first entry. The callback takes
// name and then address, the reverse of the constructor and setSelection(); both are strings, so
// the compiler would not notice a swap.
void PrinterSelector::chooseSystemEntry(int index) {
    if (!m_enabled) {
        return;
    }
    const QString name = m_systemList->itemData(index).toString();
    if (name.isEmpty()) {
        m_onChanged(QString(), QString());
        return;
    }
    // If the name is no longer in m_printers, nothing is reported and the stored selection stands.
    for (const SystemPrinter& printer : m_printers) {
        if (printer.name == name) {
            m_onChanged(printer.name, printer.url);
            return;
        }
    }
}

// Returns null when nothing is stored, when the stored address belongs to another connection type,
// or when no queue matches. The result points into m_printers and must not be kept past the next
// listing.
const SystemPrinter* PrinterSelector::selectedSystemPrinter() const {
    if ((m_url.isEmpty() && m_name.isEmpty()) || _detectConnectionType(m_url) != PrinterConnectionType::system) {
        return nullptr;
    }
    // The stored queue by its name; an address stored without a name by the address.
    for (const SystemPrinter& printer : m_printers) {
        if (m_name.isEmpty() ? printer.url == m_url : printer.name == m_name) {
            return &printer;
        }
    }
    return nullptr;
}

// The first entry clears the selection and a preset reports itself at once. The custom entry only
// opens its fields; nothing is reported until saveCustomBluetooth().
void PrinterSelector::chooseBluetoothEntry(int index) {
    if (!m_enabled) {
        return;
    }
    const QString value = m_btList->itemData(index).toString();
    if (value.isEmpty()) {
        m_customBluetooth = false;
        refreshLists();
        m_onChanged(QString(), QString());
    } else if (value == QLatin1String("custom")) {
        m_customBluetooth = true;
        refreshLists();
    } else {
        m_customBluetooth = false;
        const QString label = m_btList->itemText(index);
        m_btName->setText(label);
        // Cuts the first five characters, so each Bluetooth preset address must begin with a
        // prefix of exactly that length.
        m_btAddress->setText(value.mid(5));
        refreshLists();
        m_onChanged(label, value);
    }
}

void PrinterSelector::chooseNetworkEntry(int index) {
    if (!m_enabled) {
        return;
    }
    const QString value = m_netList->itemData(index).toString();
    if (value.isEmpty()) {
        m_customNetwork = false;
        refreshLists();
        m_onChanged(QString(), QString());
    } else if (value == QLatin1String("custom")) {
        m_customNetwork = true;
        refreshLists();
    } else {
        m_customNetwork = false;
        const QString label = m_netList->itemText(index);
        const QStringList parts = QString(value).replace(value.indexOf(QStringLiteral("tcp://")), 6, QString()).split(QLatin1Char(':'));
        m_netIp->setText(parts.value(0));
        if (parts.size() >= 2) {
            m_netPort->setText(parts[1]);
        }
        refreshLists();
        m_onChanged(label, value);
    }
}

void PrinterSelector::saveCustomBluetooth() {
    if (!m_enabled) {
        return;
    }
    const std::optional<PrinterChoice> choice = customBluetoothChoice(m_btName->text(), m_btAddress->text());
    // Without a usable choice from the typed texts, the method ends with no report and no toast.
    if (!choice) {
        return;
    }
    m_onChanged(choice->name, choice->url);
    showTopToast(this, QStringLiteral("Custom Bluetooth printer saved."));
}

// Reports the printer before probing it, so one that is switched off can still be saved; the probe
// decides only which message appears.
QCoro::Task<void> PrinterSelector::saveCustomNetwork() {
    if (!m_enabled) {
        co_return;
    }
    const std::optional<PrinterChoice> choice = customNetworkChoice(m_netIp->text(), m_netPort->text());
    if (!choice) {
        co_return;
    }
    m_onChanged(choice->name, choice->url);
    QPointer self(this);
    const bool answered = co_await probePrinter(choice->url);
    // The probe can take up to its time limit, and the page may be closed meanwhile; the toast and
    // the signal both need the widget.
    if (!self) {
        co_return;
    }
    if (answered) {
        showTopToast(this, QStringLiteral("Custom Network printer saved."));
    } else {
        showTopToast(this,
                     QStringLiteral("Custom Network printer saved, but nothing answered at ") + choice->url.mid(6) +
                         QStringLiteral(". Check that the printer is on and connected."),
                     ToastType::info);
    }
    // Emitted whether or not the printer answered, but not when the input was refused or the
    // widget was gone.
    emit customNetworkSaved();
}

void PrinterSelector::scanDevices() {
    if (!m_enabled) {
        return;
    }
    showTopToast(this, QStringLiteral("Bluetooth scanning is not available here. Pair the printer with the computer, then "
                                      "choose it by name."),
                 ToastType::info);
}

// Probes the preset addresses and the one typed in the custom fields, not the whole network range.
// The result is only displayed; the selection does not change.
QCoro::Task<void> PrinterSelector::scanLan() {
    if (!m_enabled) {
        co_return;
    }
    QStringList addresses;
    QStringList labels;
    for (const PrinterPreset& preset : networkPresets()) {
        addresses << preset.url;
        labels << preset.url.mid(6);
    }
    const std::optional<PrinterChoice> typed = customNetworkChoice(m_netIp->text(), m_netPort->text());
    // A typed address that equals a preset is not added again, so it is neither probed nor listed
    // twice.
    if (typed && !addresses.contains(typed->url)) {
        addresses << typed->url;
        labels << typed->url.mid(6);
    }
    m_scanResult->setText(QStringLiteral("Scanning the network…"));
    m_scanResult->show();
    QPointer self(this);
    // The probes run at the same time, so the wait is about one probe limit however many addresses
    // there are.
    const QList<bool> answers = co_await probePrinters(addresses, scanProbeLimitMs());
    if (!self) {
        co_return;
    }
    QStringList answered;
    // Answers come back in the order of the addresses, and labels was filled in step with them, so
    // index i names the same printer in both. With answers true, false, true, the first and third
    // labels are listed.
    for (int i = 0; i < answers.size(); ++i) {
        if (answers[i]) {
            answered << labels[i];
        }
    }
    const QString result = answered.isEmpty() ? QStringLiteral("No printer answered on the scanned addresses.")
                                              : QStringLiteral("Answered: ") + answered.join(QStringLiteral(", "));
    m_scanResult->setText(result);
    showTopToast(this, result, answered.isEmpty() ? ToastType::info : ToastType::success);
    emit scanFinished();
}

} // namespace settings_ui
