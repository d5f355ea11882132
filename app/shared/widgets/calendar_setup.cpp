#include "app/shared/widgets/calendar_setup.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCalendarWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSpinBox>
#include <QTableView>

#include <algorithm>
#include <optional>

// A namespace of its own: this file is built in one unit with other shared
// widgets, whose helpers may have the same names.
namespace calendar_setup {

/// The calendar's year editor, answering a year out of range. The editor
/// refuses by itself a digit that takes the year past the last one offered
/// and, on Enter, puts back the year shown before for any year out of range;
/// a click away from it keeps the year shown before as well. Here every
/// digit of a year is taken, and the year given is brought into the range
/// before the calendar reads it, whichever way it is given.
class YearEditorAnswer : public QObject {
public:
    explicit YearEditorAnswer(QSpinBox* editor) : QObject(editor), m_editor(editor) {
        setObjectName(QStringLiteral("yearEditorAnswer"));
        editor->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_editor) {
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // The editor then reads a year it holds, and the calendar turns to it.
                bringIntoRange();
                return false;
            }
            return typeDigit(*key);
        }
        case QEvent::Hide:
            // The calendar hides the editor when a click lands away from it,
            // then reads the editor's year.
            bringIntoRange();
            return false;
        default:
            return false;
        }
    }

private:
    QLineEdit* text() const { return m_editor->findChild<QLineEdit*>(); }

    /// Sets the editor to the nearest year in range when its digits name a
    /// year out of range.
    void bringIntoRange() {
        QLineEdit* line = text();
        bool number = false;
        const int typed = line != nullptr ? line->text().toInt(&number) : 0;
        if (number && (typed < m_editor->minimum() || typed > m_editor->maximum())) {
            m_editor->setValue(std::clamp(typed, m_editor->minimum(), m_editor->maximum()));
        }
    }

    /// Puts a typed digit into the editor when the editor itself would
    /// refuse it for a year past the range, as long as the year has no more
    /// digits than the range's last year; true when it did.
    bool typeDigit(const QKeyEvent& key) {
        const QString digit = key.text();
        const Qt::KeyboardModifiers plain = key.modifiers() & ~Qt::KeypadModifier;
        QLineEdit* line = text();
        if (line == nullptr || digit.size() != 1 || !digit.front().isDigit() || plain != Qt::NoModifier) {
            return false;
        }
        QString typed = line->text();
        int at = line->cursorPosition();
        if (line->hasSelectedText()) {
            at = line->selectionStart();
            typed.remove(at, line->selectedText().size());
        }
        typed.insert(at, digit);
        const qsizetype longest = std::max<qsizetype>(4, QString::number(m_editor->maximum()).size());
        QString checked = typed;
        int position = at + 1;
        if (typed.size() > longest ||
            static_cast<const QAbstractSpinBox*>(m_editor)->validate(checked, position) != QValidator::Invalid) {
            return false;
        }
        // A text set outright is not checked; the editor holds it as a year
        // being typed until it is given.
        line->setText(typed);
        line->setCursorPosition(at + 1);
        return true;
    }

    QSpinBox* m_editor;
};

/// One place of a calendar's table of days for assistive tools: a day, a
/// day's heading, or one of the view's hidden headers (row or column -1),
/// numbered as the view numbers the places it announces.
class DayCell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    DayCell(QTableView* view, int row, int column) : m_view(view), m_row(row), m_column(column) {}

    bool isValid() const override {
        return m_view && m_view->model() != nullptr && m_row < m_view->model()->rowCount() &&
               m_column < m_view->model()->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid() || header()) {
            return {};
        }
        const QModelIndex place = index();
        switch (kind) {
        case QAccessible::Name: {
            const QVariant spoken = place.data(Qt::AccessibleTextRole);
            return spoken.isValid() ? spoken.toString() : place.data(Qt::DisplayRole).toString();
        }
        case QAccessible::Description:
            return place.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid() || header()) {
            return {};
        }
        const QRect cell = m_view->visualRect(index());
        return {m_view->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
    }
    QAccessible::Role role() const override {
        if (m_row < 0 && m_column >= 0) {
            return QAccessible::ColumnHeader;
        }
        if (m_column < 0 && m_row >= 0) {
            return QAccessible::RowHeader;
        }
        return m_row < 0 ? QAccessible::Pane : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            return state;
        }
        if (header()) {
            state.invisible = true;
            return state;
        }
        const QModelIndex place = index();
        const Qt::ItemFlags flags = place.flags();
        // A day the calendar will not take has no flags at all.
        state.disabled = !flags.testFlag(Qt::ItemIsEnabled);
        if (flags.testFlag(Qt::ItemIsSelectable)) {
            state.selectable = true;
            state.focusable = true;
        }
        if (QItemSelectionModel* selection = m_view->selectionModel()) {
            state.selected = selection->isSelected(place);
            state.focused = selection->currentIndex() == place;
        }
        if (!m_view->viewport()->rect().intersects(m_view->visualRect(place))) {
            state.invisible = true;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        if (type == QAccessible::ActionInterface) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        return nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    /// A day the calendar takes is pressed as a click presses it.
    QStringList actionNames() const override {
        const QAccessible::State now = state();
        return now.selectable && !now.disabled && !header() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || !actionNames().contains(name)) {
            return;
        }
        // The calendar takes a day only from its view's own handling of a
        // click (which also tells a picker the day was chosen).
        const QPointF middle = QRectF(m_view->visualRect(index())).center();
        const QPointF global = m_view->viewport()->mapToGlobal(middle);
        QMouseEvent press(QEvent::MouseButtonPress, middle, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, middle, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view->viewport(), &release);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool header() const { return m_row < 0 || m_column < 0; }
    QModelIndex index() const { return m_view->model()->index(m_row, m_column); }

    QPointer<QTableView> m_view;
    int m_row;
    int m_column;
};

/// A calendar's table of days for assistive tools, in the toolkit's own
/// numbering of a table view's places (its two headers first, hidden as they
/// are), whose days say whether the calendar takes them.
class DayTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit DayTable(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~DayTable() override { forgetCells(); }

    int childCount() const override { return (rowCount() + 1) * (columnCount() + 1); }
    QAccessibleInterface* child(int place) const override {
        if (place < 0 || place >= childCount()) {
            return nullptr;
        }
        if (const auto known = m_cells.constFind(place); known != m_cells.constEnd()) {
            return QAccessible::accessibleInterface(*known);
        }
        const int across = columnCount() + 1;
        auto* cell = new DayCell(view(), place / across - 1, place % across - 1);
        m_cells.insert(place, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = m_cells.constBegin(); it != m_cells.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child) {
                return it.key();
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint inView = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex place = view()->indexAt(inView);
        return place.isValid() ? cellAt(place.row(), place.column()) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
            return nullptr;
        }
        return child((row + 1) * (columnCount() + 1) + column + 1);
    }
    int selectedCellCount() const override { return int(selected().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& place : selected()) {
            cells.append(cellAt(place.row(), place.column()));
        }
        return cells;
    }
    QString columnDescription(int column) const override {
        return model() != nullptr ? model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override {
        return model() != nullptr ? model()->headerData(row, Qt::Vertical).toString() : QString();
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return model() != nullptr ? model()->columnCount() : 0; }
    int rowCount() const override { return model() != nullptr ? model()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // A day's cell reads its day when asked; only a change of the table's
        // shape moves the places.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) {
            forgetCells();
        }
    }

private:
    QTableView* view() const { return static_cast<QTableView*>(object()); }
    QAbstractItemModel* model() const { return view()->model(); }
    QModelIndexList selected() const {
        return view()->selectionModel() != nullptr ? view()->selectionModel()->selectedIndexes() : QModelIndexList{};
    }
    void forgetCells() {
        for (const QAccessible::Id id : std::as_const(m_cells)) {
            QAccessible::deleteAccessibleInterface(id);
        }
        m_cells.clear();
    }

    mutable QHash<int, QAccessible::Id> m_cells;
};

/// The accessible table of a calendar's days (the toolkit's view named
/// "QCalendarView" inside a calendar); none for any other object.
QAccessibleInterface* dayTableFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QCalendarView")) {
        return nullptr;
    }
    auto* view = qobject_cast<QTableView*>(object);
    if (view == nullptr || qobject_cast<QCalendarWidget*>(view->parentWidget()) == nullptr) {
        return nullptr;
    }
    return new DayTable(view);
}

} // namespace calendar_setup

void setUpCalendar(QCalendarWidget* calendar) {
    auto* editor = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    if (editor == nullptr ||
        editor->findChild<QObject*>(QStringLiteral("yearEditorAnswer"), Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    new calendar_setup::YearEditorAnswer(editor);
}

void installCalendarAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(calendar_setup::dayTableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
