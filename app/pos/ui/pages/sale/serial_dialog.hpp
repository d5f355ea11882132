#pragma once

// The modal dialog in which the cashier picks the serials of a product: tick
// them, filter the list, or scan a serial into the search (Enter selects the
// one serial it names). "Add" gives the selection sorted.

#include <QDialog>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace till {

class SerialSelectionDialog : public QDialog {
    Q_OBJECT
public:
    SerialSelectionDialog(const QString& title, QStringList serials, QWidget* parent = nullptr);

    /// Opens the dialog over `parent` and gives the chosen serials, or none.
    static QCoro::Task<std::optional<QStringList>> pick(QWidget* parent, QString title, QStringList serials);

    QStringList filteredSerials() const;
    void toggleSerial(const QString& serial);
    void focusSerialScanner();
    void handleSerialSubmitted(const QString& text);
    /// The selection sorted, as "Add" returns it.
    QStringList chosenSerials() const;
    const QStringList& selection() const { return m_selected; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* addButton() const { return m_add; }
    QListWidget* list() const { return m_list; }

private:
    void refresh();

    QStringList m_serials;
    QStringList m_selected;
    QString m_query;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_none = nullptr;
    QLabel* m_shown = nullptr;
    QLabel* m_selectedCount = nullptr;
    QPushButton* m_add = nullptr;
    QAction* m_clear = nullptr;
};

} // namespace till
