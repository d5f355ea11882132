#include "app/stock/ui/pages/import_stock_page.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/utils/saved_file.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/stock/ui/import/import_template.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/stock/ui/widgets/stock_page_frame.hpp"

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

std::function<QString()> g_dialogForTesting;
const QColor kGreen(0x16, 0xA3, 0x4A);
const QColor kRed(0xDC, 0x26, 0x26);

QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

QString plural(qsizetype n, const QString& word) {
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

QLabel* statusPill(bool valid) {
    const QColor ink = valid ? kGreen : kRed;
    QLabel* pill = label(valid ? QStringLiteral("Valid") : QStringLiteral("Error"), 11, QFont::Bold, ink);
    pill->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 8px;")
                            .arg(css(ink), css(AppTheme::withOpacity(ink, 0.10))));
    return pill;
}

/// Two lines at most, cut with an ellipsis.
QLabel* cellText(const QString& text, double px, QFont::Weight weight, const QColor& color, int width) {
    QLabel* l = label(QString(), px, weight, color);
    l->setWordWrap(true);
    const QFontMetrics metrics(l->font());
    QString shown = text;
    if (width > 0 && metrics.horizontalAdvance(text) > width * 2) {
        shown = metrics.elidedText(text, Qt::ElideRight, width * 2 - metrics.averageCharWidth() * 2);
    }
    l->setText(shown);
    l->setToolTip(text);
    l->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

/// The upload zone: a click opens the dialog unless a file is being read.
class UploadZone : public QFrame {
public:
    std::function<void()> onClick;
    bool busy = false;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!busy && event->button() == Qt::LeftButton && onClick) onClick();
    }
};

} // namespace

void ImportStockPage::setDialogForTesting(std::function<QString()> dialog) {
    g_dialogForTesting = std::move(dialog);
}

ImportStockPage::ImportStockPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("ImportStockPage"));
    setAcceptDrops(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (this->context().standalone) {
        stock_ui::addStandaloneBar(this, m_layout, QStringLiteral("Import Stock"), [this] { _back(); });
    }
    rebuild();
}

int ImportStockPage::sectionWidth() const {
    const int window = ui::windowWidth(this);
    return StockPageFrame::contentWidth(window, 1120) - 2 * ui::_detailSectionPadding(window);
}

void ImportStockPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    const int w = sectionWidth();
    const int widthClass = (w >= 620) + (w >= 680) + (w >= 760);
    if (widthClass != m_builtWidthClass) rebuild();
}

QList<_ParsedImportRow> ImportStockPage::validRows() const {
    QList<_ParsedImportRow> valid;
    for (const _ParsedImportRow& row : m_rows) {
        if (row.valid()) valid.append(row);
    }
    return valid;
}

QString ImportStockPage::importButtonText() const {
    const auto n = validRows().size();
    return QStringLiteral("Import ") + QString::number(n) + (n == 1 ? QStringLiteral(" Product") : QStringLiteral(" Products"));
}

bool ImportStockPage::importEnabled() const {
    return !validRows().isEmpty() && !m_importing;
}

QString ImportStockPage::subtitle() const {
    return plural(m_rows.size(), QStringLiteral("row")) + QStringLiteral(" found - ") +
           QString::number(validRows().size()) + QStringLiteral(" Valid");
}

QString ImportStockPage::footerNotice() const {
    const auto invalid = m_rows.size() - validRows().size();
    if (invalid > 0) {
        return plural(invalid, QStringLiteral("row")) + QStringLiteral(" with errors will be skipped.");
    }
    return QStringLiteral("All rows are valid and ready to import.");
}

void ImportStockPage::rebuild() {
    if (m_view) {
        m_layout->removeWidget(m_view);
        stock_ui::discard(m_view);
    }
    m_path = nullptr;
    m_importButton = nullptr;
    const int w = sectionWidth();
    m_builtWidthClass = (w >= 620) + (w >= 680) + (w >= 760);
    QFrame* box = stock_ui::card(0.5, 4);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(stock_ui::divider(0.45));
    column->addWidget(buildUpload());
    if (!m_rows.isEmpty()) {
        column->addWidget(stock_ui::divider(0.45));
        column->addWidget(buildPreview());
        column->addWidget(buildFooter());
    }
    m_view = new StockPageFrame(box, 1120);
    m_layout->addWidget(m_view, 1);
}

QWidget* ImportStockPage::buildHeader() {
    const AppThemeColors c = AppTheme::colors();
    const int pad = ui::_detailSectionPadding(ui::windowWidth(this));
    auto* header = new QWidget;
    const bool narrow = sectionWidth() < 680;
    QBoxLayout* layout = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout(header))
                                : static_cast<QBoxLayout*>(new QHBoxLayout(header));
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(narrow ? 12 : 16);
    auto* text = new QLabel;
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setFont(AppTheme::font(13));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.textPrimary)));
    text->setText(QStringLiteral("Download the PDF for rules, then fill the <b>Excel Template</b> to restock existing items "
                                 "or add new rows for new products"));
    layout->addWidget(text, 1);
    auto* pdf = new ui::ActionButton(QStringLiteral("Instructions PDF"), ui::ButtonKind::secondary);
    pdf->setObjectName(QStringLiteral("instructionsPdf"));
    auto* excel = new QPushButton(QStringLiteral("Excel Template"));
    excel->setObjectName(QStringLiteral("excelTemplate"));
    excel->setCursor(Qt::PointingHandCursor);
    excel->setFont(AppTheme::font(13, QFont::Medium));
    excel->setStyleSheet(QStringLiteral("QPushButton { background: black; color: white; border: none; border-radius: 4px; }"));
    for (QPushButton* b : {static_cast<QPushButton*>(pdf), excel}) {
        b->setMinimumHeight(40);
        b->setMaximumHeight(40);
    }
    if (narrow) {
        layout->addWidget(pdf);
        layout->addWidget(excel);
    } else {
        pdf->setFixedWidth(180);
        excel->setFixedWidth(176);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(pdf);
        buttons->addWidget(excel);
        layout->addLayout(buttons);
    }
    connect(pdf, &QPushButton::clicked, this, [this] { _downloadInstructionsPdf(); });
    connect(excel, &QPushButton::clicked, this, [this] { _downloadTemplate(); });
    return header;
}

QWidget* ImportStockPage::buildUpload() {
    const AppThemeColors c = AppTheme::colors();
    const int pad = ui::_detailSectionPadding(ui::windowWidth(this));
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(12);
    auto* zone = new UploadZone;
    zone->setObjectName(QStringLiteral("uploadZone"));
    zone->setMinimumHeight(198);
    zone->busy = m_parsing;
    zone->onClick = [this] { _pickFile(); };
    zone->setCursor(m_parsing ? Qt::ArrowCursor : Qt::PointingHandCursor);
    zone->setStyleSheet(QStringLiteral("QFrame#uploadZone { border: 1px dashed %1; border-radius: 6px; background: %2; }")
                            .arg(css(AppTheme::withOpacity(c.border, 0.9)), css(AppTheme::current().cardColor)));
    auto* zoneColumn = new QVBoxLayout(zone);
    zoneColumn->setSpacing(10);
    zoneColumn->addStretch();
    auto* badge = new QLabel;
    badge->setFixedSize(56, 56);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 28px;").arg(css(c.surface)));
    if (m_parsing) {
        auto* spinner = new Spinner(24, 2.5, badge);
        spinner->setObjectName(QStringLiteral("parsingIndicator"));
        spinner->move(16, 16);
    } else {
        badge->setPixmap(AppFonts::icon(0xe2c6 /*upload*/, 26, c.textPrimary).pixmap(26, 26));
    }
    zoneColumn->addWidget(badge, 0, Qt::AlignHCenter);
    QLabel* title = label(QStringLiteral("Click to upload or drag and drop"), 14, QFont::Medium, c.textPrimary);
    title->setAlignment(Qt::AlignCenter);
    zoneColumn->addWidget(title);
    QLabel* kinds = label(QStringLiteral("CSV or Excel (.xlsx, .xls)"), 12, QFont::Normal, c.textMuted);
    kinds->setAlignment(Qt::AlignCenter);
    zoneColumn->addWidget(kinds);
    zoneColumn->addStretch();
    column->addWidget(zone);

    const bool narrow = sectionWidth() < 620;
    QBoxLayout* pathRow = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout) : static_cast<QBoxLayout*>(new QHBoxLayout);
    pathRow->setSpacing(narrow ? 8 : 12);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    m_path = stock_ui::inputField(QDir::toNativeSeparators(
        (downloads.isEmpty() ? QDir::homePath() + QStringLiteral("/Downloads") : downloads) +
        QStringLiteral("/inventory-import-template.xlsx")));
    m_path->setObjectName(QStringLiteral("pathField"));
    m_path->setText(m_pathText);
    connect(m_path, &QLineEdit::textChanged, this, [this](const QString& text) { m_pathText = text; });
    // One line: breaks typed or pasted are dropped.
    connect(m_path, &QLineEdit::textEdited, m_path, [field = m_path](const QString& text) {
        QString flat = text;
        flat.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (flat != text) field->setText(flat);
    });
    connect(m_path, &QLineEdit::returnPressed, this, [this] { _parseFile(); });
    auto* load = new ui::ActionButton(QStringLiteral("Load path"), ui::ButtonKind::secondary);
    load->setObjectName(QStringLiteral("loadPath"));
    load->setMinimumHeight(40);
    load->setMaximumHeight(40);
    if (!narrow) load->setFixedWidth(128);
    load->setBusy(m_parsing);
    connect(load, &QPushButton::clicked, this, [this] { _parseFile(); });
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(load);
    column->addLayout(pathRow);
    return section;
}

QWidget* ImportStockPage::buildPreview() {
    const AppThemeColors c = AppTheme::colors();
    const bool dark = AppTheme::isDark();
    const int pad = ui::_detailSectionPadding(ui::windowWidth(this));
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("previewSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(16);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* badge = new QLabel;
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(css(c.surface)));
    badge->setPixmap(AppFonts::icon(0xe873 /*description*/, 20, c.textPrimary).pixmap(20, 20));
    head->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = label(m_fileName.value_or(QStringLiteral("inventory-import-template.xlsx")), 14, QFont::DemiBold,
                          c.textPrimary);
    title->setObjectName(QStringLiteral("previewTitle"));
    titles->addWidget(title);
    auto* counts = new QLabel;
    counts->setObjectName(QStringLiteral("previewSubtitle"));
    counts->setFont(AppTheme::font(12));
    counts->setTextFormat(Qt::RichText);
    counts->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.textMuted)));
    counts->setText(plural(m_rows.size(), QStringLiteral("row")).toHtmlEscaped() + QStringLiteral(" found - ") +
                    QStringLiteral("<span style=\"color:#16A34A; font-weight:700\">%1 Valid</span>").arg(validRows().size()));
    titles->addWidget(counts);
    head->addLayout(titles, 1);
    column->addLayout(head);

    const int width = sectionWidth();
    if (width >= 760) {
        auto* table = new QFrame;
        table->setObjectName(QStringLiteral("previewTable"));
        table->setStyleSheet(QStringLiteral("QFrame#previewTable { border: 1px solid %1; border-radius: 4px; }")
                                 .arg(css(AppTheme::withOpacity(c.border, 0.5))));
        auto* rowsColumn = new QVBoxLayout(table);
        rowsColumn->setContentsMargins(0, 0, 0, 0);
        rowsColumn->setSpacing(0);
        const int fixed = 54 + 110 + 94 + 92;
        const double shares = 1.8 + 1.1 + 1.1 + 1.5;
        const int rest = std::max(0, width - 2 - fixed);
        auto shareWidth = [&](double s) { return static_cast<int>(rest * s / shares); };
        auto addRow = [&](QWidget* line, const QList<QWidget*>& cells) {
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 8, 0, 8);
            row->setSpacing(0);
            const int widths[] = {54, 110, 94, shareWidth(1.8), shareWidth(1.1), shareWidth(1.1), 92, shareWidth(1.5)};
            for (int i = 0; i < cells.size(); ++i) {
                cells[i]->setContentsMargins(10, 0, 4, 0);
                cells[i]->setFixedWidth(widths[i]);
                row->addWidget(cells[i]);
            }
            row->addStretch();
        };
        auto* header = new QWidget;
        header->setObjectName(QStringLiteral("previewHeader"));
        header->setAttribute(Qt::WA_StyledBackground);
        header->setStyleSheet(QStringLiteral("QWidget#previewHeader { background: %1; border-top-left-radius: 6px;"
                                             " border-top-right-radius: 6px; }")
                                  .arg(dark ? QStringLiteral("#1A1A1A") : QStringLiteral("#F8FAFC")));
        QList<QWidget*> headCells;
        for (const char* name : {"#", "Status", "Type", "Name", "Brand", "Category", "Qty / Serials", "Notes"}) {
            headCells.append(stock_ui::caption(QString::fromLatin1(name), 10));
        }
        addRow(header, headCells);
        rowsColumn->addWidget(header);
        for (const _ParsedImportRow& row : m_rows) {
            rowsColumn->addWidget(stock_ui::divider(0.35));
            auto* line = new QWidget;
            line->setObjectName(QStringLiteral("previewRow"));
            line->setAttribute(Qt::WA_StyledBackground);
            line->setStyleSheet(QStringLiteral("QWidget#previewRow { background: %1; }")
                                    .arg(row.valid() ? QStringLiteral("transparent") : css(AppTheme::withOpacity(kRed, 0.035))));
            QLabel* number = label(QString::number(row.rowNumber), 12, QFont::Normal, c.textMuted);
            number->setFont(QFont(QStringLiteral("monospace"), 9));
            auto* pillHolder = new QWidget;
            auto* pillRow = new QHBoxLayout(pillHolder);
            pillRow->setContentsMargins(0, 0, 0, 0);
            pillRow->addWidget(statusPill(row.valid()));
            pillRow->addStretch();
            const auto dash = [](const QString& t) { return t.isEmpty() ? QStringLiteral("-") : t; };
            addRow(line, {number, pillHolder, cellText(dash(row.trackingType), 12, QFont::Normal, c.textPrimary, 80),
                          cellText(dash(row.name), 12, QFont::Bold, c.textPrimary, shareWidth(1.8) - 20),
                          cellText(dash(row.brand), 12, QFont::Normal, c.textMuted, shareWidth(1.1) - 20),
                          cellText(dash(row.category), 12, QFont::Normal, c.textMuted, shareWidth(1.1) - 20),
                          cellText(row.quantityLabel(), 12, QFont::Normal, c.textPrimary, 72),
                          cellText(row.valid() ? row.previewMessage() : row.errors.join(QStringLiteral("; ")), 12,
                                   QFont::Normal, row.valid() ? c.textMuted : c.textPrimary, shareWidth(1.5) - 20)});
            rowsColumn->addWidget(line);
        }
        column->addWidget(table);
    } else {
        for (const _ParsedImportRow& row : m_rows) {
            auto* cardFrame = new QFrame;
            cardFrame->setObjectName(QStringLiteral("importRowCard"));
            cardFrame->setStyleSheet(QStringLiteral("QFrame#importRowCard { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                         .arg(dark ? QStringLiteral("#1A1A1A") : QStringLiteral("#FFFFFF"),
                                              css(row.valid() ? AppTheme::withOpacity(c.border, 0.55)
                                                              : AppTheme::withOpacity(kRed, 0.28))));
            auto* v = new QVBoxLayout(cardFrame);
            v->setContentsMargins(14, 12, 14, 12);
            v->setSpacing(8);
            auto* top = new QHBoxLayout;
            top->addWidget(label(row.name.isEmpty() ? QStringLiteral("Unnamed product") : row.name, 13, QFont::Bold,
                                 c.textPrimary),
                           1);
            top->addWidget(statusPill(row.valid()));
            v->addLayout(top);
            auto* chips = new QHBoxLayout;
            chips->setSpacing(6);
            for (const QString& meta : {QStringLiteral("Row ") + QString::number(row.rowNumber),
                                        row.trackingType.isEmpty() ? QStringLiteral("-") : row.trackingType,
                                        row.brand.isEmpty() ? QStringLiteral("No brand") : row.brand, row.quantityLabel()}) {
                QLabel* chip = label(meta, 11, QFont::Normal, c.textMuted);
                chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 6px;")
                                        .arg(css(c.textMuted), css(c.surface)));
                chips->addWidget(chip);
            }
            chips->addStretch();
            v->addLayout(chips);
            QLabel* message = label(row.previewMessage(), 12, QFont::Normal, row.valid() ? c.textMuted : kRed);
            message->setWordWrap(true);
            v->addWidget(message);
            column->addWidget(cardFrame);
        }
    }
    return section;
}

QWidget* ImportStockPage::buildFooter() {
    const AppThemeColors c = AppTheme::colors();
    const bool dark = AppTheme::isDark();
    const int pad = ui::_detailSectionPadding(ui::windowWidth(this));
    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("importFooter"));
    footer->setStyleSheet(QStringLiteral("QFrame#importFooter { background: %1; border: none; border-top: 1px solid %2; }")
                              .arg(dark ? QStringLiteral("#1A1A1A") : QStringLiteral("#F9FAFB"),
                                   css(AppTheme::withOpacity(c.border, 0.45))));
    const bool narrow = sectionWidth() < 680;
    QBoxLayout* layout = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout(footer))
                                : static_cast<QBoxLayout*>(new QHBoxLayout(footer));
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(12);
    const bool invalid = validRows().size() < m_rows.size();
    auto* notice = new QHBoxLayout;
    notice->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(AppFonts::icon(invalid ? AppIcons::errorOutline : AppIcons::success, 18, invalid ? kRed : kGreen)
                        .pixmap(18, 18));
    notice->addWidget(icon);
    QLabel* text = label(footerNotice(), 13, QFont::Normal, c.textMuted);
    text->setObjectName(QStringLiteral("footerNotice"));
    notice->addWidget(text, 1);
    layout->addLayout(notice, 1);
    m_importButton = new ui::ActionButton(importButtonText(), ui::ButtonKind::primary);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setMinimumHeight(44);
    if (!narrow) m_importButton->setFixedWidth(180);
    m_importButton->setBusy(m_importing);
    m_importButton->setEnabled(importEnabled());
    connect(m_importButton, &QPushButton::clicked, this, [this] { _importRows(); });
    layout->addWidget(m_importButton);
    return footer;
}

QCoro::Task<void> ImportStockPage::_pickFile() {
    if (m_parsing) co_return;
    QPointer<ImportStockPage> self(this);
    QString path;
    if (g_dialogForTesting) {
        path = g_dialogForTesting();
    } else {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Import stock"), downloads,
                                            QStringLiteral("Inventory files (*.csv *.xlsx *.xls)"));
    }
    if (!self) co_return;
    path = path.trimmed();
    if (!path.isEmpty()) co_await _parsePath(path);
}

QCoro::Task<void> ImportStockPage::_parseFile() {
    QString path = (m_path ? m_path->text() : m_pathText).trimmed();
    path.remove(QLatin1Char('"'));
    if (path.isEmpty()) {
        showTopToast(this, QStringLiteral("Enter a CSV or Excel file path."), ToastType::error);
        co_return;
    }
    co_await _parsePath(path);
}

QCoro::Task<void> ImportStockPage::_parsePath(QString path) {
    m_parsing = true;
    rebuild();
    QPointer<ImportStockPage> self(this);
    struct Parsed {
        QList<_ParsedImportRow> rows;
        std::optional<QString> failure;
    };
    // Reading runs off the UI thread so the spinner turns while a big file is read.
    QFuture<Parsed> reading = QtConcurrent::run([path] {
        Parsed out;
        try {
            if (!QFileInfo(path).isFile()) {
                throw stock_import::ImportFileError(QStringLiteral("File not found."));
            }
            out.rows = stock_import::_parseRows(stock_import::_readFile(path));
        } catch (const stock_import::ImportFileError& error) {
            out.failure = error.message();
        } catch (const std::exception& error) {
            out.failure = QString::fromUtf8(error.what());
        }
        return out;
    });
    const Parsed parsed = co_await reading;
    const std::optional<QString> failure = parsed.failure;
    const QList<_ParsedImportRow> rows = parsed.rows;
    if (!self) co_return;
    m_parsing = false;
    if (failure) {
        rebuild();
        showTopToast(this, *failure, ToastType::error);
        co_return;
    }
    m_fileName = QFileInfo(path).fileName();
    m_pathText = path;
    m_rows = rows;
    rebuild();
    showTopToast(this, QStringLiteral("Parsed ") + QString::number(rows.size()) + QStringLiteral(" rows."));
}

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
    if (m_importing) co_return;
    m_importing = true;
    if (m_importButton) m_importButton->setBusy(true);
    QList<StockImportRow> request;
    QJsonArray signature;
    for (const _ParsedImportRow& row : valid) {
        request.append(row.toImportRow());
        signature.append(QString::fromUtf8(row.toImportRow().toJson().toJson()));
    }
    QPointer<ImportStockPage> self(this);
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
    if (m_importButton) {
        m_importButton->setBusy(false);
        m_importButton->setEnabled(importEnabled());
    }
    if (answered) {
        const QString message = QStringLiteral("Imported ") + QString::number(result->created + result->restocked) +
                                QStringLiteral(" rows. ") + QString::number(result->failed) + QStringLiteral(" failed.");
        showTopToast(this, message, result->failed == 0 ? ToastType::success : ToastType::error);
        if (result->failed == 0 && context().onImported) context().onImported();
    }
}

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
    ui::_cancel(context().onBack ? context().onBack : context().onCancel, this);
}

void ImportStockPage::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_parsing && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ImportStockPage::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (m_parsing || urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    _parsePath(urls.first().toLocalFile());
}
