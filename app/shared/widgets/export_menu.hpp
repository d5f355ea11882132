#pragma once

// The "Export" menu of list toolbars (`_ExportButton`): "Export as Excel"
// (value "excel") and "Export as PDF" (value "pdf"). The page builds its rows
// and hands them to `ExportHelper::runExcelExport` / `runPdfExport`
// (app/shared/utils/export_helper.hpp), which show progress and the result.
//
//     auto* export_ = new ui::ExportButton(this);
//     connect(export_, &ui::ExportButton::excelRequested, this, &CustomerPage::exportExcel);
//     connect(export_, &ui::ExportButton::pdfRequested, this, &CustomerPage::exportPdf);

#include "app/shared/widgets/table_cells.hpp"

#include <QPushButton>

#include <functional>

namespace ui {

/// The export menu's entries, in order: Excel, then PDF.
QList<MenuEntry> exportMenuEntries();

/// Runs `excel` for the value "excel" and `pdf` for "pdf"; any other value does nothing.
void onExportSelected(const QString& value, const std::function<void()>& excel, const std::function<void()>& pdf);

class ExportButton : public QPushButton {
    Q_OBJECT
public:
    explicit ExportButton(QWidget* parent = nullptr);

    /// Builds the menu (the caller owns it).
    QMenu* buildMenu(QWidget* parent);
    /// Acts as if the entry with `value` had been chosen.
    void choose(const QString& value);

signals:
    void excelRequested();
    void pdfRequested();
};

} // namespace ui
