/*
 * Fills a business with stock, sales, expenses, customers, suppliers and employees, and returns
 * the totals a test can compare with the screen. The item ids come first, because each sale refers
 * to one. The drafts for sales and stock items carry no date, so the rows that belong to the past
 * are moved afterwards by SQL, while expenses take their date in the draft. The returned revenues
 * are worked out here and not read back, so a change to this month's sales has to be made in
 * thisMonthRevenue too.
 */
#include "app/settings/ui/testing/shop_seed.hpp"

#include "app/customers/api/customer_api_client.hpp"
#include "app/employee/api/employee_api_client.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/pos/api/pos_api_client.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/suppliers/api/supplier_api_client.hpp"
#include "app/tests/support/run.hpp"

#include <stdexcept>

namespace {

// Creates one stock item and returns its id. The cost is set at 60 % of the price, so cement sold
// at 38'000 costs 22'800. The 150 in stock cover the sales made below: cement, the most sold,
// comes to 12 + 20 + 30 + 18 = 80.
QString item(const RealBackend::Owner& o, const QString& name, const QString& category, double price) {
    StockItemDraft draft;
    draft.name = name;
    draft.category = category;
    draft.costPrice = price * 0.6;
    draft.sellingPrice = price;
    draft.quantity = 150;
    draft.lowStockThreshold = 5;
    return run(StockApiClient().createItem(o.token, o.businessId, draft)).id;
}

// Makes a sale with a single line and returns its id, which the caller needs to move the sale in
// time. An empty `method` means an unpaid sale: no payment line and nothing paid, though its full
// price still counts in the revenue totals below.
QString sale(const RealBackend::Owner& o, const QString& itemId, const QString& name, double qty, double price,
             const QString& customer, const QString& method) {
    PosSaleDraft draft;
    draft.customerName = customer;
    draft.amountPaid = qty * price;
    draft.items.append({itemId, name, qty, price, {}});
    if (!method.isEmpty()) {
        PosSalePaymentDraft payment;
        payment.method = method;
        payment.amount = qty * price;
        draft.payments.append(payment);
    } else {
        draft.amountPaid = 0;
    }
    return run(PosApiClient().createSale(o.token, o.businessId, draft)).id;
}

} // namespace

SeededShop seedShop(RealBackend& backend, const QString& email, const QString& businessName) {
    SeededShop shop;
    shop.owner = backend.createMember(email, businessName);
    const RealBackend::Owner& o = shop.owner;
    const QString cement = item(o, QStringLiteral("Cement 50kg"), QStringLiteral("Building"), 38'000);
    const QString paint = item(o, QStringLiteral("Wall Paint 20L"), QStringLiteral("Paint"), 145'000);
    const QString nails = item(o, QStringLiteral("Roofing Nails 1kg"), QStringLiteral("Hardware"), 9'500);
    const QString hammer = item(o, QStringLiteral("Claw Hammer"), QStringLiteral("Hardware"), 27'000);

    // This month.
    sale(o, cement, QStringLiteral("Cement 50kg"), 12, 38'000, QStringLiteral("Okello Builders"), QStringLiteral("Cash"));
    sale(o, paint, QStringLiteral("Wall Paint 20L"), 3, 145'000, QStringLiteral("Nansubuga Interiors"), QStringLiteral("Mobile Money"));
    sale(o, nails, QStringLiteral("Roofing Nails 1kg"), 2.5, 9'500, QStringLiteral("Walk-in"), QString());
    sale(o, hammer, QStringLiteral("Claw Hammer"), 2, 27'000, QStringLiteral("Walk-in"), QStringLiteral("Card"));
    // 456'000 + 435'000 + 23'750 + 54'000 = 968'750, the unpaid nails included.
    shop.thisMonthRevenue = 12 * 38'000 + 3 * 145'000 + 2.5 * 9'500 + 2 * 27'000;

    // Earlier months: made now, then moved back.
    const QDate today = QDate::currentDate();
    // The table points at the id strings above, which live until the function returns. Month 1 has
    // two sales, so lastMonthRevenue adds up to 760'000 + 290'000 = 1'050'000. Month 3 must keep
    // just one, because pastDayRevenue is assigned and not summed.
    const struct {
        int monthsBack;
        const QString* itemId;
        const char* name;
        double qty;
        double price;
    } past[] = {{1, &cement, "Cement 50kg", 20, 38'000}, {1, &paint, "Wall Paint 20L", 2, 145'000},
                {2, &paint, "Wall Paint 20L", 5, 145'000}, {3, &cement, "Cement 50kg", 30, 38'000},
                {4, &nails, "Roofing Nails 1kg", 40, 9'500}, {5, &cement, "Cement 50kg", 18, 38'000}};
    for (const auto& p : past) {
        const QString id = sale(o, *p.itemId, QString::fromUtf8(p.name), p.qty, p.price, QStringLiteral("Okello Builders"),
                                QStringLiteral("Cash"));
        // Counting from the first of the month keeps addMonths from shortening the day, as it
        // would from the 31st to a 30-day month. Adding 9 days gives the 10th.
        const QDate day = QDate(today.year(), today.month(), 1).addMonths(-p.monthsBack).addDays(9);
        QString error;
        // Noon at +03 is 09:00 UTC, so the sale keeps its calendar day in time zones from UTC-9 to
        // UTC+14.
        backend.sql(QStringLiteral("UPDATE sales SET created_at = '%1 12:00:00+03' WHERE id = '%2'").arg(day.toString(Qt::ISODate), id),
                    &error);
        // sql() reports a failure through the string. Unnoticed, it would leave the sale in the
        // current month and make thisMonthRevenue wrong.
        if (!error.isEmpty()) {
            throw std::runtime_error(error.toStdString());
        }
        if (p.monthsBack == 1) {
            shop.lastMonthRevenue += p.qty * p.price;
        }
        if (p.monthsBack == 3) {
            shop.pastDay = day;
            shop.pastDayRevenue = p.qty * p.price;
        }
    }

    // The opening stock was bought half a year ago.
    {
        QString error;
        // Touches just this business's rows whose source is stock. They land on the 3rd of the
        // month six months back, ahead of the oldest sale, which is five months back.
        backend.sql(QStringLiteral("UPDATE finance_transactions SET transaction_date = '%1' WHERE business_id = '%2' AND source = 'stock'")
                        .arg(QDate(today.year(), today.month(), 1).addMonths(-6).addDays(2).toString(Qt::ISODate), o.businessId),
                    &error);
        if (!error.isEmpty()) {
            throw std::runtime_error(error.toStdString());
        }
    }

    // Expenses, one a month.
    for (int back = 0; back < 6; ++back) {
        FinanceTransactionDraft expense;
        expense.type = QStringLiteral("Expense");
        // Even steps are rent, odd ones transport. The amount grows with age, from 250'000 for
        // this month to 450'000 five months back.
        expense.category = back % 2 == 0 ? QStringLiteral("Rent") : QStringLiteral("Transport");
        expense.account = QStringLiteral("Cash");
        expense.description = QStringLiteral("Monthly costs");
        expense.amount = 250'000 + back * 40'000;
        expense.status = QStringLiteral("Cleared");
        expense.transactionDate = QDateTime(QDate(today.year(), today.month(), 1).addMonths(-back).addDays(4), QTime(0, 0));
        run(FinanceApiClient().createTransaction(o.token, o.businessId, expense));
    }

    // std::pair{...} turns the string literals into const char*, so the entries share one type and
    // can form the list that the loop runs over.
    for (const auto& [name, source] : {std::pair{"Okello Builders", "Referral"}, std::pair{"Nansubuga Interiors", "Walk-in"},
                                       std::pair{"Mukasa Estates", "Referral"}}) {
        CustomerDraft customer;
        customer.name = QString::fromUtf8(name);
        customer.phone = QStringLiteral("+256700000001");
        customer.source = QString::fromUtf8(source);
        customer.customerType = QStringLiteral("Business");
        customer.status = QStringLiteral("Active");
        customer.customerSince = QDateTime::currentDateTime();
        run(CustomerApiClient().createCustomer(o.token, o.businessId, customer));
    }
    for (const auto& [name, balance] : {std::pair{"Tororo Cement Ltd", 1'800'000.0}, std::pair{"Crown Paints", 650'000.0}}) {
        SupplierDraft supplier;
        supplier.name = QString::fromUtf8(name);
        supplier.phone = QStringLiteral("+256700000002");
        supplier.category = QStringLiteral("Wholesale");
        supplier.openingBalance = balance;
        supplier.status = QStringLiteral("Active");
        supplier.supplierSince = QDateTime::currentDateTime();
        run(SupplierApiClient().createSupplier(o.token, o.businessId, supplier));
    }
    for (const auto& [name, department] : {std::pair{"Sarah Namutebi", "Sales"}, std::pair{"John Kato", "Stores"},
                                           std::pair{"Grace Achieng", "Sales"}}) {
        EmployeeDraft employee;
        employee.fullName = QString::fromUtf8(name);
        employee.phone = QStringLiteral("+256700000003");
        employee.role = QStringLiteral("Staff");
        employee.department = QString::fromUtf8(department);
        employee.salary = 900'000;
        employee.status = QStringLiteral("Active");
        run(EmployeeApiClient().createEmployee(o.token, o.businessId, employee));
    }
    return shop;
}
