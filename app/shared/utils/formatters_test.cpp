// The currency code's normalisation and change notices, the dashboard's short
// money texts and the ordinal date texts.

#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/date_formatter.hpp"

#include <QSignalSpy>
#include <QTest>

// The active currency code is shared by the whole process and outlives a slot. The slots run in
// the order they are declared, the first expects UGX at the start, and the compact rows expect UGX
// too, so a slot that changes the code sets it back at its end.
class FormattersTest : public QObject {
    Q_OBJECT

private slots:
    void setCurrencyNormalisesAndNotifiesOnlyOnChange() {
        QCOMPARE(CurrencyFormatter::activeCurrencyCode(), QStringLiteral("UGX"));
        QSignalSpy spy(CurrencyFormatter::notifier(), &CurrencyNotifier::valueChanged);

        // Blanks around the code are cut and the rest is put in upper case before it is stored and
        // announced.
        CurrencyFormatter::setCurrency(QStringLiteral("  kes "));
        QCOMPARE(CurrencyFormatter::activeCurrencyCode(), QStringLiteral("KES"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("KES"));

        // None of these three calls may send a notice: a blank code is ignored, and "KES" and
        // "kes" both come out as the code already held.
        CurrencyFormatter::setCurrency(QStringLiteral("   "));
        CurrencyFormatter::setCurrency(QStringLiteral("KES"));
        CurrencyFormatter::setCurrency(QStringLiteral("kes"));
        QCOMPARE(CurrencyFormatter::activeCurrencyCode(), QStringLiteral("KES"));
        QCOMPARE(spy.count(), 1);

        CurrencyFormatter::setCurrency(QStringLiteral("UGX"));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(CurrencyFormatter::notifier()->value(), QStringLiteral("UGX"));
    }

    // Qt Test pairs this table with compact() by the _data suffix and runs that slot once per row.
    void compact_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("millions") << "" << 1234567.0 << "UGX 1.2M";
        // The sign shown comes from the prefix, as the amount gives only its size: "-" with -1500
        // gives "-UGX 1.5K", with one minus.
        QTest::newRow("negative thousands") << "-" << -1500.0 << "-UGX 1.5K";
        QTest::newRow("below a thousand") << "" << 999.0 << "UGX 999";
        QTest::newRow("threshold before rounding") << "" << 999999.0 << "UGX 1000.0K";
        QTest::newRow("zero") << "" << 0.0 << "UGX 0";
        QTest::newRow("negative billions") << "-" << -2500000000.0 << "-UGX 2.5B";
        // The unit is chosen before rounding, so 999.5 stays below the K step and rounds to 1000
        // without a letter.
        QTest::newRow("half rounds up to a whole") << "" << 999.5 << "UGX 1000";
        QTest::newRow("exact thousand") << "" << 1000.0 << "UGX 1.0K";
        QTest::newRow("fraction below a thousand") << "" << 12.4 << "UGX 12";
    }

    void compact() {
        QFETCH(QString, prefix);
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(CurrencyFormatter::compact(prefix, amount), text);
    }

    void compactUsesTheActiveCode() {
        CurrencyFormatter::setCurrency(QStringLiteral("usd"));
        QCOMPARE(CurrencyFormatter::compact(QString(), 2500), QStringLiteral("USD 2.5K"));
        CurrencyFormatter::setCurrency(QStringLiteral("UGX"));
    }

    void formatWithOrdinal_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("1st") << QDate(2025, 1, 1) << "1st Jan, 2025";
        QTest::newRow("2nd") << QDate(2025, 2, 2) << "2nd Feb, 2025";
        QTest::newRow("3rd") << QDate(2025, 3, 3) << "3rd Mar, 2025";
        QTest::newRow("4th") << QDate(2025, 4, 4) << "4th Apr, 2025";
        // 11, 12 and 13 take "th" although they end in 1, 2 and 3; from 21 on the last digit
        // decides again.
        QTest::newRow("11th") << QDate(2025, 5, 11) << "11th May, 2025";
        QTest::newRow("12th") << QDate(2025, 6, 12) << "12th Jun, 2025";
        QTest::newRow("13th") << QDate(2025, 7, 13) << "13th Jul, 2025";
        QTest::newRow("21st") << QDate(2025, 8, 21) << "21st Aug, 2025";
        QTest::newRow("22nd") << QDate(2025, 9, 22) << "22nd Sep, 2025";
        QTest::newRow("23rd") << QDate(2025, 10, 23) << "23rd Oct, 2025";
        QTest::newRow("31st") << QDate(2025, 12, 31) << "31st Dec, 2025";
    }

    void formatWithOrdinal() {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(DateFormatter::formatWithOrdinal(date), text);
    }

    void formatWithOrdinalKeepsTheHeldCalendarDay() {
        // 23:30 UTC is already the next day in Kampala; the held day is used.
        const QDateTime utc(QDate(2025, 8, 13), QTime(23, 30), Qt::UTC);
        // Kampala is three hours ahead of UTC, so a conversion to local time there would give the
        // 14th.
        QCOMPARE(DateFormatter::formatWithOrdinal(utc), QStringLiteral("13th Aug, 2025"));
    }
};

QTEST_GUILESS_MAIN(FormattersTest)
#include "formatters_test.moc"
