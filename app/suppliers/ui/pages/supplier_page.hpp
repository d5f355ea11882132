#pragma once

// The first page of the Suppliers section: summary cards over the
// business's suppliers, the category and status filters, the search, ten
// suppliers a page as a table or a stacked list, export, and on every row
// view, edit and delete (archive).

#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/report_column.hpp"
#include "app/suppliers/api/supplier_models.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class RecordListPanel;
struct SummaryCardData;

class SupplierPage : public SectionPage {
    Q_OBJECT
public:
    static inline const QString kAllCategories = QStringLiteral("All Categories");
    static inline const QString kAllStatus = QStringLiteral("All Status");
    static inline const QString kNoSession = QStringLiteral("Sign in and select a business to view suppliers.");

    explicit SupplierPage(PageContext context, QWidget* parent = nullptr);

    RecordListPanel* panel() const { return m_panel; }
    const QList<SupplierRecord>& suppliers() const { return m_suppliers; }
    QList<SupplierRecord> filteredSuppliers() const;
    QList<SummaryCardData> cards() const;
    ReportFilters exportFilters() const;
    static QList<ReportRow> exportRows(const QList<SupplierRecord>& suppliers);
    static QList<ReportColumn> exportColumns();

    QCoro::Task<void> loadSuppliers();
    QCoro::Task<void> deleteSupplier(QString id);
    void exportExcel();
    void exportPdf();

protected:
    void load() override;
    void forgetLoaded() override;

private:
    void rebuild();
    QList<QWidget*> tableCells(const SupplierRecord& supplier);
    QWidget* listEntry(const SupplierRecord& supplier);
    QWidget* actionsFor(const SupplierRecord& supplier);

    RecordListPanel* m_panel = nullptr;
    QList<SupplierRecord> m_suppliers;
    QStringList m_categories;
    QList<SupplierRecord> m_filtered;
    bool m_loading = true;
    std::optional<QString> m_error;
};
