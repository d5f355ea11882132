#pragma once

// The receipt printer choice: a queue of the system's scheduler, a Bluetooth
// printer or a network printer, one tab each. It stores nothing: each choice
// is reported as a name and an address for the owner to save.

#include "app/settings/ui/printer_discovery.hpp"
#include "app/settings/ui/settings_rules.hpp"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace settings_ui {

class PrinterSelector : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const QString& name, const QString& url)>;
    PrinterSelector(QString selectedUrl, QString selectedName, OnChanged onChanged, QWidget* parent = nullptr);

    /// The owner built the selector again with the stored printer.
    void setSelection(const QString& selectedUrl, const QString& selectedName);
    void setInputEnabled(bool enabled);

    PrinterConnectionType connectionType() const { return m_type; }
    void showTab(PrinterConnectionType type);
    bool customBluetooth() const { return m_customBluetooth; }
    bool customNetwork() const { return m_customNetwork; }
    QComboBox* systemList() const { return m_systemList; }
    QComboBox* bluetoothList() const { return m_btList; }
    QComboBox* networkList() const { return m_netList; }
    QLineEdit* btNameField() const { return m_btName; }
    QLineEdit* btAddressField() const { return m_btAddress; }
    QLineEdit* netIpField() const { return m_netIp; }
    QLineEdit* netPortField() const { return m_netPort; }
    QLabel* scanResult() const { return m_scanResult; }
    /// The system tab's printers as last listed.
    const QList<SystemPrinter>& systemPrinters() const { return m_printers; }

    QCoro::Task<void> refreshSystemPrinters();
    void chooseSystemEntry(int index);
    void chooseBluetoothEntry(int index);
    void chooseNetworkEntry(int index);
    void saveCustomBluetooth();
    QCoro::Task<void> saveCustomNetwork();
    void scanDevices();
    QCoro::Task<void> scanLan();

signals:
    void printersListed();
    void scanFinished();
    void customNetworkSaved();

private:
    QWidget* buildSystemPanel();
    QWidget* buildBluetoothPanel();
    QWidget* buildNetworkPanel();
    void refreshLists();
    void refreshTabs();
    /// The listed queue of the stored printer, else nullptr.
    const SystemPrinter* selectedSystemPrinter() const;

    QString m_url;
    QString m_name;
    OnChanged m_onChanged;
    bool m_enabled = true;
    PrinterConnectionType m_type = PrinterConnectionType::system;
    bool m_customBluetooth = false;
    bool m_customNetwork = false;
    bool m_listing = false;
    QList<SystemPrinter> m_printers;
    quint64 m_listGeneration = 0;

    QLabel* m_selectedName = nullptr;
    QList<QPushButton*> m_tabs;
    QStackedWidget* m_panels = nullptr;
    QComboBox* m_systemList = nullptr;
    QComboBox* m_btList = nullptr;
    QComboBox* m_netList = nullptr;
    QWidget* m_btCustom = nullptr;
    QWidget* m_netCustom = nullptr;
    QLineEdit* m_btName = nullptr;
    QLineEdit* m_btAddress = nullptr;
    QLineEdit* m_netIp = nullptr;
    QLineEdit* m_netPort = nullptr;
    QLabel* m_scanResult = nullptr;
    QList<QPushButton*> m_actions;
};

} // namespace settings_ui
