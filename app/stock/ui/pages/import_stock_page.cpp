/*
 * Reads a CSV or Excel file of stock rows, previews them and imports the valid ones. A path comes
 * from the file dialog, the path field or a drop, and all three end in _parsePath, which parses on
 * a worker thread and then hands the rows to m_preview. The preview's model is the one store of
 * rows: counts, texts and the import request are derived from it. applyBusy, applyRows and
 * applyWidth carry parsing state, rows and window width to the widgets, so each has to be called
 * after its input changes.
 */
#include "app/stock/ui/pages/import_stock_page.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/utils/saved_file.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/stock/ui/import/import_template.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/stock/ui/widgets/import_preview.hpp"
#include "app/stock/ui/widgets/product_image_input.hpp"
#include "app/stock/ui/widgets/stock_page_frame.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

using stock_ui::label;
using stock_import::_ParsedImportRow;

namespace {

// Shared by all pages of the process. While it holds a function, _pickFile takes the path from it
// and opens no dialog.
std::function<QString()> g_importDialogForTesting;

// Adds an "s" unless the number is exactly one: "0 rows", "1 row", "3 rows". It suits only words
// with a regular plural.
QString plural(qsizetype n, const QString& word) {
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

/// The upload zone: a click opens the dialog unless a file is being read.
class UploadZone : public QFrame {
public:
    std::function<void()> onClick;
    // Follows m_parsing through applyBusy; the zone does not change it itself.
    bool busy = false;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!busy && event->button() == Qt::LeftButton && onClick) onClick();
    }
};

// Turns an existing layout without rebuilding it, so the widgets keep their contents and state
// when the window crosses a breakpoint.
void setSideBySide(QBoxLayout* layout, bool sideBySide) {
    layout->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

/// A fixed width, or the whole width the layout gives.
void setWidth(QWidget* widget, std::optional<int> width) {
    if (width) {
        widget->setFixedWidth(*width);
    } else {
        // setFixedWidth sets both the minimum and the maximum, so both have to be released before
        // the layout can stretch the widget again.
        widget->setMinimumWidth(0);
        widget->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

} // namespace

// Passing an empty function brings the real dialog back.
void ImportStockPage::setDialogForTesting(std::function<QString()> dialog) {
    g_importDialogForTesting = std::move(dialog);
}

// Builds the widgets once and then brings them into their first state. The three apply calls come
// last because they use widgets from all the build functions, and applyRows also creates the
// import button.
ImportStockPage::ImportStockPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("ImportStockPage"));
    setAcceptDrops(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (this->context().standalone) {
        stock_ui::addStandaloneBar(this, m_layout, QStringLiteral("Import Stock"), [this] { _back(); });
    }
    QFrame* box = stock_ui::card(0.5, 4);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(stock_ui::divider(0.45));
    column->addWidget(buildUpload());
    // Kept as a member because it is hidden together with the preview while there are no rows.
    m_previewDivider = stock_ui::divider(0.45);
    column->addWidget(m_previewDivider);
    column->addWidget(buildPreview());
    column->addWidget(buildFooter());
    m_view = new StockPageFrame(box, 1120);
    m_layout->addWidget(m_view, 1);
    // The worker only raises a counter and sends no signals, so the label polls it ten times a
    // second. applyBusy starts and stops the timer.
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { m_progressLabel->setText(progressText()); });
    applyBusy();
    applyRows();
    applyWidth();
}

// Inner width of a section. The 1120 must equal the frame width given in the constructor; with a
// content width of 1120 and a padding of 24 on both sides, 1072 remain.
int ImportStockPage::sectionWidth() const {
    const int window = ui::windowWidth(this);
    return StockPageFrame::contentWidth(window, 1120) - 2 * ui::_detailSectionPadding(window);
}

void ImportStockPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    applyWidth();
}

// Arranges the page for the present width. At 700 the header and footer run side by side (from
// 680), as does the path row (from 620), while the preview still uses cards (below 760).
void ImportStockPage::applyWidth() {
    const int w = sectionWidth();
    const int pad = ui::_detailSectionPadding(ui::windowWidth(this));
    // Goes through layout() without a test, so whatever is added to m_sections needs a layout of
    // its own.
    for (QWidget* section : std::as_const(m_sections)) section->layout()->setContentsMargins(pad, pad, pad, pad);
    const bool wideHeader = w >= 680;
    setSideBySide(m_headerLayout, wideHeader);
    setSideBySide(m_headerButtons, wideHeader);
    m_headerLayout->setSpacing(wideHeader ? 16 : 12);
    setWidth(m_pdfButton, wideHeader ? std::optional<int>(180) : std::nullopt);
    setWidth(m_excelButton, wideHeader ? std::optional<int>(176) : std::nullopt);
    const bool widePath = w >= 620;
    setSideBySide(m_pathRow, widePath);
    m_pathRow->setSpacing(widePath ? 12 : 8);
    setWidth(m_loadButton, widePath ? std::optional<int>(128) : std::nullopt);
    m_preview->setCards(w < 760);
    setSideBySide(m_footerLayout, w >= 680);
    // applyRows replaces this button whenever the rows change, so it is sized here on a resize and
    // there on creation, with the same limits.
    if (m_importButton) setWidth(m_importButton, w >= 680 ? std::optional<int>(180) : std::nullopt);
}

const QList<_ParsedImportRow>& ImportStockPage::rows() const {
    return m_preview->model()->rows();
}

// Copies the valid rows in preview order. The copy lets an import go on unaffected if another file
// is loaded meanwhile.
QList<_ParsedImportRow> ImportStockPage::validRows() const {
    QList<_ParsedImportRow> valid;
    valid.reserve(m_preview->model()->validCount());
    for (const _ParsedImportRow& row : rows()) {
        if (row.valid()) valid.append(row);
    }
    return valid;
}

QString ImportStockPage::importButtonText() const {
    const auto n = m_preview->model()->validCount();
    return QStringLiteral("Import ") + QString::number(n) + (n == 1 ? QStringLiteral(" Product") : QStringLiteral(" Products"));
}

// One valid row is enough: rows with errors are left out and do not block the import. A running
// import does.
bool ImportStockPage::importEnabled() const {
    return m_preview->model()->validCount() > 0 && !m_importing;
}

// Plain text form of the line that applyRows writes with colour, such as "12 rows found - 10
// Valid". A change of wording has to be made in both places.
QString ImportStockPage::subtitle() const {
    return plural(rows().size(), QStringLiteral("row")) + QStringLiteral(" found - ") +
           QString::number(m_preview->model()->validCount()) + QStringLiteral(" Valid");
}

// With 12 rows of which 10 are valid this gives "2 rows with errors will be skipped." An empty
// list would also count as all valid, but applyRows hides the footer then.
QString ImportStockPage::footerNotice() const {
    const auto invalid = rows().size() - m_preview->model()->validCount();
    if (invalid > 0) {
        return plural(invalid, QStringLiteral("row")) + QStringLiteral(" with errors will be skipped.");
    }
    return QStringLiteral("All rows are valid and ready to import.");
}

// Empty when no parse is running. A relaxed read is enough because the number is only displayed;
// the rows themselves arrive through the future.
QString ImportStockPage::progressText() const {
    return m_progress ? plural(m_progress->load(std::memory_order_relaxed), QStringLiteral("row")) + QStringLiteral(" read")
                      : QString();
}

QListView* ImportStockPage::previewView() const {
    return m_preview->view();
}

bool ImportStockPage::previewCards() const {
    return m_preview->cards();
}

QWidget* ImportStockPage::buildHeader() {
    auto* header = new QWidget;
    // Registered so that applyWidth can set the section's margins, which depend on the window
    // width.
    m_sections.append(header);
    m_headerLayout = new QBoxLayout(QBoxLayout::LeftToRight, header);
    auto* text = new QLabel;
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setFont(AppTheme::font(13));
    setTone(text, QStringLiteral("text"));
    text->setText(QStringLiteral("Download the PDF for rules, then fill the <b>Excel Template</b> to restock existing items "
                                 "or add new rows for new products"));
    m_headerLayout->addWidget(text, 1);
    auto* pdf = new ui::ActionButton(QStringLiteral("Instructions PDF"), ui::ButtonKind::secondary);
    pdf->setObjectName(QStringLiteral("instructionsPdf"));
    auto* excel = new QPushButton(QStringLiteral("Excel Template"));
    excel->setObjectName(QStringLiteral("excelTemplate"));
    excel->setCursor(Qt::PointingHandCursor);
    excel->setFont(AppTheme::font(13, QFont::Medium));
    setTone(excel, QStringLiteral("stockExcel"));
    excel->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 4px; }"));
    // The list needs one element type, so the first button is cast to the base class it shares
    // with the second.
    for (QPushButton* b : {static_cast<QPushButton*>(pdf), excel}) {
        b->setMinimumHeight(40);
        b->setMaximumHeight(40);
    }
    m_pdfButton = pdf;
    m_excelButton = excel;
    m_headerButtons = new QBoxLayout(QBoxLayout::LeftToRight);
    m_headerButtons->setSpacing(8);
    m_headerButtons->addWidget(pdf);
    m_headerButtons->addWidget(excel);
    m_headerLayout->addLayout(m_headerButtons);
    connect(pdf, &QPushButton::clicked, this, [this] { _downloadInstructionsPdf(); });
    connect(excel, &QPushButton::clicked, this, [this] { _downloadTemplate(); });
    return header;
}

QWidget* ImportStockPage::buildUpload() {
    auto* section = new QWidget;
    m_sections.append(section);
    auto* column = new QVBoxLayout(section);
    column->setSpacing(12);
    auto* zone = new UploadZone;
    m_zone = zone;
    zone->setObjectName(QStringLiteral("uploadZone"));
    zone->setMinimumHeight(198);
    // The zone reports clicks through this callback and checks its busy flag first; _pickFile
    // checks m_parsing again.
    zone->onClick = [this] { _pickFile(); };
    setTone(zone, QStringLiteral("stockUploadZone"));
    zone->setStyleSheet(QStringLiteral("QFrame#uploadZone { border-radius: 6px; }"));
    auto* zoneColumn = new QVBoxLayout(zone);
    zoneColumn->setSpacing(10);
    // This stretch and the one at the end share the spare height, which keeps the content centred
    // in the zone.
    zoneColumn->addStretch();
    m_zoneBadge = new QLabel;
    m_zoneBadge->setFixedSize(56, 56);
    m_zoneBadge->setAlignment(Qt::AlignCenter);
    setTone(m_zoneBadge, QStringLiteral("stockBadge"));
    m_zoneBadge->setStyleSheet(QStringLiteral("border-radius: 28px;"));
    m_zoneSpinner = new Spinner(24, 2.5, m_zoneBadge);
    m_zoneSpinner->setObjectName(QStringLiteral("parsingIndicator"));
    // Centres the spinner by hand, as it is a child outside any layout: (56 - 24) / 2 = 16.
    m_zoneSpinner->move(16, 16);
    zoneColumn->addWidget(m_zoneBadge, 0, Qt::AlignHCenter);
    QLabel* title = label(QStringLiteral("Click to upload or drag and drop"), 14, QFont::Medium, &AppThemeColors::textPrimary);
    title->setAlignment(Qt::AlignCenter);
    zoneColumn->addWidget(title);
    QLabel* kinds = label(QStringLiteral("CSV or Excel (.xlsx, .xls)"), 12, QFont::Normal, &AppThemeColors::textMuted);
    kinds->setAlignment(Qt::AlignCenter);
    zoneColumn->addWidget(kinds);
    m_progressLabel = label(QString(), 12, QFont::Medium, &AppThemeColors::textPrimary);
    m_progressLabel->setObjectName(QStringLiteral("parsingProgress"));
    m_progressLabel->setAlignment(Qt::AlignCenter);
    zoneColumn->addWidget(m_progressLabel);
    zoneColumn->addStretch();
    column->addWidget(zone);

    m_pathRow = new QBoxLayout(QBoxLayout::LeftToRight);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Suggests where the template would be found. If the system names no download folder,
    // Downloads under the home folder stands in.
    m_path = stock_ui::inputField(QDir::toNativeSeparators(
        (downloads.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : downloads) +
        QStringLiteral("/inventory-import-template.xlsx")));
    m_path->setObjectName(QStringLiteral("pathField"));
    connect(m_path, &QLineEdit::textChanged, this, [this](const QString& text) { m_pathText = text; });
    // One line: breaks typed or pasted are dropped.
    connect(m_path, &QLineEdit::textEdited, m_path, [field = m_path](const QString& text) {
        QString flat = text;
        flat.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        // setText emits textChanged but not textEdited, so this handler does not call itself. It
        // is skipped for unchanged text because setText would move the cursor to the end.
        if (flat != text) field->setText(flat);
    });
    connect(m_path, &QLineEdit::returnPressed, this, [this] { _parseFile(); });
    m_loadButton = new ui::ActionButton(QStringLiteral("Load path"), ui::ButtonKind::secondary);
    m_loadButton->setObjectName(QStringLiteral("loadPath"));
    m_loadButton->setMinimumHeight(40);
    m_loadButton->setMaximumHeight(40);
    connect(m_loadButton, &QPushButton::clicked, this, [this] { _parseFile(); });
    m_pathRow->addWidget(m_path, 1);
    m_pathRow->addWidget(m_loadButton);
    column->addLayout(m_pathRow);
    return section;
}

// Creates the preview section with empty titles. applyRows fills them and shows the section once
// there are rows.
QWidget* ImportStockPage::buildPreview() {
    auto* section = new QWidget;
    m_sections.append(section);
    m_previewSection = section;
    section->setObjectName(QStringLiteral("previewSection"));
    auto* column = new QVBoxLayout(section);
    column->setSpacing(16);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* badge = new QLabel;
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    setTone(badge, QStringLiteral("stockBadge"));
    badge->setStyleSheet(QStringLiteral("border-radius: 20px;"));
    AppFonts::showGlyph(badge, 0xe873 /*description*/, 20, ColorRole::text);
    head->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_previewTitle = label(QString(), 14, QFont::DemiBold, &AppThemeColors::textPrimary);
    m_previewTitle->setObjectName(QStringLiteral("previewTitle"));
    titles->addWidget(m_previewTitle);
    m_previewSubtitle = new QLabel;
    m_previewSubtitle->setObjectName(QStringLiteral("previewSubtitle"));
    m_previewSubtitle->setFont(AppTheme::font(12));
    // Rich text is needed because applyRows colours the count of valid rows inside the line.
    m_previewSubtitle->setTextFormat(Qt::RichText);
    setTone(m_previewSubtitle, QStringLiteral("muted"));
    titles->addWidget(m_previewSubtitle);
    head->addLayout(titles, 1);
    column->addLayout(head);
    m_preview = new stock_ui::ImportPreview;
    column->addWidget(m_preview);
    return section;
}

// Builds only the notice. The import button is appended by applyRows, which places it after the
// notice in the layout.
QWidget* ImportStockPage::buildFooter() {
    m_footer = new QFrame;
    m_sections.append(m_footer);
    m_footer->setObjectName(QStringLiteral("importFooter"));
    setTone(m_footer, QStringLiteral("stockImportFooter"));
    m_footerLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_footer);
    m_footerLayout->setSpacing(12);
    auto* notice = new QHBoxLayout;
    notice->setSpacing(8);
    m_noticeIcon = new QLabel;
    notice->addWidget(m_noticeIcon);
    m_noticeText = label(QString(), 13, QFont::Normal, &AppThemeColors::textMuted);
    m_noticeText->setObjectName(QStringLiteral("footerNotice"));
    notice->addWidget(m_noticeText, 1);
    m_footerLayout->addLayout(notice, 1);
    return m_footer;
}

// Shows whether a file is being read. m_parsing and m_progress must be set before the call, since
// the zone, the label and the timer are all derived from them.
void ImportStockPage::applyBusy() {
    // The cast holds because buildUpload makes m_zone as an UploadZone.
    static_cast<UploadZone*>(m_zone)->busy = m_parsing;
    m_zone->setCursor(m_parsing ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_zoneSpinner->setVisible(m_parsing);
    if (m_parsing) {
        // Takes the upload glyph away so that it does not show behind the spinner. Deleting is
        // harmless when no such child exists, because deleting a null pointer does nothing.
        delete m_zoneBadge->findChild<QObject*>(QStringLiteral("glyphPicture"), Qt::FindDirectChildrenOnly);
        m_zoneBadge->setPixmap(QPixmap());
    } else {
        AppFonts::showGlyph(m_zoneBadge, 0xe2c6 /*upload*/, 26, ColorRole::text);
    }
    m_progressLabel->setVisible(m_parsing);
    m_progressLabel->setText(progressText());
    m_loadButton->setBusy(m_parsing);
    if (m_parsing) {
        m_progressTimer.start();
    } else {
        m_progressTimer.stop();
    }
}

// Brings titles, notice and button in line with the model. Call it after the rows or m_fileName
// change; with no rows the divider, preview and footer are hidden.
void ImportStockPage::applyRows() {
    const bool shown = !rows().isEmpty();
    m_previewDivider->setVisible(shown);
    m_previewSection->setVisible(shown);
    m_footer->setVisible(shown);
    m_previewTitle->setText(m_fileName.value_or(QStringLiteral("inventory-import-template.xlsx")));
    // The arg call belongs to the last literal alone, so only its %1 is replaced. The {success}
    // mark is left in the text for setRoleText.
    setRoleText(m_previewSubtitle,
                plural(rows().size(), QStringLiteral("row")).toHtmlEscaped() + QStringLiteral(" found - ") +
                    QStringLiteral("<span style=\"color:{success}; font-weight:700\">%1 Valid</span>")
                        .arg(m_preview->model()->validCount()));
    const bool invalid = m_preview->model()->validCount() < rows().size();
    AppFonts::showGlyph(m_noticeIcon, invalid ? AppIcons::errorOutline : AppIcons::success, 18,
                        invalid ? ColorRole::danger : ColorRole::success);
    m_noticeText->setText(footerNotice());
    // The button's label follows the rows: a new button replaces the old.
    if (m_importButton) stock_ui::discard(m_importButton);
    m_importButton = new ui::ActionButton(importButtonText(), ui::ButtonKind::primary);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setMinimumHeight(44);
    // A file can be loaded while an import runs, so the new button has to take over the busy state
    // of the one it replaces.
    m_importButton->setBusy(m_importing);
    m_importButton->setEnabled(importEnabled());
    connect(m_importButton, &QPushButton::clicked, this, [this] { _importRows(); });
    m_footerLayout->addWidget(m_importButton);
    // The new button has no width yet, and no resize need follow, so it is sized here by the same
    // rule as in applyWidth.
    setWidth(m_importButton, sectionWidth() >= 680 ? std::optional<int>(180) : std::nullopt);
}

// Asks for a file and passes it on to _parsePath. It does nothing while a file is being read.
QCoro::Task<void> ImportStockPage::_pickFile() {
    if (m_parsing) co_return;
    QPointer<ImportStockPage> self(this);
    QString path;
    if (g_importDialogForTesting) {
        path = g_importDialogForTesting();
    } else {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // Named, not built inside the co_await: g++ 12 destroys such temporaries twice.
        const QString title = QStringLiteral("Import stock");
        const QString filter = QStringLiteral("Inventory files (*.csv *.xlsx *.xls)");
        path = co_await product_image::pickOpenFile(this, title, downloads, filter);
    }
    // The page may have been closed while the dialog was open.
    if (!self) co_return;
    path = path.trimmed();
    // An empty path means that nothing was chosen, which is no error and gets no message.
    if (!path.isEmpty()) co_await _parsePath(path);
}

// Loads the path in the text field, for Enter as well as the button. Unlike a cancelled dialog, an
// empty path here gets a message.
QCoro::Task<void> ImportStockPage::_parseFile() {
    // One file at a time: Enter or "Load path" during a parse does nothing.
    if (m_parsing) co_return;
    QString path = (m_path ? m_path->text() : m_pathText).trimmed();
    // Paths copied from a file manager may come in quotes: "C:\data\stock.csv" is read without
    // them. The quotes are removed after trimming, and from the middle of the text too.
    path.remove(QLatin1Char('"'));
    if (path.isEmpty()) {
        showTopToast(this, QStringLiteral("Enter a CSV or Excel file path."), ToastType::error);
        co_return;
    }
    co_await _parsePath(path);
}

// Reads one file and shows its rows. The path is taken by value because the coroutine outlives the
// call, and the caller's string may be a temporary, as in dropEvent.
QCoro::Task<void> ImportStockPage::_parsePath(QString path) {
    // One file at a time, however the parse was started.
    if (m_parsing) co_return;
    m_parsing = true;
    // Shared with the worker, so the counter stays valid if the page is destroyed before the parse
    // ends.
    auto progress = std::make_shared<std::atomic<qsizetype>>(0);
    m_progress = progress;
    applyBusy();
    QPointer<ImportStockPage> self(this);
    // What the worker hands back. If failure is set, the rows are not used.
    struct Parsed {
        QList<_ParsedImportRow> rows;
        std::optional<QString> failure;
    };
    // Reading, checking and building the rows run off the UI thread.
    QFuture<Parsed> reading = QtConcurrent::run([path, progress] {
        Parsed out;
        // Failures are turned into text here, on the worker, so that the page has one result to
        // look at and no exception to catch after the wait.
        try {
            if (!QFileInfo(path).isFile()) {
                throw stock_import::ImportFileError(QStringLiteral("File not found."));
            }
            out.rows = stock_import::parseFile(path, progress.get());
        } catch (const stock_import::ImportFileError& error) {
            out.failure = error.message();
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so this handler has to stand before the
            // general one to give its own message.
            out.failure = QStringLiteral("The file is too large to preview.");
        } catch (const std::exception& error) {
            out.failure = QString::fromUtf8(error.what());
        }
        return out;
    });
    // The UI thread stays free during the wait, and the code below runs on it again, so it may
    // touch widgets.
    Parsed parsed = co_await reading;
    if (!self) co_return;
    // Reset before the result is looked at, so a failed parse also frees the page for the next
    // file.
    m_parsing = false;
    m_progress.reset();
    applyBusy();
    if (parsed.failure) {
        showTopToast(this, *parsed.failure, ToastType::error);
        // The rows and file name of an earlier successful parse stay on show after a failure.
        co_return;
    }
    // Counted now because the list is moved into the preview below and must not be read after
    // that.
    const qsizetype count = parsed.rows.size();
    m_fileName = QFileInfo(path).fileName();
    // A picked or dropped file shows up in the field too, so "Load path" can read it again.
    m_path->setText(path);
    m_preview->setRows(std::move(parsed.rows));
    // Runs after setRows and the new file name, because both feed the titles, the notice and the
    // button.
    applyRows();
    showTopToast(this, QStringLiteral("Parsed ") + QString::number(count) + QStringLiteral(" rows."));
}

// Sends the valid rows in one request and reports the counts that come back. The checks run before
// the busy state is set, so an early return leaves the button usable.
QCoro::Task<void> ImportStockPage::_importRows() {
    const QList<_ParsedImportRow> valid = validRows();
    if (valid.isEmpty()) {
        showTopToast(this, QStringLiteral("No valid rows to import."), ToastType::error);
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Sign in and select a business first."), ToastType::error);
        co_return;
    }
    // No wait lies between this test and the assignment below, so a second click cannot slip in
    // between.
    if (m_importing) co_return;
    m_importing = true;
    m_importButton->setBusy(true);
    QList<StockImportRow> request;
    QJsonArray signature;
    for (const _ParsedImportRow& row : valid) {
        request.append(row.toImportRow());
        // The signature holds one JSON string for each row, in request order. The same rows give
        // the same bytes, and a changed, added or moved row gives different ones.
        signature.append(QString::fromUtf8(row.toImportRow().toJson().toJson()));
    }
    QPointer<ImportStockPage> self(this);
    // The sending coroutine writes the answer here. Shared ownership keeps the object alive for as
    // long as either side holds it.
    auto result = std::make_shared<StockImportResult>();
    // Arguments of a coroutine call stand in named variables: g++ 12 may
    // destroy a temporary argument twice.
    const QByteArray body = QJsonDocument(signature).toJson(QJsonDocument::Compact);
    std::function<QCoro::Task<void>(QString)> send = [ctx, request, result](QString requestId) -> QCoro::Task<void> {
        *result = co_await ctx.clients->stock.importItems(ctx.accessToken, ctx.businessId, request, requestId);
    };
    const bool answered = co_await stock_ui::sendWrite(this, &m_attempt, body, send);
    if (!self) co_return;
    m_importing = false;
    // If another file was loaded during the import, this is the newer button, and its enabled
    // state follows the new rows.
    m_importButton->setBusy(false);
    m_importButton->setEnabled(importEnabled());
    if (answered) {
        // With 3 created, 5 restocked and 1 failed this reads "Imported 8 rows. 1 failed." and is
        // shown as an error.
        const QString message = QStringLiteral("Imported ") + QString::number(result->created + result->restocked) +
                                QStringLiteral(" rows. ") + QString::number(result->failed) + QStringLiteral(" failed.");
        showTopToast(this, message, result->failed == 0 ? ToastType::success : ToastType::error);
        // The callback runs only if no row failed. Otherwise the page keeps its preview, so the
        // user can still see what was sent.
        if (result->failed == 0 && context().onImported) context().onImported();
    }
}

// Builds the workbook in memory before anything is written, so an empty result leaves no file
// behind. There is no wait inside, so it has finished by the time the call returns.
QCoro::Task<void> ImportStockPage::_downloadTemplate() {
    QPointer<ImportStockPage> self(this);
    const QByteArray bytes = stock_import::templateWorkbook();
    if (bytes.isEmpty()) {
        showTopToast(this, QStringLiteral("Could not create import template."), ToastType::error);
        co_return;
    }
    try {
        output::writeWhole(stock_import::downloadPath(QStringLiteral("inventory-import-template-"), QStringLiteral(".xlsx")),
                           bytes);
    } catch (...) {
        co_return;
    }
    if (self) showTopToast(this, QStringLiteral("Template saved to Downloads."));
}

// Works like _downloadTemplate: the bytes are built first, and the toast comes only after the
// write has returned without an exception.
QCoro::Task<void> ImportStockPage::_downloadInstructionsPdf() {
    QPointer<ImportStockPage> self(this);
    const QByteArray bytes = stock_import::instructionsPdf();
    try {
        output::writeWhole(stock_import::downloadPath(QStringLiteral("stock-import-instructions-"), QStringLiteral(".pdf")),
                           bytes);
    } catch (...) {
        co_return;
    }
    if (self) showTopToast(this, QStringLiteral("Instructions PDF saved to Downloads."));
}

void ImportStockPage::_back() {
    // A page without its own onBack falls back to onCancel.
    ui::_cancel(context().onBack ? context().onBack : context().onCancel, this);
}

// Qt delivers a drop only after the drag was accepted, so files are turned away here while another
// is being read.
void ImportStockPage::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_parsing && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Uses the first URL only: of three files dropped together, the first is loaded. A first URL that
// is not a local file, such as a web link, is ignored.
void ImportStockPage::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // m_parsing is tested again because a parse may have started after the drag entered the page.
    if (m_parsing || urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    _parsePath(urls.first().toLocalFile());
}
