#pragma once

// Bulk loading of products from a CSV file or a workbook: a file picked in
// a dialog, dropped on the upload zone or typed as a path is read and
// checked row by row off the UI thread (one file at a time, with a count of
// the rows read so far), previewed through a model and views with each
// row's status and messages, and its valid rows are sent in one import
// request. The page also writes the template workbook and the instructions
// PDF. Its widgets are built once: a change of width only lays them out.

#include "app/shared/shell/section_page.hpp"
#include "app/stock/ui/import/stock_import_reader.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"

#include <QCoro/QCoroTask>

#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QVBoxLayout;
class Spinner;

namespace stock_ui {
class ImportPreview;
}

class ImportStockPage : public SectionPage {
    Q_OBJECT
public:
    explicit ImportStockPage(PageContext context, QWidget* parent = nullptr);

    const QList<stock_import::_ParsedImportRow>& rows() const;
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
    /// The rows read so far while a file is parsed ("1200 rows read").
    QString progressText() const;
    /// The preview's view shown now: the table's lines or the cards.
    QListView* previewView() const;
    bool previewCards() const;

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
    QWidget* buildHeader();
    QWidget* buildUpload();
    QWidget* buildPreview();
    QWidget* buildFooter();
    int sectionWidth() const;
    /// Lays the sections out for the current width.
    void applyWidth();
    /// Shows the parsing state: spinners, the disabled zone and button, the count.
    void applyBusy();
    /// Shows the rows: titles, counts, notices and the import button.
    void applyRows();

    std::optional<QString> m_fileName;
    bool m_parsing = false;
    bool m_importing = false;
    QString m_pathText;
    ui::WriteIdentity m_attempt;
    std::shared_ptr<std::atomic<qsizetype>> m_progress;
    QTimer m_progressTimer;

    QVBoxLayout* m_layout;
    QWidget* m_view = nullptr;
    QList<QWidget*> m_sections;
    QBoxLayout* m_headerLayout = nullptr;
    QBoxLayout* m_headerButtons = nullptr;
    QPushButton* m_pdfButton = nullptr;
    QPushButton* m_excelButton = nullptr;
    QFrame* m_zone = nullptr;
    QLabel* m_zoneBadge = nullptr;
    Spinner* m_zoneSpinner = nullptr;
    QLabel* m_progressLabel = nullptr;
    QBoxLayout* m_pathRow = nullptr;
    QLineEdit* m_path = nullptr;
    ui::ActionButton* m_loadButton = nullptr;
    QWidget* m_previewDivider = nullptr;
    QWidget* m_previewSection = nullptr;
    QLabel* m_previewTitle = nullptr;
    QLabel* m_previewSubtitle = nullptr;
    stock_ui::ImportPreview* m_preview = nullptr;
    QFrame* m_footer = nullptr;
    QBoxLayout* m_footerLayout = nullptr;
    QLabel* m_noticeIcon = nullptr;
    QLabel* m_noticeText = nullptr;
    ui::ActionButton* m_importButton = nullptr;
};
