#pragma once

// What the sales history and the orders queue show while the host has a sale
// selected: its detail page, or its editing page while it is being edited.
// Leaving the editing page clears the host's edit id; a save also reloads
// the list behind it.

#include "app/pos/api/pos_models.hpp"
#include "app/settings/api/settings_models.hpp"
#include "app/shared/shell/page_context.hpp"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <utility>

class EditSalePage;
class QStackedWidget;
class ShowSalePage;

namespace sales {

class SelectedSale : public QObject {
    Q_OBJECT
public:
    /// `list` is the page of `stack` shown without a selection.
    SelectedSale(QStackedWidget* stack, QWidget* list, std::function<PageContext()> context,
                 std::function<void()> reloadList);

    /// Shows what the context's view and edit ids ask for.
    void show();
    ShowSalePage* detail() const { return m_detail; }
    EditSalePage* edit() const { return m_edit; }

private:
    void dropDetail();
    void dropEdit();

    QStackedWidget* m_stack;
    QWidget* m_list;
    std::function<PageContext()> m_context;
    std::function<void()> m_reloadList;
    QPointer<ShowSalePage> m_detail;
    QPointer<EditSalePage> m_edit;
};

/// How printing or sharing a sale from a list ended.
struct ListOutcome {
    /// Empty when the sale could not be read.
    QString receiptNumber;
    /// The failure's text; none on success.
    std::optional<QString> failure;
    /// The failure is the printer's own (its message is for the user).
    bool printerFailure = false;
    /// A shared PDF: its file, and whether the desktop's opener took it.
    QString sharedPath;
    bool opened = false;
};

/// Reads the sale and the settings and prints the receipt, unless `page`
/// was closed meanwhile.
QCoro::Task<ListOutcome> printFromList(PageContext context, QString saleId, QPointer<QObject> page);
/// Reads the sale and the settings and shares its PDF invoice; the customer
/// address is the shipping address when `withShippingAddress` and it is set.
QCoro::Task<ListOutcome> shareFromList(PageContext context, QString saleId, bool withShippingAddress);

} // namespace sales
