#pragma once

// One quotation or invoice (`ShowDocumentPage`): header with the status
// badge, the document number's CODE128 barcode, the key facts, customer,
// lines, notes, payments and totals, and the actions "Print Thermal",
// "Share PDF" and "Edit".

#include "app/documents/api/documents_models.hpp"
#include "app/shared/shell/section_page.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace ui {
class ActionButton;
class CenteredMessage;
} // namespace ui

namespace documents_ui {

/// The block with the document number's barcode drawn in a 200 x 60 band.
class BarcodeBlock : public QWidget {
    Q_OBJECT
public:
    explicit BarcodeBlock(const QString& number, QWidget* parent = nullptr);
    /// Whether the number could be encoded.
    bool encoded() const { return !m_bars.isEmpty(); }
    QSize sizeHint() const override { return {400, 112}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_number;
    QList<QRectF> m_bars;
};

class ShowDocumentPage : public SectionPage {
    Q_OBJECT
public:
    explicit ShowDocumentPage(PageContext context, QWidget* parent = nullptr);

    const std::optional<DocumentRecord>& document() const { return m_document; }
    ui::CenteredMessage* message() const { return m_message; }
    QWidget* details() const { return m_details; }
    ui::ActionButton* printButton() const { return m_print; }
    ui::ActionButton* shareButton() const { return m_share; }
    /// The lines stand in a table (560 or more of available width), else in cards.
    bool linesAsTable() const { return m_linesAsTable; }

    /// "Print Thermal" and "Share PDF"; each runs once at a time and never fails.
    QCoro::Task<void> printThermal();
    QCoro::Task<void> sharePdf();

signals:
    void loaded();
    void printFinished();
    void shareFinished();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> loadDocument();
    QWidget* buildDetails(const DocumentRecord& d);
    /// The width the details column gets: at most 800, less the page's sides.
    int availableWidth() const;
    void showDocument(const DocumentRecord& d);

    std::optional<DocumentRecord> m_document;
    QStackedLayout* m_stack;
    ui::CenteredMessage* m_message;
    QScrollArea* m_scroll;
    QWidget* m_details = nullptr;
    ui::ActionButton* m_print = nullptr;
    ui::ActionButton* m_share = nullptr;
    bool m_printing = false;
    bool m_sharing = false;
    bool m_started = false;
    int m_layoutWidth = -1;
    /// The lines were last laid out as a table (else as cards).
    bool m_linesAsTable = false;
};

} // namespace documents_ui
