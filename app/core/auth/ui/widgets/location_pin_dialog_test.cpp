// Guarantees that the location PIN dialog takes exactly four digits, submits
// by itself on the fourth, never calls the check with fewer, shows each kind
// of refusal and lets the person type again, and tells its caller whether the
// check passed, was cancelled, or the dialog was dismissed.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/auth/ui/widgets/auth_widgets.hpp"
#include "app/core/auth/ui/widgets/location_pin_dialog.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/stepped_animations.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <memory>

namespace {

/// A check that answers as told and records what it was asked; with a
/// delay, `waiting` is the timer of the answer on its way (the test may fire
/// it at once).
struct ScriptedCheck {
    // A PIN is recorded before the wait and `answered` goes up only after it, so a check in
    // progress shows as one PIN asked and none answered.
    QStringList asked;
    int answered = 0;
    std::function<bool(const QString&)> answer = [](const QString&) { return false; };
    int delayMs = 0;
    // The timer lives in the coroutine's frame, so this pointer turns null by itself once the
    // check has ended.
    QPointer<QTimer> waiting;

    // The function refers back to this object, so the ScriptedCheck must stay in place as long as
    // a dialog may call it; changes made to `answer` and `delayMs` after fn() still count. The
    // coroutine reaches `this` through the lambda, which therefore has to outlive the wait.
    LocationPinDialog::PinCheck fn() {
        return [this](QString pin) -> QCoro::Task<bool> {
            asked.append(pin);
            if (delayMs > 0) {
                QTimer timer;
                timer.start(delayMs);
                waiting = &timer;
                co_await timer;
            }
            ++answered;
            co_return answer(pin);
        };
    }
};

AuthBusiness shop(const QString& name = QStringLiteral("Corner Shop")) {
    AuthBusiness business;
    business.id = QStringLiteral("b-1");
    business.name = name;
    business.pinEnabled = true;
    return business;
}

} // namespace

// Qt Test runs init and cleanup around each test and each data row, so a row starts with a new
// window and an unused check. The slots ending in _data supply the rows.
class LocationPinDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void takesOnlyFourDigits();
    void fewerThanFourDigitsNeverReachTheCheck();
    void refusals_data();
    void refusals();
    void whileVerifyingButtonsWaitAndASecondAnswerIsDropped();
    void results_data();
    void results();
    void longNameIsCut();

private:
    std::unique_ptr<QWidget> m_window;
    ScriptedCheck m_check;
};

void LocationPinDialogTest::init() {
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    m_window->show();
    // Assigning to the member clears the record and restores the defaults, no delay and a refusal,
    // while keeping the address that fn() captures.
    m_check = ScriptedCheck{};
}

void LocationPinDialogTest::cleanup() {
    // Dialogs are children of this window, so one left over by a comparison that failed midway is
    // deleted with it. Dialogs on a test's stack are gone by now, as they must be before their
    // parent.
    m_window.reset();
}

void LocationPinDialogTest::takesOnlyFourDigits() {
    // The delay holds the refusal back long enough to see all four digits; a refusal empties the
    // field, as refusals() checks.
    m_check.delayMs = 200;
    LocationPinDialog dialog(m_window.get(), shop(), m_check.fn());
    dialog.open();
    QTest::keyClicks(dialog.input(), QStringLiteral("1a2-b3"));
    QCOMPARE(dialog.input()->text(), QStringLiteral("123"));
    QCOMPARE(dialog.boxes()->count(), 3);
    QVERIFY(m_check.asked.isEmpty());
    // The fourth digit submits at once; a fifth cannot be typed.
    QTest::keyClicks(dialog.input(), QStringLiteral("45"));
    QCOMPARE(dialog.input()->text(), QStringLiteral("1234"));
    QTRY_COMPARE(m_check.asked, QStringList{QStringLiteral("1234")});
    QTRY_COMPARE(dialog.errorText(), QStringLiteral("Incorrect location PIN"));
    QCOMPARE(dialog.input()->echoMode(), QLineEdit::Password);
}

void LocationPinDialogTest::fewerThanFourDigitsNeverReachTheCheck() {
    LocationPinDialog dialog(m_window.get(), shop(), m_check.fn());
    dialog.open();
    QTest::keyClicks(dialog.input(), QStringLiteral("12"));
    QTest::mouseClick(dialog.unlockButton(), Qt::LeftButton);
    QCOMPARE(dialog.errorText(), QStringLiteral("Please enter all 4 digits"));
    QVERIFY(dialog.isShaking());
    QTest::keyClick(dialog.input(), Qt::Key_Return);
    QVERIFY(m_check.asked.isEmpty());
    // Typing again clears the error.
    QTest::keyClicks(dialog.input(), QStringLiteral("3"));
    QCOMPARE(dialog.errorText(), QString());
}

void LocationPinDialogTest::refusals_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("check says no") << 0 << "Incorrect location PIN";
    QTest::newRow("back end message") << 1 << "The location PIN is incorrect.";
    // The text thrown for this row is "Exception: boom"; only the part after the prefix may be
    // shown.
    QTest::newRow("prefixes removed") << 2 << "boom";
}

void LocationPinDialogTest::refusals() {
    QFETCH(int, kind);
    QFETCH(QString, error);
    SteppedAnimations animations;
    // The co_return makes this a coroutine, so the exceptions are kept in the task and come out
    // where it is awaited, not at the call.
    LocationPinDialog::PinCheck check = [kind](QString) -> QCoro::Task<bool> {
        if (kind == 1) {
            throw AuthApiException(QStringLiteral("The location PIN is incorrect."));
        }
        if (kind == 2) {
            throw std::runtime_error("Exception: boom");
        }
        co_return false;
    };
    LocationPinDialog dialog(m_window.get(), shop(), check);
    dialog.open();
    QTest::keyClicks(dialog.input(), QStringLiteral("9876"));
    QTRY_COMPARE(dialog.errorText(), error);
    QCOMPARE(dialog.input()->text(), QString());
    QCOMPARE(dialog.boxes()->count(), 0);
    QVERIFY(dialog.isShaking());
    QVERIFY(!dialog.isVerifying());
    QVERIFY(dialog.unlockButton()->isEnabled());
    QVERIFY(dialog.isVisible());
    // The shake moves the content to both sides and comes to rest.
    int left = 0;
    int right = 0;
    // The bound of 100 steps ends the loop even if the shake does not, and the check after it then
    // fails instead of hanging. A step adds 1 to the side the offset is on, and nothing to either
    // at 0.
    for (int frame = 0; frame < 100 && dialog.isShaking(); ++frame) {
        animations.step(10);
        left += dialog.shakeOffset() < 0;
        right += dialog.shakeOffset() > 0;
    }
    QVERIFY(!dialog.isShaking());
    QVERIFY(left > 0 && right > 0);
    QCOMPARE(dialog.shakeOffset(), 0);
}

void LocationPinDialogTest::whileVerifyingButtonsWaitAndASecondAnswerIsDropped() {
    // The answer comes only when the test lets it (an hour otherwise).
    m_check.delayMs = 60 * 60 * 1000;
    // 1111 would pass, so the late answer differs from the cancellation that the caller has
    // already been given.
    m_check.answer = [](const QString& pin) { return pin == QLatin1String("1111"); };
    auto* dialog = new LocationPinDialog(m_window.get(), shop(), m_check.fn());
    auto result = dialog->openAndWait();
    QTest::keyClicks(dialog->input(), QStringLiteral("1111"));
    QTRY_VERIFY(dialog->isVerifying());
    QVERIFY(!dialog->unlockButton()->isEnabled());
    QVERIFY(!dialog->cancelButton()->isEnabled());
    QCOMPARE(dialog->unlockButton()->text(), QString());
    // The close icon still works; the check's answer is then dropped.
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QCOMPARE(QCoro::waitFor(std::move(result)), LocationPinDialog::kCancelled);
    // A live timer shows that closing did not end the check; restarting it with 0 lets the answer
    // through at the next turn of the event loop.
    QVERIFY(m_check.waiting);
    m_check.waiting->start(0);
    QTRY_COMPARE(m_check.answered, 1);
    QCOMPARE(m_check.asked.size(), 1);
    // Deleted only now, so that the late answer arrives while the dialog is closed but still
    // exists.
    delete dialog;
}

void LocationPinDialogTest::results_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected"); // 1 yes, 0 no, -1 none
    QTest::newRow("right pin") << "pin" << 1;
    QTest::newRow("cancel") << "cancel" << 0;
    QTest::newRow("close icon") << "close" << 0;
    QTest::newRow("click outside") << "outside" << -1;
    QTest::newRow("escape") << "escape" << -1;
    // The expected 0 comes from the close icon, which the test presses after it has seen the
    // dialog still open.
    QTest::newRow("click on the card keeps it open") << "card" << 0;
}

void LocationPinDialogTest::results() {
    QFETCH(QString, action);
    QFETCH(int, expected);
    m_check.answer = [](const QString& pin) { return pin == QLatin1String("2468"); };
    auto task = LocationPinDialog::show(m_window.get(), shop(), m_check.fn());
    LocationPinDialog* dialog = nullptr;
    // The dialog is found here because its base constructor makes it a child of the page's window;
    // each retry searches again.
    QTRY_VERIFY((dialog = m_window->findChild<LocationPinDialog*>()) != nullptr && dialog->isVisible());
    // The input has the focus once the dialog is drawn.
    QTRY_VERIFY(dialog->input()->hasFocus());

    if (action == QLatin1String("pin")) {
        QTest::keyClicks(dialog->input(), QStringLiteral("2468"));
    } else if (action == QLatin1String("cancel")) {
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    } else if (action == QLatin1String("close")) {
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    } else if (action == QLatin1String("outside")) {
        // Three pixels from the corner lies on the shade, clear of the card centred in the 800 by
        // 600 window.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    } else if (action == QLatin1String("escape")) {
        QTest::keyClick(dialog->input(), Qt::Key_Escape);
    } else {
        QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::qWait(50);
        QVERIFY(dialog->isVisible());
        dialog->closeButton()->click();
    }
    const std::optional<bool> result = QCoro::waitFor(std::move(task));
    // No value becomes -1, which keeps a dismissal distinct from false, which becomes 0.
    QCOMPARE(result.has_value() ? int(*result) : -1, expected);
}

void LocationPinDialogTest::longNameIsCut() {
    const QString name = QStringLiteral("The Exceedingly Long Named Hardware, Paint and Garden Supplies Depot of Kampala");
    LocationPinDialog dialog(m_window.get(), shop(name), m_check.fn());
    dialog.open();
    // The text is cut to the label's width, so the checks wait until it has one.
    QTRY_VERIFY(dialog.subtitle()->width() > 0);
    QVERIFY(dialog.subtitle()->fullText() == QStringLiteral("Enter 4-digit PIN for \"%1\"").arg(name));
    QVERIFY(dialog.subtitle()->text().endsWith(QChar(0x2026)));
    QVERIFY(dialog.subtitle()->fontMetrics().horizontalAdvance(dialog.subtitle()->text()) <= dialog.subtitle()->width());
}

QTEST_MAIN(LocationPinDialogTest)
#include "location_pin_dialog_test.moc"
