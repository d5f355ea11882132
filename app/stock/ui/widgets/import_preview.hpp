#pragma once

// The stock import's preview as a model and views: the parsed rows in one
// list model, drawn by a delegate as the lines of the preview table (with a
// painted header strip above them) or as one card per row. Only the rows in
// sight are painted, and a change of width only lays the views out again,
// so a file of 100,000 rows costs what one screen of rows costs.

#include "app/stock/ui/import/stock_import_reader.hpp"

#include <QAbstractListModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QWidget>

class QFrame;
class QListView;

namespace stock_ui {

/// The colours of a valid row and of an invalid one, in the preview and in
/// the import page's summary.
inline const QColor kImportValid(0x16, 0xA3, 0x4A);
inline const QColor kImportInvalid(0xDC, 0x26, 0x26);

class ImportPreviewModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<stock_import::_ParsedImportRow> rows);
    const QList<stock_import::_ParsedImportRow>& rows() const { return m_rows; }
    qsizetype validCount() const { return m_valid; }

    int rowCount(const QModelIndex& parent = {}) const override;
    /// Display: the name; tool tip: the row's preview message.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<stock_import::_ParsedImportRow> m_rows;
    qsizetype m_valid = 0;
};

/// Paints one row as a line of the preview table or as a row card.
class ImportRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ImportRowDelegate(bool cards, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// The fixed height of every line (or card, with the space under it).
    int rowHeight() const;

private:
    void paintLine(QPainter* painter, const QRect& rect, const stock_import::_ParsedImportRow& row, bool first) const;
    void paintCard(QPainter* painter, const QRect& rect, const stock_import::_ParsedImportRow& row) const;
    bool m_cards;
};

/// The columns of the preview table across `width`: fixed widths, and the
/// remaining width shared by the name, brand, category and notes.
QList<QRect> importColumns(const QRect& line);

/// The preview of the rows: the table where `setCards(false)`, else the cards.
class ImportPreview : public QWidget {
    Q_OBJECT
public:
    explicit ImportPreview(QWidget* parent = nullptr);

    void setRows(QList<stock_import::_ParsedImportRow> rows);
    ImportPreviewModel* model() const { return m_model; }
    /// Shows the cards or the table; the rows are not touched.
    void setCards(bool cards);
    bool cards() const { return m_cards; }
    /// The view shown now.
    QListView* view() const;

private:
    void fitHeights();

    ImportPreviewModel* m_model;
    QFrame* m_table;
    QListView* m_lines;
    QListView* m_cardList;
    ImportRowDelegate* m_lineDelegate;
    ImportRowDelegate* m_cardDelegate;
    bool m_cards = false;
};

} // namespace stock_ui
