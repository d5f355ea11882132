// The rules of the dashboard and settings screens that need no back end, as
// tables: period labels and requests, the range picker's taps and grid, the
// dashboard's number, money and trend texts, share rounding and chart scale;
// the profile's percent, initials and validators, logo shrinking, the PIN
// rule, notification rules, template checks, the printer selector's
// addresses, paper width, logo data and API key texts. Then the settings
// page's layout and sections without a session.

#include "app/core/backend/api_errors.hpp"
#include "app/dashboard/ui/dashboard_chart.hpp"
#include "app/dashboard/ui/dashboard_page.hpp"
#include "app/dashboard/ui/dashboard_panels.hpp"
#include "app/dashboard/ui/dashboard_texts.hpp"
#include "app/dashboard/ui/date_range_picker.hpp"
#include "app/settings/ui/api_keys_section.hpp"
#include "app/settings/ui/location_pin_dialogs.hpp"
#include "app/settings/ui/notifications_section.hpp"
#include "app/settings/ui/pos_templates_section.hpp"
#include "app/settings/ui/printer_selector.hpp"
#include "app/settings/ui/receipt_settings_section.hpp"
#include "app/settings/ui/settings_page.hpp"
#include "app/settings/ui/settings_rules.hpp"
#include "app/settings/ui/settings_widgets.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/theme_change_shot.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace settings_ui;

// Qt Test runs the private slots in the order of their declaration, on one object for the whole
// run. A failed check returns from its slot, so later rows of that table are not reached, while
// the next slot still runs. The slots share the process-wide fonts, currency, clipboard and theme,
// so a slot that changes the theme has to put it back.
class ScreensRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name, once, before the others. The money texts below expect
    // UGX, and the tests of cut and wrapped texts depend on the widths of the loaded fonts.
    void initTestCase() {
        AppFonts::load();
        CurrencyFormatter::setCurrency(QStringLiteral("UGX"));
    }

    // A choice gives two things: the label shown to the user and the request sent for the figures.
    // Both are checked from the same PeriodChoice, so they cannot drift apart unnoticed.
    void periodLabelsAndRequests() {
        using namespace dashboard;
        // The dates come in the order day, range start, range end; those left out stay empty, as
        // before the user has picked them.
        const auto choice = [](const QString& filter, std::optional<QDate> day = {}, std::optional<QDate> from = {},
                               std::optional<QDate> to = {}) {
            PeriodChoice c;
            c.filter = filter;
            c.specificDate = day;
            c.rangeStart = from;
            c.rangeEnd = to;
            return c;
        };
        // Both ends lie in 2025, so the label names the year once, after the end date.
        const PeriodChoice range = choice(kDateRange, std::nullopt, QDate(2025, 1, 5), QDate(2025, 2, 12));
        QCOMPARE(range.label(), QStringLiteral("5 Jan \u2013 12 Feb 2025"));
        QCOMPARE(range.request().period, QStringLiteral("date_range"));
        QCOMPARE(range.request().start->date(), QDate(2025, 1, 5));
        QCOMPARE(range.request().end->date(), QDate(2025, 2, 12));
        const PeriodChoice day = choice(kSpecificDate, QDate(2025, 1, 5));
        QCOMPARE(day.label(), QStringLiteral("5 Jan 2025"));
        QCOMPARE(day.request().period, QStringLiteral("specific_date"));
        // A single day travels without an end date; the period name tells it from a range.
        QVERIFY(!day.request().end);
        // Choices without dates fall back to the filter's own text as their label. The last row
        // has a filter that is not among the known ones: it keeps its text, but the request asks
        // for this_month.
        const struct {
            PeriodChoice choice;
            QString label;
            QString period;
        } rows[] = {
            {choice(kThisMonth), "This Month", "this_month"},
            {choice(kLastMonth), "Last Month", "last_month"},
            {choice(kSpecificDate), "Specific Date", "specific_date"}, // no day yet: no dates sent
            {choice(kDateRange), "Date Range", "date_range"},
            {choice(QStringLiteral("Quarter")), "Quarter", "this_month"},
        };
        for (const auto& row : rows) {
            QCOMPARE(row.choice.label(), row.label);
            QCOMPARE(row.choice.request().period, row.period);
        }
        QVERIFY(!choice(kSpecificDate).request().start);
    }

    void rangePickerTapsAndGrid() {
        using namespace dashboard;
        const QDate d10(2025, 3, 10), d4(2025, 3, 4), d12(2025, 3, 12);
        // The taps go 10, 4, 12. The 4th lies before the start, so it becomes the new start and
        // the range stays open; the 12th then closes it. Had the second tap closed a range of 4 to
        // 10, the third would have started anew at 12.
        RangeSelection s;
        s.tap(d10);
        s.tap(d4);
        s.tap(d12);
        QCOMPARE(*s.start, d4);
        QCOMPARE(*s.end, d12);
        s.tap(d10); // a third tap after a complete range starts anew
        QCOMPARE(*s.start, d10);
        QVERIFY(!s.end);
        // Tapping the start day again closes the range as a single day, with start and end equal.
        s.tap(d10);
        QCOMPARE(*s.end, d10);
        // The grid's weeks begin on Monday, so the blanks are the weekday number less one: Monday
        // 1 gives 0, Sunday 7 gives 6.
        QCOMPARE(leadingBlanks(QDate(2025, 9, 1)), 0);  // a Monday
        QCOMPARE(leadingBlanks(QDate(2025, 6, 1)), 6);  // a Sunday
        // The picker opens on the month of the start it is given. A start alone is not enough to
        // apply; the button waits for an end.
        DateRangePicker picker(RangeSelection{QDate(2025, 12, 3), std::nullopt});
        QCOMPARE(picker.monthTitle(), QStringLiteral("December 2025"));
        QVERIFY(!picker.applyButton()->isEnabled());
        // Going on from December has to carry into the next year, not only wrap the month.
        picker.nextMonth();
        QCOMPARE(picker.monthTitle(), QStringLiteral("January 2026"));
        // The number is a day of the month on show, here 7 January 2026. The start of 3 December
        // is kept across the month change, so this tap completes the range.
        picker.tapDay(7);
        QVERIFY(picker.applyButton()->isEnabled());
        QCOMPARE(*picker.selection().end, QDate(2026, 1, 7));
        // January 2026 starts on a Thursday: three blanks, then the 1.
        QCOMPARE(picker.cells().indexOf(nullptr, 0), 0);
        // Blanks are null entries in the same list, so day d sits at index blanks + d - 1: with
        // three blanks, the 1 is at 3 + 1 - 1 = 3.
        QCOMPARE(picker.cells()[3]->text(), QStringLiteral("1"));
    }

    void dashboardTexts() {
        using namespace dashboard;
        // The unit is chosen from the size of the amount before rounding: 999.6 is below 1000, so
        // it gets no K and rounds to a whole 1000, while 1000 itself becomes 1.0K. A minus stands
        // before the currency code, and -1500 is scaled by its absolute value.
        const struct {
            double amount;
            const char* text;
        } money[] = {{0, "UGX 0"}, {950, "UGX 950"}, {999.6, "UGX 1000"}, {1000, "UGX 1.0K"}, {-1500, "-UGX 1.5K"},
                     {2'000'000, "UGX 2.0M"}, {1'200'000'000, "UGX 1.2B"}};
        for (const auto& row : money) {
            QCOMPARE(_money(row.amount), QString::fromUtf8(row.text));
        }
        // Trends have one decimal. A rise carries a plus, and zero has no sign at all.
        QCOMPARE(_trend(12.34), QStringLiteral("+12.3%"));
        QCOMPARE(_trend(0), QStringLiteral("0.0%"));
        QCOMPARE(_trend(-4), QStringLiteral("-4.0%"));
        QCOMPARE(_number(12345), QStringLiteral("12,345"));
        QCOMPARE(_number(7), QStringLiteral("7"));
        // A share comes in as a fraction and goes out as a whole percent: 0.004 is 0.4 and rounds
        // down to 0, 0.125 is 12.5 and rounds up to 13.
        QCOMPARE(sharePercent(0.004), 0);
        QCOMPARE(sharePercent(0.125), 13);
        QCOMPARE(sharePercent(1), 100);
        // The chart's values are already in millions, so nothing is divided here. The minus
        // follows the currency code, unlike in _money.
        QCOMPARE(tooltipMillions(-0.3), QStringLiteral("UGX -0.3M"));
        QCOMPARE(tooltipMillions(0), QStringLiteral("UGX 0.0M"));
        // The scale is the highest value plus a tenth as headroom: 2 × 1.1 = 2.2. With no values,
        // or with zeros alone, it is 1.0, so that bar heights can still be divided by it.
        QCOMPARE(chartScale({}), 1.0);
        QCOMPARE(chartScale({0, 0}), 1.0);
        QCOMPARE(chartScale({2, 0.5}), 2.2);
        QCOMPARE(emptyYearSeries().size(), 12);
        // A status text is first mapped to a colour role and the role then to a colour. The odd
        // capitals of the first row show that the letter case of a status does not matter.
        QCOMPARE(roleColor(_statusRole(QStringLiteral("cOmPleted"))), QColor(0x16, 0xA3, 0x4A));
        QCOMPARE(roleColor(_statusRole(QStringLiteral("Partial"))), QColor(0xF5, 0x9E, 0x0B));
        QCOMPARE(roleColor(_statusRole(QStringLiteral("Ordered"))), QColor(0x25, 0x63, 0xEB));
        QCOMPARE(roleColor(_statusRole(QStringLiteral("Refunded"))), QColor(0xDC, 0x26, 0x26));
        QCOMPARE(roleColor(_statusRole(QStringLiteral("Draft"))), QColor(0x6B, 0x72, 0x80));
        // Segment colours repeat: the eighth segment takes the role of the first, so a long list
        // does not run out of them.
        QCOMPARE(segmentRole(7), segmentRole(0));
        // The rows sit on both sides of each limit: a width of exactly 700 or 1100 already belongs
        // to the wider layout.
        QCOMPARE(layoutFor(699), Layout::compact);
        QCOMPARE(layoutFor(700), Layout::medium);
        QCOMPARE(layoutFor(1099), Layout::medium);
        QCOMPARE(layoutFor(1100), Layout::wide);
    }

    void profileRules() {
        // At most three decimals are kept and trailing zeros are dropped: 16.6667 becomes 16.667,
        // and 0.0004 rounds to 0.000, which is written as 0.
        QCOMPARE(_formatPercent(18), QStringLiteral("18"));
        QCOMPARE(_formatPercent(7.5), QStringLiteral("7.5"));
        QCOMPARE(_formatPercent(16.6667), QStringLiteral("16.667"));
        QCOMPARE(_formatPercent(12.125), QStringLiteral("12.125"));
        QCOMPARE(_formatPercent(0.0004), QStringLiteral("0"));
        // The first letters of the first two words, in capitals; a third word is ignored. A name
        // of blanks alone has no letters and gets the fixed VK.
        QCOMPARE(_initials(QStringLiteral("  ")), QStringLiteral("VK"));
        QCOMPARE(_initials(QStringLiteral("acme")), QStringLiteral("A"));
        QCOMPARE(_initials(QStringLiteral("acme trading co")), QStringLiteral("AT"));
        // The flag decides about the empty text alone: it passes when the flag is off and is
        // refused when it is on. A text that is no number is refused even with the flag off.
        // Blanks around the number are ignored, and 100 still passes while 100.5 does not.
        const struct {
            const char* text;
            bool vat;
            const char* message; // empty: passes
        } vat[] = {{"", false, ""}, {"", true, "Enter a valid percentage"}, {"100", true, ""}, {"abc", false, "Enter a valid percentage"},
                   {"100.5", true, "Use a value from 0 to 100"}, {"-1", true, "Use a value from 0 to 100"}, {" 7.5 ", true, ""}};
        for (const auto& row : vat) {
            // A validator returns nothing when the text passes. Turning that into an empty string
            // lets one column of the table stand for both outcomes.
            QCOMPARE(_validateVatRate(QString::fromUtf8(row.text), row.vat).value_or(QString()), QString::fromUtf8(row.message));
        }
        // An empty field, which the validator accepts while the flag is off, is read as a rate of
        // 0.
        QCOMPARE(vatRateOf(QString()), 0.0);
        // The check is a loose one: shop@ passes with nothing after the sign, and so does an empty
        // field, as the email may be left out. A text without the sign is refused.
        QVERIFY(!validateEmail(QStringLiteral("shop@")));
        QVERIFY(!validateEmail(QString()));
        QCOMPARE(*validateEmail(QStringLiteral("shop.example")), QStringLiteral("Enter a valid email"));
        // The list entry holds code and name together; the part before the dash is the code.
        QCOMPARE(currencyCodeOf(QStringLiteral("KES - Kenyan shilling")), QStringLiteral("KES"));
        // The validator sets the lower limit of four digits. The upper limit of six is kept by
        // PinInput while typing, see pinInputTakesDigitsOnly.
        const struct {
            const char* pin;
            const char* message;
        } pins[] = {{"", "PIN is required"}, {"123", "Must be at least 4 digits"}, {"1234", ""}, {"12345", ""}, {"123456", ""}};
        for (const auto& row : pins) {
            QCOMPARE(validatePin(QString::fromUtf8(row.pin)).value_or(QString()), QString::fromUtf8(row.message));
        }
    }

    void logoShrinking() {
        // Encodes a plain red picture in memory, in the format passed in. The rows below ask for
        // JPG, so a PNG coming back proves that the logo was encoded again.
        const auto png = [](int w, int h, const char* format) {
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(Qt::red);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        // The longer side is brought down to 500 and the other follows in proportion: 600 × 300
        // shrinks by 5/6 to 500 × 250. A logo that already fits keeps its size and is not
        // enlarged.
        const struct {
            int w, h;
            QSize expected;
        } rows[] = {{600, 300, {500, 250}}, {300, 600, {250, 500}}, {400, 400, {400, 400}}};
        for (const auto& row : rows) {
            const QByteArray out = _compressLogo(png(row.w, row.h, "JPG"));
            // These are the first four bytes of the PNG signature. The escape ends after 89
            // because P is not a hexadecimal digit.
            QVERIFY(out.startsWith("\x89PNG"));
            QCOMPARE(QImage::fromData(out).size(), row.expected);
        }
        // Bytes that cannot be read as a picture come back unchanged, so a caller gets no error
        // from this step.
        QCOMPARE(_compressLogo("not an image"), QByteArray("not an image"));
        // The part up to the comma of a data URL is taken off before the base64 text is decoded.
        QCOMPARE(*_decodeLogoData(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("abc").toBase64())),
                 QByteArray("abc"));
        // Text that is not base64, and text of blanks alone, give no value rather than empty
        // bytes, so a caller can tell that there is no logo.
        QVERIFY(!_decodeLogoData(QStringLiteral("%%%not base64")));
        QVERIFY(!_decodeLogoData(QStringLiteral("   ")));
        // Widths of 58 and 76 are kept as they are; 57, which is no known width, and a missing one
        // become 80.
        QCOMPARE(effectivePaperWidth(57), 80);
        QCOMPARE(effectivePaperWidth(std::nullopt), 80);
        QCOMPARE(effectivePaperWidth(58), 58);
        QCOMPARE(effectivePaperWidth(76), 76);
    }

    void notificationRules() {
        // Pins the number of rules over the groups together, so that an action added or dropped by
        // accident shows up here.
        int keys = 0;
        for (const NotificationGroup& group : notificationGroups()) {
            keys += int(group.actions.size());
        }
        QCOMPARE(keys, 30);
        // A bare group name stands for the rules of its group, which is how sales brings in
        // sales.credit_due. Names are matched with their letter case, so Stock.created is not read
        // as stock.created. The doubled stock.deleted counts once, since the result is a set.
        const QSet<QString> rules = _normalizeRules({"sales", "Stock.created", "stock.deleted", "unknown", "stock.deleted", " sales"});
        QCOMPARE(rules.size(), 6);
        QVERIFY(rules.contains(QStringLiteral("sales.credit_due")));
        QVERIFY(!rules.contains(QStringLiteral("stock.created")));
        // The set from _normalizeRules has no fixed order. Sorting by text gives the same list for
        // the same rules, whatever order they were switched on in.
        QCOMPARE(sortedRules({"purchasing.deleted", "finance.backfill_completed", "purchasing.created", "customers.created"}),
                 QStringList({"customers.created", "finance.backfill_completed", "purchasing.created", "purchasing.deleted"}));
        QCOMPARE(sortedRules({}), QStringList());
    }

    void templateChecks() {
        using T = TemplateFieldType;
        // The rows follow the order of the checks. The name comes first, even if the fields are
        // fine. Fields with blank labels do not count, whatever their type. Then the first label
        // that is already built in is named in the message, trimmed. Labels are compared whole, so
        // Prices, Price list and Unit  Price with two blanks pass.
        const struct {
            const char* name;
            QList<TemplateFieldRow> rows;
            const char* message;
        } rows[] = {
            {"", {{"Size", T::text}}, "Template name is required."},
            {"Tailoring", {{"", T::text}, {" ", T::image}}, "Add at least one field."},
            {"Tailoring", {{" Unit Price ", T::number}, {"QTY", T::number}}, "\"Unit Price\" is already included by default on all orders."},
            {"Tailoring", {{"Size", T::text}, {"Cost", T::number}}, "\"Cost\" is already included by default on all orders."},
            {"Tailoring", {{"Unit  Price", T::number}, {"Prices", T::text}, {"Price list", T::text}}, ""},
        };
        for (const auto& row : rows) {
            QCOMPARE(checkTemplateForm(QString::fromUtf8(row.name), row.rows).value_or(QString()), QString::fromUtf8(row.message));
        }
        // On success the optional third argument receives the rows worth saving: the one without a
        // label is dropped and the other label is trimmed, so two rows become one.
        QList<TemplateFieldRow> kept;
        QVERIFY(!checkTemplateForm(QStringLiteral("T"), {{"", T::image}, {" Size ", T::select}}, &kept));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].label, QStringLiteral("Size"));
        // Type names are matched exactly. Number with a capital, or a type this program does not
        // know such as barcode, falls back to text, and is then also written back as text.
        QCOMPARE(_templateFieldTypeFromApiValue(QStringLiteral("Number")), T::text);
        QCOMPARE(_templateFieldTypeFromApiValue(QStringLiteral("notes")), T::notes);
        QCOMPARE(templateFieldWire(_templateFieldTypeFromApiValue(QStringLiteral("barcode"))), QStringLiteral("text"));
        // Filters follow the same rule: neither blanks nor capitals are forgiven, and what does
        // not match shows all templates.
        QCOMPARE(_templateFilterFromApiValue(QStringLiteral(" custom")), TemplateFilter::all);
        QCOMPARE(_templateFilterFromApiValue(QStringLiteral("Standard")), TemplateFilter::all);
        QCOMPARE(_templateFilterFromApiValue(QStringLiteral("custom")), TemplateFilter::custom);
    }

    void printerAddresses() {
        using C = PrinterConnectionType;
        const struct {
            const char* url;
            const char* name;
            C type;
            bool customBt, customNet;
            const char* btName;
            const char* btAddress;
            const char* ip;
            const char* port;
        } rows[] = {
            {"", "", C::system, false, false, "MPT-II", "00:11:22:33:44:55", "192.168.1.100", "9100"},
            {"tcp://192.168.1.200:9100", "POS Counter", C::network, false, false, "MPT-II", "00:11:22:33:44:55", "192.168.1.200", "9100"},
            {"net://10.1.1.5", "", C::network, false, true, "MPT-II", "00:11:22:33:44:55", "10.1.1.5", "9100"},
            {"bt://Printer-7", "Shop printer", C::bluetooth, true, false, "Shop printer", "Printer-7", "192.168.1.100", "9100"},
            {"bluetooth:AA:BB", "", C::bluetooth, true, false, "MPT-II", "bluetooth:AA:BB", "192.168.1.100", "9100"},
            {"TCP://x", "", C::system, false, false, "MPT-II", "00:11:22:33:44:55", "192.168.1.100", "9100"},
        };
        for (const auto& row : rows) {
            const SelectorFields f = initialSelectorFields(QString::fromUtf8(row.url), QString::fromUtf8(row.name));
            QCOMPARE(f.type, row.type);
            QCOMPARE(f.customBluetooth, row.customBt);
            QCOMPARE(f.customNetwork, row.customNet);
            QCOMPARE(f.btName, QString::fromUtf8(row.btName));
            QCOMPARE(f.btAddress, QString::fromUtf8(row.btAddress));
            QCOMPARE(f.netIp, QString::fromUtf8(row.ip));
            QCOMPARE(f.netPort, QString::fromUtf8(row.port));
        }
        // Without an address the trimmed name takes its place in the url. The next check shows the
        // reverse: an address without a name is refused.
        QCOMPARE(customBluetoothChoice(QStringLiteral(" POS-58 "), QString())->url, QStringLiteral("bt://POS-58"));
        QVERIFY(!customBluetoothChoice(QStringLiteral("  "), QStringLiteral("AA")));
        // A blank port becomes 9100, and the name is made from address and port. A missing address
        // is refused, even with a port given.
        const PrinterChoice net = *customNetworkChoice(QStringLiteral("192.168.1.50"), QStringLiteral(" "));
        QCOMPARE(net.name, QStringLiteral("Network Thermal (192.168.1.50:9100)"));
        QCOMPARE(net.url, QStringLiteral("tcp://192.168.1.50:9100"));
        QVERIFY(!customNetworkChoice(QString(), QStringLiteral("9100")));
        // The printer whose flag is set comes first, whatever its name. The others follow by
        // character code, capitals before small letters: B, a, b.
        const QList<SystemPrinter> sorted =
            sortPrinters({{"b", "u1", false}, {"Z", "u2", true}, {"a", "u3", false}, {"B", "u4", false}});
        QCOMPARE(sorted[0].name, QStringLiteral("Z"));
        QCOMPARE(sorted[1].name, QStringLiteral("B"));
        QCOMPARE(sorted[3].name, QStringLiteral("b"));
    }

    void apiKeyTexts() {
        // 23:30 at two hours behind UTC is 01:30 UTC on the next day, so the 6th is shown and not
        // the 5th that stands in the text.
        QCOMPARE(keyCreatedText(QStringLiteral("2026-03-05T23:30:00-02:00")), QStringLiteral("Mar 6, 2026"));
        QCOMPARE(keyCreatedText(QStringLiteral("2026-03-05T10:00:00Z")), QStringLiteral("Mar 5, 2026"));
        // A time that cannot be read gives an empty text rather than a made-up date.
        QCOMPARE(keyCreatedText(QStringLiteral("yesterday")), QString());
        // Both an empty and a null revoked_at mean that the key was not revoked; a time in it ends
        // the key.
        QVERIFY(isActiveKey(QJsonObject{{"revoked_at", ""}}));
        QVERIFY(isActiveKey(QJsonObject{{"revoked_at", QJsonValue::Null}}));
        QVERIFY(!isActiveKey(QJsonObject{{"revoked_at", "2026-01-01T00:00:00Z"}}));
        // A key record without a name gets a general one, and one without a type counts as
        // publishable.
        QCOMPARE(keyName(QJsonObject{}), QStringLiteral("Storefront Key"));
        QVERIFY(isPublishableKey(QJsonObject{}));
        QVERIFY(!isPublishableKey(QJsonObject{{"key_type", "other"}}));
        // The path is joined directly to the base address, which is given here without a slash at
        // its end.
        const QString snippet = integrationSnippet(QStringLiteral("https://api.shop.test"));
        QVERIFY(snippet.startsWith(QStringLiteral("fetch(\"https://api.shop.test/api/v1/storefront/products\", {")));
        QVERIFY(snippet.contains(QStringLiteral("\"Bearer vlt_pk_live_...\"")));
    }

    void pinInputTakesDigitsOnly() {
        PinInput input(QStringLiteral("PIN"), QStringLiteral("e.g. 1234"));
        // The letters are swallowed one by one and the 7 comes after six digits are in, so 1 to 6
        // remain.
        QTest::keyClicks(input.edit(), QStringLiteral("12a3b4567"));
        QCOMPARE(input.text(), QStringLiteral("123456"));
        // A pasted text keeps its digits, at most six, wherever it lands.
        input.edit()->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral(" 12-34 "));
        input.edit()->paste();
        QCOMPARE(input.text(), QStringLiteral("1234"));
        // With the cursor after 12, the digits 98 of the pasted text go in between: 12, 98, 34.
        // The cursor ends behind them, at 2 + 2 = 4.
        input.edit()->setCursorPosition(2);
        QGuiApplication::clipboard()->setText(QStringLiteral("x9 8"));
        input.edit()->paste();
        QCOMPARE(input.text(), QStringLiteral("129834"));
        QCOMPARE(input.edit()->cursorPosition(), 4);
        input.edit()->clear();
        // The digits have to be picked out before the text is cut to six. Cutting first would
        // leave "1 2 3 " and so just 123.
        QGuiApplication::clipboard()->setText(QStringLiteral("1 2 3 4 5 6 7 8"));
        input.edit()->paste();
        QCOMPARE(input.text(), QStringLiteral("123456"));
    }

    void settingsPageLayoutAndOwnership() {
        TestHome home;
        PageContext context;
        context.kind = PageKind::SettingsPage;
        context.isOwner = false;
        // The callback holds this list by reference and is copied along with the context into the
        // later pages, so the list is declared before the pages and outlives them.
        QList<SettingsSection> reported;
        context.onSectionChanged = [&](SettingsSection s) { reported.append(s); };
        SettingsPage page(context);
        page.resize(760, 600);
        page.show();
        // 760 is the smallest width with the side panel; one pixel less leaves the choice of
        // section to the selector.
        QVERIFY(page.sidePanelShown());
        page.resize(759, 600);
        QVERIFY(!page.sidePanelShown());
        // A non-owner gets six sections, in the list and in the selector alike. The danger zone is
        // the seventh, for owners.
        QCOMPARE(page.sections().size(), 6);
        QCOMPARE(page.selector()->count(), 6);
        page.selectSection(SettingsSection::businessProfile); // already shown: nothing
        QVERIFY(reported.isEmpty());
        // Just the address is kept for the comparison below. It must not be read through, since
        // choosing a section replaces the content.
        QWidget* before = page.content();
        page.selectSection(SettingsSection::drivers);
        QCOMPARE(reported, QList<SettingsSection>{SettingsSection::drivers});
        QVERIFY(page.content() != before);

        // Created on the danger zone for a non-owner: shown until the next build.
        context.section = SettingsSection::dangerZone;
        SettingsPage denied(context);
        QCOMPARE(denied.section(), SettingsSection::dangerZone);
        // Setting the context builds the page again. The danger zone is not offered to a
        // non-owner, so the page falls back to the business profile.
        denied.setContext(context);
        QCOMPARE(denied.section(), SettingsSection::businessProfile);
        context.isOwner = true;
        SettingsPage owner(context);
        QCOMPARE(owner.sections().size(), 7);
    }

    // These slots have their bodies below the class. They must stay declared under private slots,
    // since that is where Qt Test finds its tests.
    void chartTooltipAndProductHover();
    void sectionsWithoutSession();
    void receiptDesignDrawsAfterAThemeChangeAsBuiltInIt();
    void chartDrawsAfterAThemeChangeAsBuiltInIt();
    void newKeyTilesShowTheirWholeTexts();
    void retriedWritesKeepTheirRequestId();
    void sectionListShowsTheKeyboardFocus();

    void dashboardNamesEndInAnEllipsis() {
        // Long names in Recent Sales and Top Suppliers on narrow cards: cut with an ellipsis,
        // never hard at the edge of the next column.
        const QString customer = QStringLiteral("Nakawa Hardware and Building Supplies Limited");
        const QString supplier = QStringLiteral("Kampala Industrial Steel, Roofing and Building Materials Wholesalers of East Africa Limited");
        DashboardRecentSale sale;
        sale.receiptNumber = QStringLiteral("RCP-000123");
        sale.customerName = customer;
        sale.paymentMethod = QStringLiteral("Mobile Money");
        sale.amount = 2450000;
        sale.status = QStringLiteral("Completed");
        DashboardSupplierSummary suppliers;
        suppliers.total = 1;
        suppliers.topSuppliers = {{supplier, 1850000}};
        // The cards are made without a parent, so the loop below has to own them.
        const QList<std::pair<QWidget*, QString>> cards{{dashboard::recentSalesCard({sale}), customer},
                                                        {dashboard::suppliersCard(suppliers), supplier}};
        for (const auto& [card, name] : cards) {
            // Deletes the card at the end of its turn, also when a check returns early.
            std::unique_ptr<QWidget> owner(card);
            // The width is made tight while the height stays what the card asks for, so the name
            // is short of room in one direction only.
            card->resize(420, card->sizeHint().height());
            card->show();
            QVERIFY(QTest::qWaitForWindowExposed(card));
            QStringList drawn;
            for (const QString& text : renderedTexts(card)) {
                // The first six letters find the name even after it was cut: Nakawa for the
                // customer, Kampal for the supplier.
                if (text.startsWith(name.left(6))) {
                    drawn.append(text);
                }
            }
            QCOMPARE(drawn.size(), 1);
            // Both conditions are needed: a name drawn in full and clipped by its column would
            // still equal the whole text.
            QVERIFY2(drawn[0] != name && drawn[0].endsWith(QChar(0x2026)), qPrintable(drawn[0]));
        }
    }

    void printerSelectorPanels() {
        QList<PrinterChoice> reported;
        // The callback reports name and address of a choice made by the user. The checks below
        // watch this list to tell a choice from a mere change of what is shown.
        PrinterSelector selector(QStringLiteral("tcp://192.168.1.200:9100"), QStringLiteral("POS Counter Thermal (192.168.1.200:9100)"),
                                 [&](const QString& name, const QString& url) { reported.append({name, url}); });
        QCOMPARE(selector.connectionType(), PrinterConnectionType::network);
        // The stored address is one of the listed printers, so its entry is selected and the
        // custom fields stay closed.
        QCOMPARE(selector.networkList()->currentText(), QStringLiteral("POS Counter Thermal (192.168.1.200:9100)"));
        QVERIFY(!selector.customNetwork());
        // A wheel tick over a list, up or down, scrolls past it: no choice changes, nothing is reported (saved).
        selector.resize(520, 400);
        selector.show();
        for (QComboBox* list : {selector.networkList(), selector.bluetoothList(), selector.systemList()}) {
            const int before = list->currentIndex();
            // 120 is one notch of a common wheel. Both directions are tried because a list
            // standing at its first or last entry could not move one way in any case.
            for (const int delta : {-120, 120}) {
                const QPointF at(list->width() / 2.0, list->height() / 2.0);
                QWheelEvent tick(at, list->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                                 Qt::NoScrollPhase, false);
                // Sent straight to the list, the event is handled before the call returns, so the
                // index can be compared at once.
                QApplication::sendEvent(list, &tick);
                QCOMPARE(list->currentIndex(), before);
            }
        }
        QVERIFY(reported.isEmpty());
        // The custom entry is the last of the list. It opens the fields for typing, and there is
        // no address to report until they are filled in.
        selector.chooseNetworkEntry(selector.networkList()->count() - 1); // the custom entry reports nothing
        QVERIFY(selector.customNetwork());
        QVERIFY(reported.isEmpty());
        selector.chooseBluetoothEntry(1);
        QCOMPARE(reported.last().url, QStringLiteral("bt://MPT-II"));
        QCOMPARE(selector.btAddressField()->text(), QStringLiteral("MPT-II"));
        // A stored Bluetooth printer reads as not found on the system tab.
        PrinterSelector stored(QStringLiteral("bt://Printer-7"), QStringLiteral("Shop printer"), [](const QString&, const QString&) {});
        // Printer-7 is not among the listed Bluetooth printers, so the selector opens with its
        // custom fields and the list stays on the prompt.
        QVERIFY(stored.customBluetooth());
        QCOMPARE(stored.bluetoothList()->itemText(0), QStringLiteral("Select a Bluetooth thermal printer"));
        // Once the system's printers are listed (which may end before the
        // selector is made, when the scheduler answers at once).
        QTRY_COMPARE(stored.systemList()->itemText(0), QStringLiteral("Shop printer (not found)"));
    }

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
};

void ScreensRulesTest::chartTooltipAndProductHover() {
    QWidget window;
    window.resize(800, 400);
    // The window owns the chart. Placing it 200 pixels down leaves room above the bars inside the
    // window, where the tooltips are looked for.
    auto* chart = new dashboard::BarChart(QStringList{"Jan", "Feb", "Mar"},
                                          {2, 0, 0}, {0, 0, 0.3}, &window);
    chart->setGeometry(0, 200, 600, 180);
    window.show();
    // The highest value of both series is 2, so the scale is 2 × 1.1, the same rule as in
    // dashboardTexts.
    QCOMPARE(chart->scale(), 2.2);
    // Moving from one group straight to another must not leave two tooltips on screen.
    chart->hoverGroup(0);
    chart->hoverGroup(2);
    QCoreApplication::processEvents();
    int shown = 0;
    // Visible ones are counted, not those that exist, since a replaced tooltip may still be in the
    // window waiting to be deleted.
    for (QWidget* tip : window.findChildren<QWidget*>(QStringLiteral("chartTooltip"))) {
        shown += tip->isVisible() ? 1 : 0;
    }
    QCOMPARE(shown, 1);
    // Profit is the first series less the second: for March 0 - 0.3 = -0.3.
    QCOMPARE(chart->tooltip()->findChild<QLabel*>(QStringLiteral("Profit"))->text(), QStringLiteral("UGX -0.3M"));
    chart->hoverGroup(std::nullopt);
    QVERIFY(!chart->tooltip());

    // The last two values are the units sold and the share as a fraction, so 1.0 reads as 100%.
    dashboard::ProductRow row(DashboardTopProduct{QStringLiteral("Cement"), QStringLiteral("Building"), 2.5, 1.0});
    QCOMPARE(row.rightText(), QStringLiteral("2.5 units"));
    // The second call changes nothing and must not count as a change, or each mouse event over the
    // row would draw it again.
    row.setHovered(true);
    row.setHovered(true);
    QCOMPARE(row.rightText(), QStringLiteral("100% share"));
    QCOMPARE(row.hoverChanges(), 1);
}

void ScreensRulesTest::newKeyTilesShowTheirWholeTexts() {
    // "New API Key" on the common shop screens: each access-type tile shows
    // its title and its description whole (wrapped, never cut), the "&"
    // included; the tiles still choose the key's kind.
    const QList<std::pair<QString, QString>> tiles{
        {QStringLiteral("kind-publishable"), QStringLiteral("Publishable (PK) Public safe · Web & apps")},
        {QStringLiteral("kind-secret"), QStringLiteral("Secret (SK) Private · Server sync only")}};
    // The two sizes also take the two ways out: at 1366 the card is cancelled, at 1280 the secret
    // kind is chosen and confirmed.
    for (const QSize screen : {QSize(1366, 768), QSize(1280, 720)}) {
        QWidget window;
        auto* page = new QWidget;
        (new QVBoxLayout(&window))->addWidget(page);
        window.resize(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A QCoro task starts at once, so the card is on its way from here on. The task stays open
        // until a button is clicked, and run collects its answer further down.
        QCoro::Task<std::optional<ApiKeysSection::NewKeyAnswer>> asking = ApiKeysSection::newKeyPrompt()(page);
        // The card is looked up afresh on each try, as it may not exist yet at the first. The
        // texts are read once the window has come to rest.
        QVERIFY(waitSettled(&window, [&window] {
            const auto* card = window.findChild<ConfirmCard*>();
            return card != nullptr && card->isVisible();
        }));
        ConfirmCard* card = window.findChild<ConfirmCard*>();
        for (const auto& [name, text] : tiles) {
            auto* tile = card->findChild<QWidget*>(name);
            QVERIFY2(tile != nullptr, qPrintable(name));
            // Title and description are drawn as separate texts; joined with a blank, they are
            // compared as one.
            QCOMPARE(renderedTexts(tile).join(QLatin1Char(' ')), text);
            QVERIFY2(cutTextsIn(tile).isEmpty(), qPrintable(cutTextsIn(tile).join(QStringLiteral(", "))));
        }
        // A tap on a tile chooses it alone; Cancel sends nothing.
        auto* publishable = card->findChild<QAbstractButton*>(QStringLiteral("kind-publishable"));
        auto* secret = card->findChild<QAbstractButton*>(QStringLiteral("kind-secret"));
        // The card opens with the publishable kind chosen, and one click on the other tile has to
        // move the mark, not add a second one.
        QVERIFY(publishable->isChecked() && !secret->isChecked());
        if (screen.width() == 1366) {
            card->cancelButton()->click();
            // The click has settled the task, and run takes it over to fetch the result. Cancel
            // gives no answer at all, not an empty one.
            QVERIFY(!run(std::move(asking)).has_value());
            continue;
        }
        QTest::mouseClick(secret, Qt::LeftButton);
        QVERIFY(secret->isChecked() && !publishable->isChecked());
        card->actionButton()->click();
        const std::optional<ApiKeysSection::NewKeyAnswer> answer = run(std::move(asking));
        QVERIFY(answer.has_value());
        QCOMPARE(answer->keyType, QStringLiteral("secret"));
        // No name was typed, so Storefront is what the card itself fills in.
        QCOMPARE(answer->name, QStringLiteral("Storefront"));
    }
}

void ScreensRulesTest::sectionsWithoutSession() {
    TestHome home;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The context is left at its defaults, with no business selected. The layout below hands the
    // three sections to the window, which deletes them.
    auto* templates = new PosTemplatesSection(PageContext{});
    auto* receipt = new ReceiptSettingsSection(PageContext{});
    auto* rules = new NotificationsSection(PageContext{});
    layout->addWidget(templates);
    layout->addWidget(receipt);
    layout->addWidget(rules);
    window.show();
    // The till templates: only the built-in one, and no change is made without a business.
    QCOMPARE(templates->visibleTemplates().size(), 1);
    // The draft has a name and a labelled field, so it would pass checkTemplateForm. What stops
    // the save is the missing business and not the form.
    PosTemplate draft;
    draft.name = QStringLiteral("Tailoring");
    draft.fields = {{QStringLiteral("Size"), TemplateFieldType::text}};
    // The builder has to be open before the save, as a later check shows that a failed save leaves
    // it open and the user's entries are not lost.
    templates->openBuilder(std::nullopt);
    run(templates->saveTemplate(draft));
    QVERIFY(templates->customTemplates().isEmpty());
    QVERIFY(templates->builder() != nullptr);
    // A single banner is expected, and m_toasts keeps it on screen until it can be read here.
    QCOMPARE(window.findChildren<TopToastBanner*>().size(), 1);
    QCOMPARE(window.findChildren<TopToastBanner*>()[0]->message(), QStringLiteral("Sign in and select a business first."));
    // The receipt settings show at once with the defaults; nothing can be sent.
    QVERIFY(!receipt->loading());
    // With no stored width the paper is taken as 80, as effectivePaperWidth gives for a missing
    // value.
    QCOMPARE(receipt->effectiveWidth(), 80);
    QCOMPARE(receipt->selectedTemplateId(), QStringLiteral("branded"));
    QVERIFY(!receipt->makeDefaultButton()->isEnabled());
    // The rules: the notice instead of the groups.
    QCOMPARE(rules->error().value_or(QString()), QStringLiteral("Sign in and select a business to manage notifications."));
}

void ScreensRulesTest::receiptDesignDrawsAfterAThemeChangeAsBuiltInIt() {
    // The receipt section (its design card and the preview inside it) shown
    // while the theme changes is drawn as the same section opened in the new
    // theme, both ways.
    const QString difference = differenceAfterThemeChange([] {
        // The function is called for more than one build, so it makes a whole new window each time
        // and hands it over to the caller.
        auto window = std::make_unique<QWidget>();
        // A fixed size keeps the pictures equal in size, so they can be compared point by point.
        window->setFixedSize(900, 720);
        auto* layout = new QVBoxLayout(window.get());
        auto* section = new ReceiptSettingsSection(PageContext{});
        layout->addWidget(section);
        // As on the page, the section is built again once its settings come,
        // while it is already on screen.
        // The load comes after the window is exposed, however long that takes,
        // and in every build alike, so that the two pictures show the same.
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get(), kEventWaitMs);
        section->loadSettings();
        return window;
    });
    // The helper returns a text that tells the difference; an empty one means that the pictures
    // match.
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void ScreensRulesTest::chartDrawsAfterAThemeChangeAsBuiltInIt() {
    // The dashboard's bar chart (its month names in the muted role) shown
    // while the theme changes is drawn as the same chart made in the new
    // theme, both ways.
    const QString difference = differenceAfterThemeChange([] {
        auto window = std::make_unique<QWidget>();
        window->setFixedSize(600, 180);
        auto* layout = new QVBoxLayout(window.get());
        // Both series have a value in each month, so bars of both colours stand in each group and
        // a colour left over from the old theme would show.
        layout->addWidget(new dashboard::BarChart(QStringList{"Jan", "Feb", "Mar"}, {2, 1.4, 0.6}, {0.5, 0.9, 0.3}));
        return window;
    });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Walks one RetryIdentity through the ways a write can end. The id is tied to the body and is kept
// while it is unknown whether the write arrived, so that a second try can be recognised as the
// same write.
void ScreensRulesTest::retriedWritesKeepTheirRequestId() {
    RetryIdentity identity;
    const QString first = identity.requestIdFor("body-a");
    // A null error means success, which closes the write. Sending the same body again is then
    // meant as a new write and needs a new id.
    identity.finished(nullptr);
    const QString second = identity.requestIdFor("body-a");
    QVERIFY(first != second); // an answer came: a new write
    // After a timeout the write may have been carried out all the same. A new id here could have
    // it done twice.
    const ApiTimeoutError timeout;
    identity.finished(&timeout);
    QCOMPARE(identity.requestIdFor("body-a"), second); // no answer: the same write again
    // A refusal is an answer too: the write was not accepted, and the next try gets an id of its
    // own.
    const ApiError refused(QStringLiteral("Use a value from 0 to 100"));
    identity.finished(&refused);
    QVERIFY(identity.requestIdFor("body-a") != second);
    // This is the same error type as the refusal above, with the text for a server that cannot be
    // reached.
    const ApiError unreachable(api::kCannotReach);
    identity.finished(&unreachable);
    QVERIFY(identity.requestIdFor("body-b") != second); // the form changed
}

void ScreensRulesTest::sectionListShowsTheKeyboardFocus() {
    // The settings entry that Tab reaches is outlined in the accent, clearly
    // apart from its ground (3:1 or more at both sides), built in either
    // theme and after a change to the other; the space bar chooses it and
    // the focus, still outlined, stays on it.
    const auto contrast = [](QRgb a, QRgb b) {
        // Relative luminance as WCAG defines it: each channel is made linear, then weighted by how
        // bright the eye sees it.
        const auto luminance = [](QRgb c) {
            const auto channel = [](int v) {
                const double s = v / 255.0;
                return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
        };
        const double la = luminance(a);
        const double lb = luminance(b);
        // The lighter colour goes on top, so the order of the arguments does not matter. Equal
        // colours give 1, black and white 1.05 / 0.05 = 21.
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // The weaker of the entry's two sides: its edge against its ground just inside.
    const auto outline = [&](QWidget* window, QWidget* entry) {
        const QImage shot = grabSettled(window);
        // The entry's box in the coordinates of the window, since the picture shows the whole
        // window. QRect's right edge is left + width - 1, the last column still inside the entry.
        const QRect box(entry->mapTo(window, QPoint(0, 0)), entry->size());
        // Half way up the sides are straight and the corners out of the way.
        const int y = box.center().y();
        // The outline is compared with the ground four pixels further in. Taking the lower of the
        // two sides makes an outline missing on one side fail.
        return std::min(contrast(shot.pixel(box.left(), y), shot.pixel(box.left() + 4, y)),
                        contrast(shot.pixel(box.right(), y), shot.pixel(box.right() - 4, y)));
    };
    TestHome home;
    ThemeController* theme = ThemeController::instance();
    // The four pairs cover a page built and shown in the same theme and one carried over to the
    // other, in both directions.
    const std::pair<bool, bool> cases[] = {{false, false}, {true, true}, {false, true}, {true, false}};
    for (const auto& [builtDark, shownDark] : cases) {
        const QString way = QStringLiteral("built %1, shown %2").arg(builtDark ? "dark" : "light", shownDark ? "dark" : "light");
        // The theme is set before the page is made, so that the page is built in it.
        theme->setMode(builtDark ? ThemeMode::dark : ThemeMode::light, false);
        PageContext context;
        context.kind = PageKind::SettingsPage;
        context.isOwner = true;
        QWidget window;
        window.resize(1000, 700);
        auto* page = new SettingsPage(context);
        (new QVBoxLayout(&window))->addWidget(page);
        window.show();
        window.activateWindow();
        // Keyboard focus is given to the widgets of an active window, so the test waits for that
        // before it sends a key.
        QVERIFY(QTest::qWaitForWindowActive(&window, kEventWaitMs));
        // At 1000 pixels the side panel is shown, above the limit of 760, and an owner has seven
        // entries.
        const QList<QPushButton*> entries = page->findChildren<QPushButton*>(QStringLiteral("sideEntry"));
        QCOMPARE(entries.size(), 7);
        // The pointer turns null if the entry is deleted. This lets the check after the space bar
        // tell an entry that was kept from one built again.
        const QPointer<QPushButton> drivers = entries[1];
        QCOMPARE(drivers->text(), QStringLiteral("Printer Drivers"));
        // The starting point: without the focus, edge and ground are almost the same colour. A
        // border that is there at all times would otherwise pass for the focus outline.
        QVERIFY2(outline(&window, drivers) < 1.1, qPrintable(way + QStringLiteral(": outlined without the focus")));
        // Presses Tab until the entry has the focus, at most 32 times, so a page that does not let
        // it be reached fails in the next check instead of looping. While no widget has the focus,
        // the key goes to the window.
        for (int presses = 0; presses < 32 && window.focusWidget() != drivers; ++presses) {
            QTest::keyClick(window.focusWidget() != nullptr ? window.focusWidget() : &window, Qt::Key_Tab);
        }
        QCOMPARE(window.focusWidget(), drivers.data());
        // The change comes while the entry has the focus, so the outline has to follow the new
        // theme on a widget already drawn.
        if (shownDark != builtDark) {
            theme->setMode(shownDark ? ThemeMode::dark : ThemeMode::light, false);
        }
        const double focused = outline(&window, drivers);
        QVERIFY2(focused >= 3, qPrintable(QStringLiteral("%1: the focused entry's outline at %2:1").arg(way).arg(focused)));

        // Space clicks a focused button. Choosing a section replaces the content, and the list of
        // entries must survive that, or the keyboard user would lose their place.
        QTest::keyClick(drivers, Qt::Key_Space);
        QCOMPARE(page->section(), SettingsSection::drivers);
        QVERIFY2(drivers, qPrintable(way + QStringLiteral(": the chosen entry was built again")));
        QCOMPARE(window.focusWidget(), drivers.data());
        const double chosen = outline(&window, drivers);
        QVERIFY2(chosen >= 3, qPrintable(QStringLiteral("%1: the chosen entry's outline at %2:1").arg(way).arg(chosen)));
    }
    // The theme controller is shared by the whole process, so it goes back to light before the
    // test ends.
    theme->setMode(ThemeMode::light, false);
}

// Supplies main with the application object that widgets need. The include after it brings in the
// code moc makes for the class, needed here because the class is declared in a source file and not
// in a header.
QTEST_MAIN(ScreensRulesTest)
#include "screens_rules_test.moc"
