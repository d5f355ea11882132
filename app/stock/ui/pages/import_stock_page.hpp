#pragma once

// Bulk loading of products from a CSV file or a workbook: a file picked in
// a dialog, dropped on the upload zone or typed as a path is read and
// checked row by row, previewed with each row's status and messages, and
// its valid rows are sent in one import request. The page also writes the
// template workbook and the instructions PDF.

#include "app/shared/shell/section_page.hpp"
#include "app/stock/ui/import/stock_import_reader.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

class ImportStockPage : public SectionPage {
    Q_OBJECT
public:
    explicit ImportStockPage(PageContext context, QWidget* parent = nullptr);

    const QList<stock_import::_ParsedImportRow>& rows() const { return m_rows; }
    std::optional<QString> fileName() const { return m_fileName; }
    bool parsing() const { return m_parsing; }
    bool importing() const { return m_importing; }
    QLineEdit* pathField() const { return m_path; }
    QList<stock_import::_ParsedImportRow> validRows() const;
    /// The import button's text ("Import 3 Products").
    QString importButtonText() const;
    bool importEnabled() const;
    QString subtitle() const;
    QString footerNotice() const;

    QCoro::Task<void> _pickFile();
    QCoro::Task<void> _parseFile();
    QCoro::Task<void> _parsePath(QString path);
    QCoro::Task<void> _importRows();
    QCoro::Task<void> _downloadTemplate();
    QCoro::Task<void> _downloadInstructionsPdf();
    void _back();

    /// Tests answer the file dialog with a path (empty: cancelled).
    static void setDialogForTesting(std::function<QString()> dialog);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildHeader();
    QWidget* buildUpload();
    QWidget* buildPreview();
    QWidget* buildFooter();
    int sectionWidth() const;

    QList<stock_import::_ParsedImportRow> m_rows;
    std::optional<QString> m_fileName;
    bool m_parsing = false;
    bool m_importing = false;
    QString m_pathText;
    ui::WriteIdentity m_attempt;

    QVBoxLayout* m_layout;
    QWidget* m_view = nullptr;
    QLineEdit* m_path = nullptr;
    ui::ActionButton* m_importButton = nullptr;
    int m_builtWidthClass = -1;
};
