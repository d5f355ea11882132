#pragma once

// A record form's date field on a page of its own, its picker opened as a
// user opens it: for tests of the picker's calendar.

#include "app/shared/widgets/form_inputs.hpp"

#include <QCalendarWidget>
#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QWidget>

/// A "Customer Since" field holding 12 March 2025 on a 400 x 80 page.
struct DateFieldPicker {
    QWidget page;
    ui::DateField* field = new ui::DateField(QStringLiteral("Customer Since"), &page);
    QPointer<QDialog> picker;
    QCalendarWidget* calendar = nullptr;

    /// Shows the page and opens the field's picker, `picker` and its
    /// `calendar` then set; a failed step fails the test
    /// (QTest::currentTestFailed()).
    void open() {
        field->setDate(QDate(2025, 3, 12));
        page.resize(400, 80);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        field->openPicker();
        picker = field->picker();
        QVERIFY(picker);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        calendar = picker->findChild<QCalendarWidget*>();
        QVERIFY(calendar);
    }
};
