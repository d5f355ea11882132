// Guarantees that every month calendar, made anywhere in the app, answers a
// year typed out of its range in the year editor with the nearest year in
// range, shown on the month bar (after Enter or a click away, with the digits
// kept while they are typed), never by going back silently; and that the
// days it will not take are reported to assistive tools as not enabled, the
// days it offers as enabled, each under its own text and in its own place,
// and only a day offered can be chosen through them.

#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/tests/support/date_field_picker.hpp"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

/// Types `digits` into the year editor of `calendar` as a user does: a click
/// on the month bar's year, every digit over the year shown. The editor's
/// text once typed is given back.
QString typeYear(QCalendarWidget* calendar, const QString& digits) {
    auto* year = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
    auto* editor = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    if (year == nullptr || editor == nullptr) {
        return QStringLiteral("no year editor");
    }
    QTest::mouseClick(year, Qt::LeftButton);
    if (!QTest::qWaitFor([editor] { return editor->isVisible() && editor->hasFocus(); })) {
        return QStringLiteral("the year editor did not open");
    }
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, digits);
    return editor->findChild<QLineEdit*>()->text();
}

/// Gives the year typed as `how` says: Enter, or a click on the days.
void giveYear(QCalendarWidget* calendar, const QString& how) {
    auto* editor = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    if (how == QLatin1String("enter")) {
        QTest::keyClick(editor, Qt::Key_Return);
    } else {
        auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    }
}

QString yearOnTheBar(QCalendarWidget* calendar) {
    return calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"))->text();
}

} // namespace

class CalendarSetupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The controller sets up every calendar as it is polished.
        ThemeController::instance()->setMode(ThemeMode::light, false);
    }

    void aYearOutOfRangeTurnsToTheNearestYear_data() {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("year");
        // A payment's range (1 January 2020 to tomorrow) and the record
        // forms' (1 January 2000 to 1 January 2100), shown at June 2023.
        const QDate payFirst(2020, 1, 1);
        const QDate payLast(2026, 12, 26);
        const QDate formFirst(2000, 1, 1);
        const QDate formLast(2100, 1, 1);
        QTest::newRow("2019, Enter") << payFirst << payLast << "2019" << "enter" << 2020;
        QTest::newRow("2030, Enter") << payFirst << payLast << "2030" << "enter" << 2026;
        QTest::newRow("203, Enter") << payFirst << payLast << "203" << "enter" << 2020;
        QTest::newRow("2019, click away") << payFirst << payLast << "2019" << "click" << 2020;
        QTest::newRow("2030, click away") << payFirst << payLast << "2030" << "click" << 2026;
        QTest::newRow("in range, Enter") << payFirst << payLast << "2024" << "enter" << 2024;
        QTest::newRow("1999, Enter") << formFirst << formLast << "1999" << "enter" << 2000;
        QTest::newRow("2101, Enter") << formFirst << formLast << "2101" << "enter" << 2100;
        QTest::newRow("2101, click away") << formFirst << formLast << "2101" << "click" << 2100;
        QTest::newRow("9999, Enter") << formFirst << formLast << "9999" << "enter" << 2100;
    }

    void aYearOutOfRangeTurnsToTheNearestYear() {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(int, year);
        QCalendarWidget calendar;
        calendar.setDateRange(first, last);
        calendar.setCurrentPage(2023, 6);
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        // Every digit is taken while typed, the year after the last included.
        QCOMPARE(typeYear(&calendar, typed), typed);
        giveYear(&calendar, how);
        QTRY_VERIFY(!calendar.findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"))->isVisible());
        QCOMPARE(calendar.yearShown(), year);
        QCOMPARE(yearOnTheBar(&calendar), QString::number(year));
        // The month stays, within the range.
        QCOMPARE(calendar.monthShown(), std::clamp(QDate(year, 6, 1), QDate(first.year(), first.month(), 1), last).month());
    }

    void escapeStillKeepsTheYearShown() {
        QCalendarWidget calendar;
        calendar.setDateRange(QDate(2020, 1, 1), QDate(2026, 12, 26));
        calendar.setCurrentPage(2023, 6);
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        QCOMPARE(typeYear(&calendar, QStringLiteral("2030")), QStringLiteral("2030"));
        QTest::keyClick(calendar.findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit")), Qt::Key_Escape);
        QTRY_VERIFY(!calendar.findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"))->isVisible());
        QCOMPARE(calendar.yearShown(), 2023);
        QCOMPARE(yearOnTheBar(&calendar), QStringLiteral("2023"));
    }

    void aDateFieldsPickerAnswersTheYearToo() {
        // A record form's date picker: 1999 turns it to 2000, and it stays open.
        DateFieldPicker shown;
        shown.open();
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(typeYear(shown.calendar, QStringLiteral("1999")), QStringLiteral("1999"));
        giveYear(shown.calendar, QStringLiteral("enter"));
        QVERIFY(shown.picker && shown.picker->isVisible());
        QCOMPARE(shown.calendar->yearShown(), 2000);
        QCOMPARE(yearOnTheBar(shown.calendar), QStringLiteral("2000"));
        QCOMPARE(shown.field->date(), QDate(2025, 3, 12));
        shown.picker->reject();
        QTRY_VERIFY(shown.picker.isNull());
    }

    void daysItWillNotTakeAreReportedNotEnabled() {
        // March 2025, offering the 5th to the 20th: the days before and
        // after, of March and of the months around, are not enabled.
        QCalendarWidget calendar;
        calendar.setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar.setDateRange(QDate(2025, 3, 5), QDate(2025, 3, 20));
        calendar.setSelectedDate(QDate(2025, 3, 12));
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        auto* days = calendar.findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(days);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(days);
        QVERIFY(table && table->tableInterface());
        const QAbstractItemModel* model = days->model();
        QCOMPARE(table->tableInterface()->rowCount(), model->rowCount());
        QCOMPARE(table->tableInterface()->columnCount(), model->columnCount());
        int offered = 0;
        int refused = 0;
        for (int row = 1; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const int day = model->index(row, column).data().toInt();
                // Rows 1 and 6 hold the days of February and April around March.
                const bool ofMarch = !(row <= 1 && day > 20) && !(row >= 5 && day < 15);
                const bool takes = ofMarch && day >= 5 && day <= 20;
                QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column);
                QVERIFY(cell);
                const QString where = QStringLiteral("day %1 at %2, %3").arg(day).arg(row).arg(column);
                QCOMPARE(cell->text(QAccessible::Name), QString::number(day));
                QVERIFY2(cell->state().disabled == !takes,
                         qPrintable(where + (takes ? QStringLiteral(" is reported not enabled")
                                                   : QStringLiteral(" is reported enabled"))));
                QCOMPARE(cell->role(), QAccessible::Cell);
                QCOMPARE(table->child(table->indexOfChild(cell)), cell);
                // The view names the day it announces (focus, selection) by
                // its place among the table's children, the hidden
                // headings' row and column first.
                QCOMPARE(table->child((row + 1) * (model->columnCount() + 1) + column + 1), cell);
                const QPoint middle = cell->rect().center();
                QCOMPARE(table->childAt(middle.x(), middle.y()), cell);
                QCOMPARE(cell->rect(), QRect(days->viewport()->mapToGlobal(days->visualRect(model->index(row, column)).topLeft()),
                                             days->visualRect(model->index(row, column)).size()));
                (takes ? offered : refused) += 1;
            }
        }
        QCOMPARE(offered, 16);
        QCOMPARE(refused, 6 * 7 - 16);
        // The headings of the days' columns are cells that can be used.
        QCOMPARE(table->tableInterface()->cellAt(0, 0)->state().disabled, false);

        // A day offered is pressed through its action as a click presses it
        // (the calendar says it was clicked); a day refused offers none.
        QSignalSpy clicked(&calendar, &QCalendarWidget::clicked);
        const auto cellOf = [&](int day) -> QAccessibleInterface* {
            for (int row = 2; row < 5; ++row) {
                for (int column = 0; column < model->columnCount(); ++column) {
                    if (model->index(row, column).data().toInt() == day) {
                        return table->tableInterface()->cellAt(row, column);
                    }
                }
            }
            return nullptr;
        };
        QVERIFY(cellOf(4) && cellOf(14));
        QVERIFY(cellOf(4)->actionInterface()->actionNames().isEmpty());
        cellOf(14)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(calendar.selectedDate(), QDate(2025, 3, 14));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toDate(), QDate(2025, 3, 14));
        QVERIFY(cellOf(14)->state().selected);
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    CalendarSetupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "calendar_setup_test.moc"
