#pragma once

// The pieces of the list pages' bordered card: a table of widget cells whose
// columns share the width by relative weights (the last column as wide as its
// content), the footer with the row count and the page buttons, and the round
// "Actions" button with its menu of row actions.

#include "app/core/auth/ui/widgets/auth_widgets.hpp"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

/// One column: heading, relative width (0 for the last, sized to content)
/// and whether the heading shows a (decorative) sort icon.
struct TableColumn {
    QString heading;
    double flex = 1;
    bool sortable = false;
};

class RecordTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int kActionWidth = 48;

    explicit RecordTable(QList<TableColumn> columns, QWidget* parent = nullptr);

    /// Adds a body row; the widgets go to the columns in order.
    void addRow(const QList<QWidget*>& cells);
    int rowCount() const { return m_rows; }

private:
    QWidget* makeRow(const QList<QWidget*>& cells, bool header, bool shaded);

    QList<TableColumn> m_columns;
    QVBoxLayout* m_layout;
    int m_rows = 0;
};

/// A plain 12 px cell of one line, cut with an ellipsis.
ElidedLabel* textCell(const QString& text, QWidget* parent = nullptr);

/// The list footer: the count text on the left, "< page / pages >" on the right.
class TableFooter : public QWidget {
    Q_OBJECT
public:
    explicit TableFooter(QWidget* parent = nullptr);

    void setState(const QString& countText, int page, int pages);
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    QString countText() const;
    QString pageText() const;

signals:
    void previous();
    void next();

private:
    QLabel* m_count;
    QLabel* m_page;
    QPushButton* m_previous;
    QPushButton* m_next;
};

/// A row action of the "Actions" menu.
struct RowAction {
    QString label;
    char16_t icon = 0;
    bool danger = false;
    std::function<void()> run;
};

/// The 32 px round "Actions" button that opens the row's actions.
QWidget* actionsButton(const QList<RowAction>& actions, QWidget* parent = nullptr);

/// A tile of `size` px with a glyph in the muted colour on a grey fill.
QWidget* glyphTile(char16_t glyph, int size, QWidget* parent = nullptr);
