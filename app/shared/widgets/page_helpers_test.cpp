// The shared page helpers: money, quantity and date texts and readers, the
// money input's separator, calendar days in the zone the test runs in
// (the suite runs it in Kampala, New York and Tokyo), the width thresholds,
// list paging, and the small controls' behaviour.

#include "app/core/backend/json_reader.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/list_state.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/utils/write_identity.hpp"
#include "app/core/backend/api_errors.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/list_frame.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/theme_change_shot.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCompleter>
#include <QJsonValue>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(std::optional<QDate>)

class PageHelpersTest : public QObject {
    Q_OBJECT

private slots:
    /// Badges, icon tiles and cells hold the role of their colour: built in
    /// one theme and shown after a change to the other, they draw as the
    /// same parts built in that theme.
    void statusPartsDrawInTheThemeInForce() {
        // A builder is passed instead of a finished window, so that the same parts can be made
        // under either theme. The result describes the difference and has to be empty.
        const QString difference = differenceAfterThemeChange([] {
            auto window = std::make_unique<QWidget>();
            auto* column = new QVBoxLayout(window.get());
            column->addWidget(new ui::Badge(QStringLiteral("Unpaid"), ColorRole::error));
            auto* tinted = new ui::Badge(QStringLiteral("Partial"), ColorRole::amber);
            tinted->setTint(ColorRole::warning);
            tinted->setFill(0.12);
            column->addWidget(tinted);
            auto* night = new ui::Badge(QStringLiteral("On Leave"), ColorRole::warning);
            night->setDarkFill(ColorRole::nightFill);
            column->addWidget(night);
            column->addWidget(new ui::IconTile(0xe850, 36, ColorRole::accent));
            column->addWidget(new ui::ElidedLabel(QStringLiteral("-UGX 1,500"), {.role = ColorRole::error}));
            window->resize(320, 300);
            return window;
        });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    /// A field's hint is the application's one placeholder colour of the
    /// theme in force, whether the field was built in it or before a change.
    void placeholdersTakeTheThemesColour() {
        ThemeController* theme = ThemeController::instance();
        // Each pass starts in the opposite theme, builds one field, then changes to the theme
        // under test and builds two more. With `dark` true, `early` is made in the light theme and
        // has to follow the change, while `fresh` and `plain` are made in the dark one.
        for (const bool dark : {false, true}) {
            const AppThemeData shown = dark ? AppTheme::dark() : AppTheme::light();
            theme->setMode(dark ? ThemeMode::light : ThemeMode::dark, false);
            QWidget before;
            QLineEdit* early = ui::inputField(QStringLiteral("Name"));
            // The field comes without a parent; giving it to the window on the stack also hands
            // over its deletion.
            early->setParent(&before);
            before.show();
            QVERIFY(QTest::qWaitForWindowExposed(&before));
            theme->setMode(dark ? ThemeMode::dark : ThemeMode::light, false);
            QWidget after;
            QLineEdit* fresh = ui::inputField(QStringLiteral("Name"));
            fresh->setParent(&after);
            // A bare QLineEdit that never went through inputField(): its placeholder colour can
            // only come from the application's own palette or style, which is what this field
            // checks.
            auto* plain = new QLineEdit(&after);
            plain->move(0, 50);
            after.show();
            QVERIFY(QTest::qWaitForWindowExposed(&after));
            for (QLineEdit* field : {early, fresh, plain}) {
                QCOMPARE(field->palette().color(QPalette::PlaceholderText), shown.placeholder());
            }
        }
    }

    // One set of amounts drives two formatters. `text` is grouped with at most two decimals,
    // `quantity` is ungrouped with at most three. So 0.33333 gives 0.33 and 0.333, and 2.999
    // rounds up to 3 in the first but stays 2.999 in the second.
    void fmt_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quantity");
        QTest::newRow("fraction") << 1234.5 << "1,234.5" << "1234.5";
        QTest::newRow("thousand") << 1000.0 << "1,000" << "1000";
        QTest::newRow("negative") << -1500.0 << "-1,500" << "-1500";
        QTest::newRow("million") << 1000000.0 << "1,000,000" << "1000000";
        QTest::newRow("rounds to whole") << 2.999 << "3" << "2.999";
        QTest::newRow("two decimals") << 0.05 << "0.05" << "0.05";
        QTest::newRow("third decimal") << 0.33333 << "0.33" << "0.333";
        QTest::newRow("zero") << 0.0 << "0" << "0";
        // Rounded to two decimals this is zero, and the sign has to go with the digits: "0", not
        // "-0". The quantity still has room for the third decimal.
        QTest::newRow("tiny negative") << -0.001 << "0" << "0.001";
        QTest::newRow("negative fraction") << -40.25 << "-40.25" << "-40.25";
    }

    void fmt() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QFETCH(QString, quantity);
        QCOMPARE(ui::_fmt(amount), text);
        // Quantities are compared by their digits alone: the amount loses its sign through
        // std::abs and the expected text loses its minus, so the row for -1500 compares "1500"
        // with "1500".
        QCOMPARE(ui::_fmtQty(std::abs(amount)), quantity.remove(QLatin1Char('-')));
    }

    void currencyTextFollowsTheCode() {
        // The currency is set through a static function and so is shared by the whole process.
        // Setting it here frees the test from the default code, and it remains set for the tests
        // that run afterwards. A minus stands between the code and the digits.
        CurrencyFormatter::setCurrency(QStringLiteral("UGX"));
        QCOMPARE(ui::_currencyText(1234.5), QStringLiteral("UGX 1,234.5"));
        QCOMPARE(ui::_currencyText(-40), QStringLiteral("UGX -40"));
    }

    // Only the digits 0 to 9 and the first point survive, and the whole part is grouped anew from
    // the right. Old commas count for nothing: "1,2534" is read as 12534 and shown as "12,534".
    // Decimals are neither grouped nor rounded.
    void thousandsSeparated_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("grouped") << "1234567" << "1,234,567";
        QTest::newRow("hundred") << "100" << "100";
        QTest::newRow("decimals kept") << "1234.5678" << "1,234.5678";
        QTest::newRow("trailing point") << "12." << "12.";
        QTest::newRow("leading point") << ".5" << ".5";
        QTest::newRow("lone point") << "." << ".";
        // A second point ends the number instead of merely vanishing: "1.2.3" becomes "1.2" and
        // not "1.23", and "1..2" keeps nothing after its first point.
        QTest::newRow("second point dropped") << "1.2.3" << "1.2";
        QTest::newRow("two points in a row") << "1..2" << "1.";
        QTest::newRow("minus dropped") << "-12" << "12";
        QTest::newRow("pasted code") << "UGX 1,500" << "1,500";
        QTest::newRow("letter only") << "a" << "";
        // Leading zeros are kept and grouped like other digits: seven digits split as 0, 001 and
        // 000. The formatter changes how a number looks and does not normalise its value.
        QTest::newRow("leading zeros") << "0001000" << "0,001,000";
        QTest::newRow("regrouped") << "1,2534" << "12,534";
        // QChar::isDigit() accepts digits of other scripts as well, so a filter built on it would
        // keep all three characters here. Only the last one is within 0 to 9.
        QTest::newRow("other digits dropped") << QString::fromUtf8("١٢3") << "3";
        QTest::newRow("empty") << "" << "";
    }

    void thousandsSeparated() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(ui::thousandsSeparated(typed), shown);
    }

    void moneyInputPutsTheCaretAtTheEnd() {
        QLineEdit field;
        ui::ThousandsSeparatorFormatter::attach(&field);
        QTest::keyClicks(&field, QStringLiteral("1234"));
        QCOMPARE(field.text(), QStringLiteral("1,234"));
        field.setCursorPosition(3); // after "1,2"
        // The 5 lands between the 2 and the 3, giving "1,2534", which is regrouped to "12,534".
        // The caret then stands at 6, the end of the text, and not beside the digit just typed.
        QTest::keyClick(&field, Qt::Key_5);
        QCOMPARE(field.text(), QStringLiteral("12,534"));
        QCOMPARE(field.cursorPosition(), 6);
        // The minus is stripped again, so the field returns to the text it had before the key.
        QTest::keyClick(&field, Qt::Key_Minus);
        QCOMPARE(field.text(), QStringLiteral("12,534"));
        // A value the page puts in stays as put.
        field.setText(QStringLiteral("1500"));
        QCOMPARE(field.text(), QStringLiteral("1500"));
    }

    // Text that is not a number as a whole reads as 0; no leading part is salvaged, so "1.2.3" is
    // not 1.2. From the result alone a caller cannot tell unreadable text from a typed zero.
    // Commas and surrounding blanks are allowed, and so are a sign and an exponent.
    void parseAmount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("grouped") << "1,234,567.89" << 1234567.89;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("two points") << "1.2.3" << 0.0;
        QTest::newRow("blanks around") << "  12 " << 12.0;
        QTest::newRow("negative") << "-5" << -5.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("lone point") << "." << 0.0;
        QTest::newRow("trailing point") << "12." << 12.0;
        QTest::newRow("leading point") << ".5" << 0.5;
        // Infinity, and a number past the range of double (about 1.8e308), both read as 0, so
        // these inputs cannot bring a non-finite amount into a total.
        QTest::newRow("infinity") << "inf" << 0.0;
        QTest::newRow("overflow") << "1e999" << 0.0;
        QTest::newRow("currency code") << "UGX 5" << 0.0;
    }

    void parseAmount() {
        QFETCH(QString, text);
        QFETCH(double, value);
        // Both readers run on the same rows and must agree on each, including the ones that read
        // as 0.
        QCOMPARE(ui::_parseAmount(text), value);
        QCOMPARE(ui::_readMoney(text), value);
    }

    // Month 0 in a row means that the word is refused; the reader itself returns an empty
    // optional. The word has to match a known name as a whole, in either case: "Mayo" begins with
    // a valid name and still fails, and "ja" is too short. "sept" is accepted beside the usual
    // three-letter forms.
    void monthNumber_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("month");
        QTest::newRow("short") << "jan" << 1;
        QTest::newRow("long capitals") << "FEBRUARY" << 2;
        QTest::newRow("may") << "May" << 5;
        QTest::newRow("sept") << "sept" << 9;
        QTest::newRow("dec") << "december" << 12;
        QTest::newRow("unknown") << "Mayo" << 0;
        QTest::newRow("two letters") << "ja" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void monthNumber() {
        QFETCH(QString, word);
        QFETCH(int, month);
        QCOMPARE(ui::_monthNumber(word).value_or(0), month);
        // The application's own long and short names are read back as well, so that what it writes
        // it can also read. Rows for refused words are left out, as month 0 has no name to ask
        // for.
        if (month) {
            QCOMPARE(ui::_monthNumber(ui::monthLongName(month)).value_or(0), month);
            QCOMPARE(ui::_monthNumber(ui::monthShortName(month)).value_or(0), month);
        }
    }

    // An invalid QDate in a row means that the text is refused, since the test turns an empty
    // optional into one. The rows want a day of one or two digits, a month name and a year of four
    // digits; a comma and extra blanks do no harm.
    void parseFormDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("ordinal text") << "1st Jan, 2025" << QDate(2025, 1, 1);
        QTest::newRow("plain") << "01 jan 2025" << QDate(2025, 1, 1);
        // The month is read in either case, as the "jan" row shows, but the ordinal suffix only in
        // lower case.
        QTest::newRow("capital suffix") << "1ST Jan, 2025" << QDate();
        QTest::newRow("sept") << "22nd Sept, 2025" << QDate(2025, 9, 22);
        QTest::newRow("two-letter month") << "2 Ja 2025" << QDate();
        QTest::newRow("unknown month") << "2 Mayo 2025" << QDate();
        QTest::newRow("three-digit day") << "100 Jan 2025" << QDate();
        QTest::newRow("two-digit year") << "1 Jan 25" << QDate();
        // A day outside the month rolls over instead of being refused. February 2025 has 28 days,
        // so the 31st lies three days past its end, on 3 March. By the same rule day 0 in the next
        // row is the day before 1 March.
        QTest::newRow("day past month end") << "31st Feb, 2025" << QDate(2025, 3, 3);
        QTest::newRow("day zero") << "0 Mar 2025" << QDate(2025, 2, 28);
        QTest::newRow("blanks around") << "  3rd  March,  2024 " << QDate(2024, 3, 3);
        QTest::newRow("empty") << "" << QDate();
    }

    void parseFormDate() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(ui::_parseFormDate(text).value_or(QDate()), date);
    }

    void emptyAndDateTexts() {
        // Blanks are trimmed before the test for emptiness, so a text of spaces alone gets the
        // dash.
        QCOMPARE(ui::_emptyDash(QStringLiteral("   ")), QStringLiteral("-"));
        QCOMPARE(ui::_emptyDash(QStringLiteral(" Kampala ")), QStringLiteral("Kampala"));
        // The two empty optionals choose different overloads of _dateText(), one for days and one
        // for moments, so each needs its own check.
        QCOMPARE(ui::_dateText(std::optional<QDate>()), QStringLiteral("-"));
        QCOMPARE(ui::_dateText(std::optional<QDateTime>()), QStringLiteral("-"));
        QCOMPARE(ui::_dateText(std::optional<QDate>(QDate(2025, 1, 1))), QStringLiteral("1st Jan, 2025"));
        // A form's own text reads back as its day.
        QCOMPARE(ui::_parseFormDate(ui::_dateText(std::optional<QDate>(QDate(2024, 12, 22)))), QDate(2024, 12, 22));
    }

    // The day written in the text has to win over the local one. In Kampala, at UTC+3, 23:30 UTC
    // on 31 December is already 1 January; in New York midnight UTC on 5 March is still the
    // evening of 4 March. A plain conversion to local time would fail one of these rows in each of
    // those zones.
    void calendarDaysKeepTheirDay_data() {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QDate>("day");
        QTest::newRow("plain date") << "2025-03-05" << QDate(2025, 3, 5);
        QTest::newRow("utc midnight") << "2025-03-05T00:00:00Z" << QDate(2025, 3, 5);
        QTest::newRow("utc late evening") << "2025-12-31T23:30:00Z" << QDate(2025, 12, 31);
        QTest::newRow("new year") << "2026-01-01T00:00:00.000Z" << QDate(2026, 1, 1);
    }

    void calendarDaysKeepTheirDay() {
        QFETCH(QString, wire);
        QFETCH(QDate, day);
        const std::optional<QDateTime> read = api::readDate(QJsonValue(wire));
        QCOMPARE(ui::calendarDay(read), day);
        QCOMPARE(ui::_dateText(read), ui::_dateText(std::optional<QDate>(day)));
        // Sent back through either writer, the day stays the same.
        const QDateTime sent = ui::dayTime(ui::calendarDay(read));
        // `sent` is a full moment, and a writer that converts zones could push one near midnight
        // to the neighbouring day. Both writers are held to the same day for that reason.
        QCOMPARE(api::apiDate(sent), ui::wireDay(day));
        QCOMPARE(api::localDateText(sent, true), ui::wireDay(day));
        // The first ten characters are the yyyy-MM-dd part, whether or not a time follows.
        QCOMPARE(ui::wireDay(day), wire.left(10));
    }

    // The widths stand just below and exactly on each threshold, and the threshold belongs to the
    // wider side. Page and form section change at 560, detail section and frame at 600, the page
    // again at 900 and the frame again at 1100. The other columns stay put across each step, which
    // shows that the thresholds are independent.
    void widthThresholds_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("formSection");
        QTest::addColumn<int>("detailSection");
        QTest::addColumn<QMargins>("frame");
        QTest::newRow("559") << 559 << 12 << 12 << 16 << QMargins(0, 8, 0, 8);
        QTest::newRow("560") << 560 << 16 << 24 << 16 << QMargins(0, 8, 0, 8);
        QTest::newRow("599") << 599 << 16 << 24 << 16 << QMargins(0, 8, 0, 8);
        QTest::newRow("600") << 600 << 16 << 24 << 24 << QMargins(8, 16, 8, 16);
        QTest::newRow("899") << 899 << 16 << 24 << 24 << QMargins(8, 16, 8, 16);
        QTest::newRow("900") << 900 << 24 << 24 << 24 << QMargins(8, 16, 8, 16);
        QTest::newRow("1099") << 1099 << 24 << 24 << 24 << QMargins(8, 16, 8, 16);
        QTest::newRow("1100") << 1100 << 24 << 24 << 24 << QMargins(16, 16, 16, 16);
    }

    void widthThresholds() {
        QFETCH(int, width);
        QFETCH(int, page);
        QFETCH(int, formSection);
        QFETCH(int, detailSection);
        QFETCH(QMargins, frame);
        // The window's width counts, not the page's.
        QWidget window;
        window.resize(width, 600);
        auto* inner = new QWidget(&window);
        // The inner widget stays 200 px wide in each row, below all the thresholds. A helper that
        // measured the widget it was given, and not its window, would return the narrowest padding
        // and fail from 560 up.
        inner->resize(200, 100);
        QCOMPARE(ui::_horizontalPadding(inner), page);
        QCOMPARE(ui::_formSectionPadding(inner), formSection);
        QCOMPARE(ui::_detailSectionPadding(inner), detailSection);
        QCOMPARE(ui::pageFrameMargins(width), frame);
    }

    void listPaging() {
        ui::ListState state;
        // A new state counts as loading before a request is made, so ListFrame::showRows() starts
        // with the spinner and not with the text for an empty list.
        QVERIFY(state.loading);
        QCOMPARE(state.statusFilter, QStringLiteral("All Status"));
        // A page holds ten rows, and an empty list still has one page. 25 rows need 3 pages and 30
        // fill 3 exactly, with no empty fourth. A million rows would make 100,000 pages, but the
        // count stops at 9999.
        QCOMPARE(ui::pageCount(0), 1);
        QCOMPARE(ui::pageCount(25), 3);
        QCOMPARE(ui::pageCount(30), 3);
        QCOMPARE(ui::pageCount(1000000), 9999);

        QList<int> rows;
        for (int i = 0; i < 25; ++i) {
            rows.append(i);
        }
        state.page = 3;
        // Page 3 starts at index (3 - 1) * 10 = 20 and holds the five rows left. It is the last
        // page, so going back is possible and going on is not.
        QCOMPARE(ui::pageRows(rows, state.clampPage(rows.size())), (QList<int>{20, 21, 22, 23, 24}));
        QVERIFY(!state.canGoOn(rows.size()));
        QVERIFY(state.canGoBack());
        // A deletion that leaves 20 matches brings page 3 back to 2.
        QCOMPARE(state.clampPage(20), 2);
        state.setSearch(QStringLiteral("a"));
        QCOMPARE(state.page, 1);
        // The page is moved off 1 first, as the next check could not fail otherwise. A new filter
        // returns to page 1 because the shorter list may not reach the page shown before.
        state.page = 2;
        // No status stands for the catch-all entry and is stored as its text, not as an empty
        // string.
        state.setStatusFilter(std::nullopt);
        QCOMPARE(state.page, 1);
        QCOMPARE(state.statusFilter, QStringLiteral("All Status"));
        state.setStatusFilter(QStringLiteral("VIP"));
        QCOMPARE(state.statusFilter, QStringLiteral("VIP"));

        state.startLoad();
        // A failure has to end the loading as well as store its message: showRows() tests
        // `loading` first, so with the flag still set the error would stay hidden behind the
        // spinner. The next startLoad() clears the message, so a retry does not begin with the old
        // error.
        state.loadFailed(QStringLiteral("Cannot reach the Veltmark server."));
        QVERIFY(!state.loading);
        QCOMPARE(state.error, QStringLiteral("Cannot reach the Veltmark server."));
        state.startLoad();
        QVERIFY(state.error.isEmpty());
        // Page 4 would start at index 30 of 25 rows; past the end the result is an empty list.
        QVERIFY(ui::pageRows(rows, 4).isEmpty());

        const ReportFilters filters = ui::_exportFilters(QStringLiteral("Invoice"), QStringLiteral("Paid"));
        QCOMPARE(filters.size(), 2);
        QCOMPARE(filters.at(0), std::make_pair(QStringLiteral("Type"), QStringLiteral("Invoice")));
        QCOMPARE(filters.at(1), std::make_pair(QStringLiteral("Status"), QStringLiteral("Paid")));
    }

    /// A list keeps its rows' height whatever their count (52 px in the
    /// table, a card's own in the narrow card list), and the list's ground
    /// (the card) fills the room under them, in both themes.
    void aListsRowsKeepTheirHeightWhateverTheirCount() {
        ThemeController* theme = ThemeController::instance();
        // The theme controller is one instance for the whole process, so the mode found here is
        // put back after the loops for the tests that follow.
        const ThemeMode before = theme->mode();
        for (const bool dark : {false, true}) {
            theme->setMode(dark ? ThemeMode::dark : ThemeMode::light, false);
            for (const bool wide : {true, false}) {
                // Short lists are the telling case. The message page's minimum height of 160 px
                // also holds the body open while another page is shown, and a layout that shared
                // out the spare height would stretch one to three rows to fill it.
                for (const int count : {1, 2, 3}) {
                    const QString name = QStringLiteral("%1, %2, %3 rows")
                                             .arg(dark ? "dark" : "light", wide ? "table" : "cards").arg(count);
                    QWidget window;
                    // 1280 and 560 lie on either side of ListFrame::kWide. The test calls
                    // showTable() and showCards() itself, so the width decides the toolbar here
                    // but not the body.
                    window.resize(wide ? 1280 : 560, 800);
                    auto* column = new QVBoxLayout(&window);
                    column->setContentsMargins(0, 0, 0, 0);
                    auto* frame = new ui::ListFrame(QStringLiteral("customers"));
                    column->addWidget(frame);
                    frame->setTable(new ui::FlexTable({{QStringLiteral("ID"), 1}, {QStringLiteral("Name"), 2}}));
                    QList<QWidget*> rows;
                    if (wide) {
                        for (int r = 0; r < count; ++r) {
                            frame->table()->addRow({ui::_td(QStringLiteral("CUS-0000%1").arg(r + 1)), ui::_td(QStringLiteral("Amina"))});
                            // The cell in column 0 stands for its row when heights and positions
                            // are measured below.
                            rows.append(frame->table()->cell(r, 0));
                        }
                        frame->showTable();
                    } else {
                        QList<QWidget*> cards;
                        for (int r = 0; r < count; ++r) {
                            auto* card = new QWidget;
                            auto* line = new QHBoxLayout(card);
                            line->setContentsMargins(16, 12, 8, 12);
                            line->addWidget(new QLabel(QStringLiteral("Amina")));
                            cards.append(card);
                        }
                        frame->showCards(cards);
                        rows = cards;
                    }
                    window.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&window));
                    // Heights and pixels are read only after this wait, when the layout has come
                    // to rest.
                    QVERIFY(waitSettled(&window));
                    for (int r = 0; r < count; ++r) {
                        // A table row has one set height, while a card is held to the height its
                        // own content asks for.
                        const int high = wide ? 52 : rows.at(r)->sizeHint().height();
                        QVERIFY2(rows.at(r)->height() == high,
                                 qPrintable(QStringLiteral("%1: row %2 is %3 px high").arg(name).arg(r + 1).arg(rows.at(r)->height())));
                    }
                    // Under the last row, within the list's body: the card's ground.
                    QWidget* body = wide ? frame->table()->parentWidget() : frame->cardList()->parentWidget();
                    // The table and the card list are both pages of the same body, so mapping the
                    // last row's lower edge into their parent lets one calculation serve both
                    // forms.
                    const int below = rows.last()->mapTo(body, QPoint(0, rows.last()->height())).y();
                    // The colour is sampled halfway down the gap; with less than 8 px there is no
                    // clear spot away from the edges, so only the heights are checked for that
                    // count.
                    if (body->height() - below < 8) {
                        continue; // the rows fill the body
                    }
                    const QImage picture = window.grab().toImage();
                    // With rows that end at 100 in a body 160 px high, the sample lies at (100 +
                    // 160) / 2 = 130. It is mapped to the window because the picture shows the
                    // whole window.
                    const QPoint spot = body->mapTo(&window, QPoint(body->width() / 2, (below + body->height()) / 2));
                    const QColor ground = picture.pixelColor(spot);
                    QVERIFY2(ground == AppTheme::current().cardColor,
                             qPrintable(QStringLiteral("%1: under the rows is %2, the card is %3")
                                            .arg(name, ground.name(), AppTheme::current().cardColor.name())));
                }
            }
        }
        theme->setMode(before, false);
    }

    /// An icon button, which shows no text, is named for assistive tools by
    /// the tooltip it shows, and follows a later tooltip; a name given
    /// outright stays.
    void anIconButtonIsNamedByItsTooltip() {
        IconButton button(0xe5cd);
        // Names are read through the accessibility interface and not from accessibleName(), so the
        // checks see what a screen reader is told.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(reader);
        button.setToolTip(QStringLiteral("Remove"));
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("Remove"));
        // The button still bears the name copied from the first tooltip, so IconButton::event()
        // may replace it.
        button.setToolTip(QStringLiteral("Install Update"));
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("Install Update"));
        // From here the name differs from the remembered "Install Update", which marks it as given
        // outright, and the tooltip "Close" no longer reaches it.
        button.setAccessibleName(QStringLiteral("Close the cart"));
        button.setToolTip(QStringLiteral("Close"));
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("Close the cart"));
    }

    void tableFooterDimsButtonsAtTheEnds() {
        // Before setState() a footer describes an empty list, and that list still counts as page 1
        // of 1, which leaves nowhere to go in either direction.
        ui::TableFooter footer(QStringLiteral("customers"));
        QVERIFY(!footer.previousButton()->isEnabled());
        QVERIFY(!footer.nextButton()->isEnabled());
        QCOMPARE(footer.summaryText(), QStringLiteral("Showing 0 of 0 customers"));
        QCOMPARE(footer.pageText(), QStringLiteral("1 / 1"));
        // Five of 25 rows are shown on the last of three pages, so only the way back is open.
        footer.setState(5, 25, 3, 3);
        QCOMPARE(footer.summaryText(), QStringLiteral("Showing 5 of 25 customers"));
        QCOMPARE(footer.pageText(), QStringLiteral("3 / 3"));
        QVERIFY(footer.previousButton()->isEnabled());
        QVERIFY(!footer.nextButton()->isEnabled());
        QSignalSpy previous(&footer, &ui::TableFooter::previousPage);
        // The footer only reports the click. Moving the page number is left to whoever listens, as
        // ListFrame::followPaging() does.
        footer.previousButton()->click();
        QCOMPARE(previous.count(), 1);
    }

    // The typed text is trimmed and compared without regard to case, and it may stand anywhere in
    // an entry, which is why "wal" finds "Sidewalk". Matches keep the order of the list. Blank
    // text filters nothing out.
    void suggestions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("offered");
        const QStringList all{"Walk-in", "Referral", "Sidewalk"};
        QTest::newRow("blank offers all") << "  " << all;
        QTest::newRow("contains, in order") << "wal" << QStringList{"Walk-in", "Sidewalk"};
        QTest::newRow("any case, trimmed") << " REF " << QStringList{"Referral"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }

    void suggestions() {
        QFETCH(QString, text);
        QFETCH(QStringList, offered);
        // The filter is a static function, so its rule is tested without a widget, focus or an
        // open list.
        QCOMPARE(ui::SuggestionInput::offered({"Walk-in", "Referral", "Sidewalk"}, text), offered);
    }

    void suggestionInputTakesTheHighlightedEntryOnEnter() {
        QWidget window;
        auto* input = new ui::SuggestionInput(QStringLiteral("Source"), &window);
        input->setSuggestions({"Walk-in", "Referral", "Sidewalk"});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        input->setFocus();
        QSignalSpy chosen(input, &ui::SuggestionInput::suggestionChosen);
        QTest::keyClicks(input, QStringLiteral("wal"));
        QCOMPARE(input->shownSuggestions(), (QStringList{"Walk-in", "Sidewalk"}));
        // The list can open some turns of the event loop after the typing, so the test waits for
        // it before sending keys to it.
        QTRY_VERIFY(input->popupVisible());
        // One press of Down ends on the second entry, which means that the first is already
        // highlighted when the list opens. From no highlight at all, the same key would have led
        // to "Walk-in".
        QTest::keyClick(input->completer()->popup(), Qt::Key_Down);
        QTest::keyClick(input->completer()->popup(), Qt::Key_Return);
        QCOMPARE(input->text(), QStringLiteral("Sidewalk"));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("Sidewalk"));
    }

    void clickOutsideTheSuggestionsLandsWhereAimed() {
        // Role, with its list open, then a click on Department (and once on a button): the list
        // closes, the click lands (the field takes the focus, the button is pressed), and what
        // is typed next goes where the click went.
        // Side by side, as the employee form has them, and a button under Role: no open list
        // covers what is clicked.
        QWidget window;
        auto* layout = new QGridLayout(&window);
        auto* role = new ui::SuggestionInput(QStringLiteral("Role"));
        role->setSuggestions({"Cashier", "Manager"});
        auto* department = new ui::SuggestionInput(QStringLiteral("Department"));
        department->setSuggestions({"Sales", "Stores"});
        auto* button = new QPushButton(QStringLiteral("Save"));
        layout->addWidget(role, 0, 0);
        layout->addWidget(department, 0, 1);
        layout->addWidget(button, 1, 0);
        layout->setRowStretch(2, 1);
        window.resize(800, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Qt gives the keyboard focus only within the active window, so the focus checks below
        // depend on this call.
        QApplication::setActiveWindow(&window);
        role->setFocus();
        QTest::keyClicks(role, QStringLiteral("Cash"));
        QTRY_VERIFY(role->popupVisible());
        // Through the window, as the system delivers a click while a list is open.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, department->mapTo(&window, department->rect().center()));
        QTRY_VERIFY(!role->popupVisible());
        QTRY_COMPARE(QApplication::focusWidget(), department);
        // The keys go to whichever widget holds the focus, not to `department` by name. Had the
        // focus stayed on Role, its text would have become "CashSales".
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Sales"));
        QCOMPARE(role->text(), QStringLiteral("Cash"));
        QCOMPARE(department->text(), QStringLiteral("Sales"));

        // A click on a button with a list open: the list closes, the button is pressed.
        QTRY_VERIFY(department->popupVisible());
        // Press and release are sent separately so that isDown() can be read between them. If the
        // open list swallowed the press, it would close and leave the button up.
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
        QTRY_VERIFY(!department->popupVisible());
        QVERIFY(button->isDown());
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
    }

    void tableHeadingsAreNeverCut() {
        // A narrow share of a wide table: "LAST SUPPLY" and "DEPARTMENT" keep every letter, the
        // wide column gives way.
        ui::FlexTable table({{QStringLiteral("Supplier"), 4}, {QStringLiteral("Last Supply"), 0.6},
                             {QStringLiteral("Department"), 0.6, true}, {QStringLiteral("Status"), 0.6}});
        table.addRow({new QLabel(QStringLiteral("Kampala Traders")), new QLabel(QStringLiteral("-")),
                      new QLabel(QStringLiteral("Sales")), new QLabel(QStringLiteral("Active"))});
        // By its share alone a 0.6 column would get 0.6 / 5.8 of 560 px, about 58 px. The headings
        // therefore need a minimum taken from their own text, which the column with share 4 pays
        // for.
        table.resize(560, 120);
        table.show();
        QVERIFY(waitSettled(&table));
        const QList<QWidget*> headings = table.findChildren<QWidget*>(QStringLiteral("tableHeaderCell"));
        // The cells are found by object name, so renaming that object would empty the list. The
        // count makes such a change fail here, where the loop alone would pass without checking
        // anything.
        QCOMPARE(headings.size(), 4);
        for (const QWidget* heading : headings) {
            QVERIFY2(heading->width() >= heading->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 of %3 px").arg(heading->accessibleName()).arg(heading->width())
                                    .arg(heading->sizeHint().width())));
        }
    }

    void namesUseTheRoomTheirNeighboursLeave() {
        // A purchase order's lines on a detail page's card, in the page area
        // of a 1280 x 720 window: short names keep the card at its usual
        // width; a long name beside an empty category gets the room the
        // columns and the window leave, and is drawn whole. Without that
        // room it ends with "…" and is whole in its tooltip.
        const QString name = QStringLiteral("Smartphone X200 Dual SIM 128GB Midnight Blue");
        ui::PageFrame frame;
        auto* card = new QWidget;
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(24, 24, 24, 24);
        auto* table = new ui::FlexTable({{QStringLiteral("Item"), 3},
                                         {QStringLiteral("Category"), 2},
                                         {QStringLiteral("Type"), 1, false, true},
                                         {QStringLiteral("Qty"), 1, false, true},
                                         {QStringLiteral("Unit Cost"), 2, false, true},
                                         {QStringLiteral("Total"), 2, false, true}});
        // The figures are the same in both lines, so a change in the card's width can only come
        // from the item and the category.
        const auto addLine = [table](const QString& item, const QString& category) {
            table->addRow({ui::_td(item, {.medium = true}), ui::_td(category), ui::_td(QStringLiteral("Serial")),
                           ui::_td(QStringLiteral("4")), ui::_td(QStringLiteral("UGX 1,250,000")),
                           ui::_td(QStringLiteral("UGX 5,000,000"))});
        };
        addLine(QStringLiteral("USB-C Charger"), QStringLiteral("Accessories"));
        column->addWidget(table);
        frame.setContent(card);
        // What the window leaves for the page: 1280 - 72 = 1208 px across and 720 - 48 = 672 px
        // down.
        frame.resize(1280 - 72, 720 - 48);
        frame.show();
        QVERIFY(waitSettled(&frame));
        // The frame has room to spare, yet with short names the card stops at its usual maximum.
        // The long name below is measured against this.
        QCOMPARE(card->width(), ui::PageFrame::kMaxWidth);

        // The table is refilled while it is shown, not built anew, so the frame has to notice that
        // its content now asks for more width.
        table->clearRows();
        addLine(name, QString());
        QVERIFY(waitSettled(&frame));
        QVERIFY2(drawsWhole(&frame, name), qPrintable(renderedTexts(&frame).join(", ")));
        // Both limits matter: the card passes its usual maximum, but its right edge stays inside
        // the viewport, so nothing has to be scrolled sideways.
        QVERIFY(card->width() > ui::PageFrame::kMaxWidth);
        QVERIFY(card->geometry().right() < frame.viewport()->width());

        // Now the window, not the card's maximum, sets the limit, and the same name no longer
        // fits.
        frame.resize(700, 672);
        QVERIFY(waitSettled(&frame));
        const QString shortened = drawnShortened(&frame, name);
        QVERIFY2(shortened.endsWith(QChar(0x2026)), qPrintable(renderedTexts(&frame).join(", ")));
        // Ending a text with "…" is allowed, cutting it off is not: no text in the frame, the
        // headings and figures included, may be drawn clipped.
        QVERIFY2(cutTextsIn(&frame).isEmpty(), qPrintable(cutTextsIn(&frame).join(", ")));
        auto* label = table->cell(0, 0)->findChild<ui::ElidedLabel*>();
        QVERIFY(label != nullptr);
        QCOMPARE(label->toolTip(), name);
    }

    void labelsOfTheirOwnLookEndCutNamesWithAnEllipsis() {
        // A title cut before its dialog is laid out and before its style
        // sheet gives it its font: once shown it is cut again to the room
        // it has, ends with "…", never shows a piece cut mid-letter, and
        // is whole in its tooltip; given room it is whole.
        const QString title = QStringLiteral("Samsung Galaxy S24 Ultra 512GB Titanium Midnight Blue limited edition");
        QWidget dialog;
        dialog.setFixedWidth(440);
        auto* column = new QVBoxLayout(&dialog);
        auto* label = new QLabel;
        // Qt applies a style sheet's font when the widget is polished, normally on its first show.
        // The cut made by setElidedText() below is therefore measured in another font and has to
        // be made again.
        label->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
        ui::setElidedText(label, title);
        column->addWidget(label);
        dialog.show();
        QVERIFY(waitSettled(&dialog));
        QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
        // Measured in the font the label has once it is shown; the "…" is part of the text and has
        // to fit as well.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
        // chopped(1) takes off the "…", and what remains has to be the beginning of the title,
        // unchanged.
        QVERIFY2(title.startsWith(label->text().chopped(1)), qPrintable(label->text()));
        QVERIFY2(cutTextsIn(&dialog).isEmpty(), qPrintable(cutTextsIn(&dialog).join(", ")));
        QCOMPARE(label->toolTip(), title);
        // The whole title can come back only if each new cut starts from the full text and not
        // from the shortened text the label holds at the moment.
        dialog.setFixedWidth(1000);
        QVERIFY(waitSettled(&dialog));
        QCOMPARE(label->text(), title);
    }

    void pickedAndStoredTextsShowTheirStart() {
        // A pick and the values its receiver fills in, stored values (also
        // the same text again) and a field of its own look: each shows the
        // start of its text with the cursor there. Typing keeps the cursor
        // where typing put it.
        const QString item = QStringLiteral("Heavy-duty extension cable with surge protector, 5 metres");
        const QString customer = QStringLiteral("Margaret Nakato-Ssemwogerere Trading Company");
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* name = new ui::SuggestionInput(QStringLiteral("Item name"));
        name->setSuggestions({QStringLiteral("Claw Hammer"), item});
        QLineEdit* stored = ui::inputField(QStringLiteral("Customer name"));
        auto* own = new QLineEdit;
        ui::showStartOfText(own);
        // 160 px is far less than these texts need, so a field whose cursor stood at the end would
        // scroll and hide its start.
        for (QLineEdit* field : {static_cast<QLineEdit*>(name), stored, own}) {
            field->setFixedWidth(160);
            row->addWidget(field);
        }
        // As the forms' receivers do: the picked text set again, a neighbour filled.
        connect(name, &ui::SuggestionInput::suggestionChosen, &window, [&](const QString& text) {
            name->setText(text);
            own->setText(text);
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        // The cursor alone does not prove what is visible, so the drawn text is examined too: some
        // run must open with the field's own beginning and must not start left of the clip. The
        // half pixel allows for rounding.
        const auto showsStart = [&](QLineEdit* field) {
            if (field->cursorPosition() != 0) {
                return false;
            }
            for (const DrawnText& run : drawnTexts(field)) {
                if (field->text().startsWith(run.text.left(8)) && run.box.left() >= run.clip.left() - 0.5) {
                    return true;
                }
            }
            return false;
        };

        stored->setText(customer);
        QVERIFY(showsStart(stored));
        // The same text again moves the toolkit's cursor to the end: it stays at the start.
        stored->setText(customer);
        QVERIFY(showsStart(stored));

        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        QTest::keyClicks(name, QStringLiteral("surge"));
        // While the user types, the cursor stays behind the fifth letter. It returns to 0 only
        // when a suggestion is picked.
        QCOMPARE(name->cursorPosition(), 5);
        QTRY_VERIFY(name->popupVisible());
        // "surge" occurs in the second suggestion only, so the list has a single entry and Enter
        // takes it without a press of Down.
        QTest::keyClick(name->completer()->popup(), Qt::Key_Return);
        QCOMPARE(name->text(), item);
        QVERIFY(showsStart(name));
        QVERIFY(showsStart(own));
        // The receiver has already put this text into `own`, so this is the repeated setText() for
        // a field that got the behaviour from showStartOfText() alone.
        own->setText(item);
        QVERIFY(showsStart(own));

        // Typed at the end, the cursor stays at the end.
        QTest::keyClick(name, Qt::Key_End);
        QTest::keyClicks(name, QStringLiteral(" x"));
        QCOMPARE(name->cursorPosition(), int(name->text().size()));
        stored->setFocus();
        QTRY_VERIFY(stored->hasFocus());
        QTest::keyClick(stored, Qt::Key_End);
        QTest::keyClicks(stored, QStringLiteral(" Ltd"));
        QCOMPARE(stored->cursorPosition(), int(stored->text().size()));
        // Losing the focus must not send the cursor of an edited field back to the start, so
        // `stored` is checked once more after the focus has moved on.
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        QCOMPARE(stored->cursorPosition(), int(stored->text().size()));
    }

    void badgesShowTheirStartAndAnEllipsis() {
        // A department badge in a narrow column draws its start and "…",
        // whole inside its cell, with the whole name as its tooltip; a
        // status badge given too little all the same never shows a piece
        // from its middle. The name beside them, which needs less than its
        // share, gives them the rest and is drawn whole. Given room, all are
        // whole.
        const QString department = QStringLiteral("Warehousing, Logistics and Distribution");
        const QString status = QStringLiteral("Suspended Indefinitely");
        ui::FlexTable table({{QStringLiteral("Name"), 2}, {QStringLiteral("Department"), 1.3}, {QStringLiteral("Status"), 0.6}});
        ui::Badge* name = ui::nameBadge(department);
        auto* pill = new ui::Badge(status, ColorRole::danger);
        table.addRow({ui::_td(QStringLiteral("Christopher Mukasa")), ui::badgeCell(name), ui::badgeCell(pill)});
        // By their shares of 2, 1.3 and 0.6 the columns would get about 205, 133 and 62 px of the
        // 400. Both badge texts are too long for that, while the name can give up part of its
        // column.
        table.resize(400, 120);
        table.show();
        QVERIFY(waitSettled(&table));
        QVERIFY2(cutTextsIn(&table).isEmpty(), qPrintable(cutTextsIn(&table).join(QStringLiteral(", "))));
        QVERIFY(name->elided());
        // drawnShortened() gives the shortened form found in the drawing, so a result that is not
        // empty shows that the start and the "…" were painted. elided() above is only the badge's
        // own account of it.
        QVERIFY(!drawnShortened(&table, department).isEmpty());
        QCOMPARE(name->toolTip(), department);
        QVERIFY(!drawnShortened(&table, status).isEmpty());
        QCOMPARE(pill->toolTip(), status);
        QVERIFY(drawsWhole(&table, QStringLiteral("Christopher Mukasa")));

        table.resize(1400, 120);
        QVERIFY(waitSettled(&table));
        QVERIFY(drawsWhole(&table, department));
        QVERIFY(drawsWhole(&table, status));
        // The tooltip exists only while the text is shortened; once the badge is whole it is taken
        // away again.
        QCOMPARE(name->toolTip(), QString());
        QVERIFY(cutTextsIn(&table).isEmpty());
    }

    void controlsReportChoices() {
        ui::SegmentedChoice options(QStringLiteral("Document Type"), {"quotation", "invoice"}, QStringLiteral("invoice"),
                                    nullptr, {{"quotation", "Quotation"}});
        QSignalSpy changed(&options, &ui::SegmentedChoice::changed);
        // Setting the value already held reports nothing. Clicks are counted differently: both
        // clicks on "quotation" below emit, although the second changes nothing, hence the count
        // of 2.
        options.setValue(QStringLiteral("invoice"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(options.button(QStringLiteral("quotation"))->text(), QStringLiteral("Quotation"));
        // The label list names only "quotation"; an option without a label shows its raw value.
        QCOMPARE(options.button(QStringLiteral("invoice"))->text(), QStringLiteral("invoice"));
        options.button(QStringLiteral("quotation"))->click();
        options.button(QStringLiteral("quotation"))->click();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(options.value(), QStringLiteral("quotation"));
        QVERIFY(options.button(QStringLiteral("quotation"))->isChecked());
        // A stored value outside the options selects no tile.
        options.setValue(QStringLiteral("Paid"));
        QVERIFY(!options.button(QStringLiteral("quotation"))->isChecked());
        QVERIFY(!options.button(QStringLiteral("invoice"))->isChecked());

        ui::ExportButton exportButton;
        QSignalSpy excel(&exportButton, &ui::ExportButton::excelRequested);
        QSignalSpy pdf(&exportButton, &ui::ExportButton::pdfRequested);
        // buildMenu() returns the menu without opening it, so its entries can be checked and
        // triggered with no popup on the screen. It is built without a parent, so the test has to
        // delete it.
        std::unique_ptr<QMenu> menu(exportButton.buildMenu(nullptr));
        QStringList labels;
        for (QAction* a : menu->actions()) {
            // Label and key are joined into one string, so a single comparison covers both,
            // together with the number and the order of the entries.
            labels << a->text() + QLatin1Char('=') + a->data().toString();
        }
        QCOMPARE(labels, (QStringList{"Export as Excel=excel", "Export as PDF=pdf"}));
        menu->actions().at(1)->trigger();
        QTRY_COMPARE(pdf.count(), 1);
        // A key the menu does not offer must not fall through to the Excel export.
        exportButton.choose(QStringLiteral("csv"));
        QCOMPARE(excel.count(), 0);

        ui::RowActionsButton actions;
        QSignalSpy chosen(&actions, &ui::RowActionsButton::chosen);
        std::unique_ptr<QMenu> rowMenu(actions.buildMenu(nullptr));
        QCOMPARE(rowMenu->actions().size(), 3);
        QCOMPARE(rowMenu->actions().at(2)->data().toString(), QStringLiteral("delete"));
        rowMenu->actions().at(2)->trigger();
        QTRY_COMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("delete"));
        // A divider entry becomes a separator line between two groups.
        ui::RowActionsButton grouped({{QStringLiteral("view"), 0, QStringLiteral("View")},
                                      ui::MenuEntry::divider(),
                                      {QStringLiteral("delete"), 0, QStringLiteral("Delete"), true}});
        std::unique_ptr<QMenu> groupedMenu(grouped.buildMenu(nullptr));
        // QMenu keeps a separator as an action of its own, so two entries and a divider make
        // three, and the delete entry has index 2.
        QCOMPARE(groupedMenu->actions().size(), 3);
        QVERIFY(groupedMenu->actions().at(1)->isSeparator());
        QCOMPARE(groupedMenu->actions().at(2)->data().toString(), QStringLiteral("delete"));
    }

    void narrowWidthsStack() {
        ui::SegmentedChoice three({"Active", "Inactive", "VIP"});
        ui::SegmentedChoice two({"Invoice", "Quotation"});
        ui::FieldPair pair(new QLineEdit, new QLineEdit);
        ui::MetricGrid metrics({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}});
        // Qt holds back the resize event of a hidden widget until it is shown. Showing the widgets
        // first makes each resize below reach them at once.
        for (QWidget* w : QList<QWidget*>{&three, &two, &pair, &metrics}) {
            w->show();
        }
        // The widths lie one pixel below each threshold, then exactly on it: 420 for three
        // options, 560 for the pair and 680 for the figures. Two options already stand side by
        // side at 419, so the limit for a choice depends on how many options it has.
        three.resize(419, 80);
        two.resize(419, 80);
        pair.resize(559, 100);
        metrics.resize(679, 200);
        QVERIFY(three.stacked());
        QVERIFY(!two.stacked());
        QVERIFY(pair.stacked());
        QVERIFY(!metrics.oneRow());
        three.resize(420, 80);
        pair.resize(560, 100);
        metrics.resize(680, 200);
        QVERIFY(!three.stacked());
        QVERIFY(!pair.stacked());
        QVERIFY(metrics.oneRow());
    }

    // An entry is found by its keys and not by the line shown under its name. "100" matches inside
    // the key "0772 100200", case is ignored, and blank text offers everything. The results are
    // positions in the list given, not texts, so the caller can get back to the whole entry.
    void suggestionEntriesMatchTheirKeys() {
        const QList<ui::SuggestionEntry> customers{
            {"Jane Doe", "0772 100200 - jane@shop.ug", {"Jane Doe", "0772 100200", "jane@shop.ug"}},
            {"Walk-in", "Customer", {"Walk-in"}},
        };
        QCOMPARE(ui::SuggestionInput::offeredEntries(customers, QStringLiteral("100")), QList<int>{0});
        QCOMPARE(ui::SuggestionInput::offeredEntries(customers, QStringLiteral("SHOP.UG")), QList<int>{0});
        QCOMPARE(ui::SuggestionInput::offeredEntries(customers, QStringLiteral(" ")), (QList<int>{0, 1}));
        QCOMPARE(ui::SuggestionInput::offeredEntries(customers, QStringLiteral("walk")), QList<int>{1});
    }

    void retryOfAnUnansweredWriteKeepsItsRequestId() {
        ui::WriteIdentity identity;
        const QString first = identity.requestIdFor("body");
        QVERIFY(first.startsWith(QStringLiteral("req-")));
        // Without an answer the write may still have been carried out. Keeping the id lets the
        // retry be recognised as the same write and not as a second one; a timeout below is
        // treated alike.
        identity.failed(ApiException(api::kCannotReach));
        QCOMPARE(identity.requestIdFor("body"), first);
        identity.failed(ApiTimeoutError());
        QCOMPARE(identity.requestIdFor("body"), first);
        // This is an answer, but not a final one: the first attempt is still being worked on, so
        // the retry must go on under the same id.
        identity.failed(ApiException(QStringLiteral("This request is still being processed.")));
        QCOMPARE(identity.requestIdFor("body"), first);
        // A changed form, an answer, or a success start a new id.
        identity.failed(ApiException(api::kCannotReach));
        // The id belongs to the body it was given for. Another body gets another id, even when the
        // last failure went unanswered and would have kept it.
        const QString changed = identity.requestIdFor("other body");
        QVERIFY(changed != first);
        // A refusal settles the write, so the next attempt gets a new id although its body is the
        // same.
        identity.failed(ApiException(QStringLiteral("Customer name is required.")));
        QVERIFY(identity.requestIdFor("other body") != changed);
        identity.succeeded();
        // The body is the same from here on, so only succeeded() can separate the two ids. Sending
        // an identical form again after a success counts as a new write.
        const QString afterSuccess = identity.requestIdFor("other body");
        identity.succeeded();
        QVERIFY(identity.requestIdFor("other body") != afterSuccess);
    }

    void cancelPrefersTheCallback() {
        int calls = 0;
        QWidget page;
        // The count is read straight afterwards, so the callback has to run once and before
        // _cancel() returns, not later from the event loop.
        ui::_cancel([&] { ++calls; }, &page);
        QCOMPARE(calls, 1);
    }
};

// The tests create widgets, which need a QApplication that exists before them and outlives them.
// qExec() runs the private slots and takes its rows from the matching _data slots; its result
// becomes the exit code, with 0 meaning that no test failed.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PageHelpersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "page_helpers_test.moc"
