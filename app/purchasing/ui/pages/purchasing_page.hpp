#pragma once

// The first page of the Purchasing section: summary cards over the
// business's purchase orders, the supplier and status filters, the search,
// ten orders a page as a table or a stacked list, export, and on every row
// view, edit, share as PDF, print on the receipt printer and delete.

#include "app/purchasing/api/purchasing_models.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/report_column.hpp"

#include <QCoro/QCoroTask>

#include <array>
#include <optional>

class RecordListPanel;
struct SummaryCardData;

class PurchasingPage : public SectionPage {
    Q_OBJECT
public:
    static inline const QString kAllSuppliers = QStringLiteral("All Suppliers");
    static inline const QString kAllStatus = QStringLiteral("All Status");
    static inline const QString kNoSession = QStringLiteral("Sign in and select a business to view purchasing.");

    explicit PurchasingPage(PageContext context, QWidget* parent = nullptr);

    RecordListPanel* panel() const { return m_panel; }
    const QList<PurchaseOrderRecord>& orders() const { return m_orders; }
    /// The orders that pass the search and both filters, in list order.
    QList<PurchaseOrderRecord> filteredOrders() const;
    QList<SummaryCardData> cards() const;
    QStringList supplierChoices() const;
    ReportFilters exportFilters() const;
    static QList<ReportRow> exportRows(const QList<PurchaseOrderRecord>& orders);
    static QList<ReportColumn> exportColumns();

    QCoro::Task<void> loadPurchases();
    QCoro::Task<void> deletePurchase(QString id);
    QCoro::Task<void> printPurchaseThermal(QString id);
    QCoro::Task<void> sharePurchasePdf(QString id);
    void exportExcel();
    void exportPdf();

protected:
    void load() override;
    void forgetLoaded() override;

private:
    void rebuild();
    /// The loaded orders changed: their search texts, cards and supplier choices.
    void ordersChanged();
    QList<int> filteredIndexes() const;
    QList<QWidget*> tableCells(const PurchaseOrderRecord& order);
    QWidget* listEntry(const PurchaseOrderRecord& order);
    QWidget* actionsFor(const PurchaseOrderRecord& order);
    void rowAction(const QString& id, const QString& value);

    RecordListPanel* m_panel = nullptr;
    QList<PurchaseOrderRecord> m_orders;
    /// Per order: id, display id and supplier in lower case, for the search.
    QList<std::array<QString, 3>> m_searchKeys;
    /// Positions in `m_orders` of the orders that pass.
    QList<int> m_filtered;
    bool m_loading = true;
    std::optional<QString> m_error;
};
