// The lenient readers every record uses and the ordered JSON writer of the
// request bodies.

#include "app/core/backend/json_reader.hpp"
#include "app/core/backend/json_writer.hpp"

#include <QJsonDocument>
#include <QTest>

Q_DECLARE_METATYPE(QJsonValue)

class JsonTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs readDouble() once for each row here, pairing the two by the "_data" suffix. The
    // zeros are the reader's default fallback, so the "boolean" row shows that true does not turn
    // into 1.
    void readDouble_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("number");
        QTest::newRow("number") << QJsonValue(2.5) << 2.5;
        QTest::newRow("text") << QJsonValue("1500.25") << 1500.25;
        QTest::newRow("text with spaces") << QJsonValue(" 7 ") << 7.0;
        QTest::newRow("exponent") << QJsonValue("1e3") << 1000.0;
        // The whole text has to parse with a point as the decimal sign, so "2,5" gives 0 and not 2
        // or 2.5.
        QTest::newRow("decimal comma") << QJsonValue("2,5") << 0.0;
        QTest::newRow("words") << QJsonValue("abc") << 0.0;
        QTest::newRow("empty text") << QJsonValue("") << 0.0;
        QTest::newRow("boolean") << QJsonValue(true) << 0.0;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0.0;
        // Undefined is what QJsonObject gives for a key it does not have, while Null is a key
        // present with null; both must end in the fallback.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0.0;
    }

    void readDouble() {
        QFETCH(QJsonValue, value);
        QFETCH(double, number);
        QCOMPARE(api::readDouble(value), number);
    }

    void readInt_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("number");
        QTest::newRow("integer") << QJsonValue(12) << 12;
        QTest::newRow("twelve point zero") << QJsonValue(12.0) << 12;
        QTest::newRow("fraction cut") << QJsonValue(3.9) << 3;
        // Cutting goes toward zero: -3.9 gives -3, where rounding down would give -4.
        QTest::newRow("negative fraction toward zero") << QJsonValue(-3.9) << -3;
        QTest::newRow("whole number text") << QJsonValue("12") << 12;
        // The text "12.0" gives 0 although the number 12.0 gives 12, because a text must itself be
        // a whole number.
        QTest::newRow("decimal text") << QJsonValue("12.0") << 0;
        QTest::newRow("words") << QJsonValue("twelve") << 0;
        // 1e20 does not fit an int, and a plain cast of it would be undefined behaviour in C++;
        // the reader must stop at the largest int.
        QTest::newRow("huge") << QJsonValue(1e20) << std::numeric_limits<int>::max();
    }

    void readInt() {
        QFETCH(QJsonValue, value);
        QFETCH(int, number);
        QCOMPARE(api::readInt(value), number);
        // Does not depend on the row: an unreadable text gives the caller's fallback, here 80, and
        // not 0.
        QCOMPARE(api::readInt(QJsonValue("x"), 80), 80);
    }

    // An invalid QDateTime() in the second column means that no date is expected; readDate()
    // matches it against an empty optional.
    void readDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("utc") << "2025-03-05T10:20:30Z" << QDateTime(QDate(2025, 3, 5), QTime(10, 20, 30), Qt::UTC);
        // Digits past the milliseconds are dropped: .123456789 is read as 123 ms.
        QTest::newRow("nanoseconds") << "2025-03-05T10:20:30.123456789Z" << QDateTime(QDate(2025, 3, 5), QTime(10, 20, 30, 123), Qt::UTC);
        QTest::newRow("offset") << "2025-03-05T10:20:30+03:00" << QDateTime(QDate(2025, 3, 5), QTime(7, 20, 30), Qt::UTC);
        // The offset may come without a colon, and applying it can change the day: 22:00 at -0500
        // is 03:00 UTC on the 6th.
        QTest::newRow("negative offset") << "2025-03-05T22:00:00-0500" << QDateTime(QDate(2025, 3, 6), QTime(3, 0), Qt::UTC);
        // The fraction is part of a second, so .5 means 500 ms and not 5 ms.
        QTest::newRow("no zone is local") << "2025-03-05T10:20:30.5" << QDateTime(QDate(2025, 3, 5), QTime(10, 20, 30, 500), Qt::LocalTime);
        QTest::newRow("space separator") << "2025-03-05 10:20" << QDateTime(QDate(2025, 3, 5), QTime(10, 20), Qt::LocalTime);
        QTest::newRow("date only") << "2025-03-05" << QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::LocalTime);
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("words") << "next week" << QDateTime();
        // A day that does not exist gives no date; it is not rolled over into March.
        QTest::newRow("impossible day") << "2025-02-30" << QDateTime();
        QTest::newRow("impossible hour") << "2025-02-03T25:00:00Z" << QDateTime();
    }

    void readDate() {
        QFETCH(QString, text);
        QFETCH(QDateTime, time);
        const std::optional<QDateTime> read = api::readDate(QJsonValue(text));
        QCOMPARE(read.has_value(), time.isValid());
        if (read) {
            QCOMPARE(*read, time);
            // QDateTime's == compares instants only, so a UTC result and a local one for the same
            // moment would pass the line above. The time spec needs its own check.
            QCOMPARE(read->timeSpec(), time.timeSpec());
        }
        // A number is refused even when its digits look like a date, since only texts are parsed.
        QVERIFY(!api::readDate(QJsonValue(20250305)));
    }

    void strictTextsAndLists() {
        // "l" mixes a number, a text and an object, so texts() and objects() each have one entry
        // to keep and two to skip. "o" is present but is no list, which is the case where the two
        // list rules differ.
        const api::JsonReader r(QJsonDocument::fromJson(R"({"a":"x","n":null,"b":true,"l":[1,"y",{}],"o":{}})").object());
        QCOMPARE(r.text("a"), QStringLiteral("x"));
        QCOMPARE(r.text("n", QStringLiteral("dflt")), QStringLiteral("dflt"));
        QCOMPARE(r.text("missing", QStringLiteral("dflt")), QStringLiteral("dflt"));
        QCOMPARE(r.texts("l"), QStringList{"y"});
        QCOMPARE(r.texts("missing", api::ListRule::Strict, {"d"}), QStringList{"d"});
        QCOMPARE(r.texts("o", api::ListRule::Lenient), QStringList());
        QCOMPARE(r.objects("l").size(), 1);
        // isTrue() answers false for the text "x", while flag() throws on the same key below.
        QVERIFY(!r.isTrue("a"));
        QVERIFY(r.isTrue("b"));
        QVERIFY_THROWS_EXCEPTION(ApiFormatError, r.text("b"));
        QVERIFY_THROWS_EXCEPTION(ApiFormatError, r.flag("a"));
        QVERIFY_THROWS_EXCEPTION(ApiFormatError, r.texts("o"));
        QVERIFY_THROWS_EXCEPTION(ApiFormatError, r.objects("a"));
    }

    void writerKeepsOrderAndEscapes() {
        JsonOut body = JsonOut::object();
        // The keys go in out of alphabetical order, so a writer that sorted them would fail the
        // comparison below.
        body.put("z", 1);
        body.put("a", QStringLiteral("quote \" slash \\ line\n tab\t bell\x07 é"));
        body.put("m", 0.1);
        body.put("n", nullptr);
        body.put("t", true);
        // Too large for a 32-bit integer, yet expected as plain digits without an exponent.
        body.put("big", 12345678901.0);
        body.put("list", JsonOut::texts({"x", "y"}));
        const QByteArray json = body.toJson();
        QCOMPARE(json, QByteArray("{\"z\":1,\"a\":\"quote \\\" slash \\\\ line\\n tab\\t bell\\u0007 \xc3\xa9\",\"m\":0.1,"
                                  "\"n\":null,\"t\":true,\"big\":12345678901,\"list\":[\"x\",\"y\"]}"));
        QVERIFY(QJsonDocument::fromJson(json).isObject());
        QCOMPARE(body.keys(), QStringList({"z", "a", "m", "n", "t", "big", "list"}));
    }

    void dateWriters() {
        // The expected local values hold where local time is three hours ahead of UTC on these
        // dates: 22:30 UTC is then 01:30 on 5 March, and 03:00 local at the end of this test is
        // midnight UTC.
        const QDateTime lateUtc(QDate(2025, 3, 4), QTime(22, 30), Qt::UTC);
        QCOMPARE(api::apiDate(lateUtc), QStringLiteral("2025-03-04"));
        QCOMPARE(api::localDateText(lateUtc, true), QStringLiteral("2025-03-05"));
        QCOMPARE(api::localDateText(QDateTime(QDate(5, 1, 2), QTime(12, 0)), true), QStringLiteral("0005-01-02"));
        QCOMPARE(api::localDateText(QDateTime(QDate(5, 1, 2), QTime(12, 0)), false), QStringLiteral("5-01-02"));
        QCOMPARE(api::apiDate(QDateTime()), QString());
        QCOMPARE(api::utcTimestamp(QDateTime(QDate(2025, 3, 5), QTime(3, 0, 0, 7), Qt::LocalTime)),
                 QStringLiteral("2025-03-05T00:00:00.007Z"));
    }
};

// Gives the test a QCoreApplication without a GUI, so it needs no display. The .moc include after
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(JsonTest)
#include "json_test.moc"
