// Forms during their save, against the real server (see page_leaver.hpp):
// each form below is left during a save that is answered and during one that
// is refused, and the answer then arrives for a page that no longer exists;
// the theme changes, with its blend, during each write (the pages restyle
// in place); and the window is closed with each dialog open,
// the page going before its dialog, while an answer the dialog or its page
// waits for is on the way where there is one.

#include "app/core/auth/ui/pages/auth_page.hpp"
#include "app/core/auth/ui/widgets/location_pin_dialog.hpp"
#include "app/core/auth/ui/widgets/overlay_dialog.hpp"
#include "app/core/update/update_dialog.hpp"
#include "app/dashboard/ui/dashboard_page.hpp"
#include "app/dashboard/ui/dashboard_texts.hpp"
#include "app/customers/ui/pages/customer_form.hpp"
#include "app/customers/ui/pages/edit_customer.hpp"
#include "app/customers/ui/pages/new_customer.hpp"
#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/history_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/pos/ui/pages/sale/cart_panel.hpp"
#include "app/pos/ui/pages/sale/custom_order_form.hpp"
#include "app/pos/ui/pages/sale/new_sale_page.hpp"
#include "app/pos/ui/pages/sale/pos_terminal.hpp"
#include "app/pos/ui/pages/sale/serial_dialog.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"
#include "app/settings/ui/api_keys_section.hpp"
#include "app/settings/ui/business_profile_section.hpp"
#include "app/settings/ui/danger_zone_section.hpp"
#include "app/stock/ui/pages/import_stock_page.hpp"
#include "app/stock/ui/pages/new_stock_page.hpp"
#include "app/stock/ui/widgets/product_image_input.hpp"
#include "app/tests/page_leaver.hpp"
#include "app/tests/support/event_wait.hpp"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <utility>

namespace {

/// A download site on loopback that holds every request until `release()`,
/// then answers the held ones and every later one with a few bytes.
class HeldDownloads : public QObject {
public:
    // Listening without naming a port lets the system pick a free one, which url() then reads back
    // from the server.
    HeldDownloads() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // A socket starts out as a child of the server. Taken over by this object, it no
                // longer depends on the server's lifetime.
                socket->setParent(this);
                m_held.append(socket);
                // A connection that comes after the release is already in the list here, so
                // release() answers it at once.
                if (m_released) {
                    release();
                }
            }
        });
    }
    QString url(const QString& file) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(file);
    }
    // Counts the connections accepted and not yet answered. It falls back to 0 on release, because
    // release() empties the list.
    int held() const { return int(m_held.size()); }
    // May be called again: a later call finds only the sockets that came since, and with none it
    // writes nothing.
    void release() {
        m_released = true;
        // The list is emptied before the first write, so each socket is answered once and the loop
        // walks a list of its own.
        for (QTcpSocket* socket : std::exchange(m_held, {})) {
            if (socket != nullptr) {
                // The reply goes out without reading the request, so any path gets the same body.
                // Content-Length must match that body: "MZ-setup" is 8 bytes.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 8\r\n"
                              "Connection: close\r\n\r\nMZ-setup");
                // Closes only after the bytes still waiting have been written, so the short reply
                // is not cut off.
                socket->disconnectFromHost();
            }
        }
    }

private:
    QTcpServer m_server;
    // Guarded pointers: a socket deleted while it is held reads as null, and release() passes over
    // it.
    QList<QPointer<QTcpSocket>> m_held;
    bool m_released = false;
};

} // namespace

// Three data-driven tests share one fixture and its server. The two that save take their form from
// writeFor(), hand its build and save steps to PageLeaver, and compare what the server stores
// through expectStored(). The third opens a dialog by its row name and deletes the window under
// it.
class LeaveDuringSaveTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the rows. A skip or a failure here keeps every test function from running,
    // so the rows can count on the records made below.
    void initTestCase() {
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
        m_item = m_fixture.createItem(m_fixture.owner(), QStringLiteral("Cordless drill"), 1000);
        // An item tracked by serial makes the till ask which unit is sold, which the "till
        // serials" row needs. The quantity of 2 agrees with the two serials listed.
        StockItemDraft serials;
        serials.name = QStringLiteral("Pixel Phone");
        serials.category = QStringLiteral("Phones");
        serials.trackingType = QStringLiteral("serial");
        serials.serials = {QStringLiteral("SN-001"), QStringLiteral("SN-002")};
        serials.quantity = 2;
        serials.costPrice = 400000;
        serials.sellingPrice = 900000;
        const RealBackend::Owner& owner = m_fixture.owner();
        m_serialItem = run(AppClients::instance().stock.createItem(owner.token, owner.businessId, serials)).id;
        // The order of the two fields matters: the dialog test reaches the date as fieldInput(0)
        // and the image as fieldInput(1).
        run(AppClients::instance().settings.createPOSTemplate(
            owner.token, owner.businessId,
            {{}, {}, QStringLiteral("Engraving"), QStringLiteral("shoppingCart"),
             {{QStringLiteral("Due"), QStringLiteral("date")}, {QStringLiteral("Design"), QStringLiteral("image")}},
             QStringLiteral("Active")}));
    }

    // A check that fails between pause() and resume() returns from the test at once. Resuming here
    // keeps the next row from starting against a stopped server.
    void cleanup() {
        m_fixture.backend().resume();
    }

    // Four forms, each answered and refused, make eight rows. The till's checkout is not among
    // them, since writeFor() has no refusal for it.
    void leaveEachFormDuringItsSave_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("refused");
        for (const char* form : {"new customer", "edit customer", "edit sale", "record payment"}) {
            // Qt Test turns a plain C string streamed into a row into a QString, so it fits the
            // QString column.
            QTest::newRow(qPrintable(QStringLiteral("%1, answered").arg(QLatin1String(form)))) << form << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, refused").arg(QLatin1String(form)))) << form << true;
        }
    }

    void leaveEachFormDuringItsSave() {
        QFETCH(QString, form);
        QFETCH(bool, refused);
        // This talks to the server, creating the record to edit or reading a count, so it has to
        // come before leave(), during which the server is stopped.
        const Write write = writeFor(form, refused);
        // An answered row passes an empty string, even though writeFor() may have filled in a
        // statement. The refused new customer also passes an empty one: its unknown session brings
        // the refusal.
        PageLeaver(m_fixture).leave(write.build, write.save, refused ? write.refuse : QString());
        // Only an answered save has a stored result to look for. A refused row passes if the app
        // survives the answer.
        if (!refused) {
            expectStored(write);
        }
        // The answer reached the app, which is still running.
        PageLeaver(m_fixture).settle();
    }

    // Here the till's checkout has a row too, because these writes are all answered.
    void themeChangeDuringEachWrite_data() {
        QTest::addColumn<QString>("form");
        for (const char* form : {"till checkout", "new customer", "edit customer", "edit sale", "record payment"}) {
            QTest::newRow(form) << form;
        }
    }

    void themeChangeDuringEachWrite() {
        // A theme change restyles the page in place while the write waits
        // for its answer.
        QFETCH(QString, form);
        const Write write = writeFor(form, false);
        // The same build and save steps as in the leaving test, but the page gets a theme change
        // during the write. The empty third argument means nothing is done to refuse it.
        PageLeaver(m_fixture).leave(write.build, write.save, {}, PageLeaver::How::changeTheme);
        expectStored(write);
        PageLeaver(m_fixture).settle();
    }

    // The names are also the keys the test branches on, and a name that no branch knows ends up in
    // the last one, the update download. "till customer" also begins with "till custom", so its
    // own branch must stay ahead of that prefix check.
    void closeWindowWithEachDialogOpen_data() {
        QTest::addColumn<QString>("dialog");
        for (const char* dialog : {"new API key", "revoke API key", "delete business", "location PIN", "till customer",
                                   "till serials", "sales date range", "stock image", "stock import file", "till custom date",
                                   "till custom image", "dashboard day", "dashboard date range", "business logo",
                                   "sign-in PIN", "update download"}) {
            QTest::newRow(dialog) << dialog;
        }
    }

    // Most branches set `window`, leave their dialog open and fall through to the shared deletion
    // at the end. The pickers' branch deletes its window itself and returns early.
    void closeWindowWithEachDialogOpen() {
        // The window goes with its page and the open dialog in one delete:
        // the page goes first, and the dialog's answer (dismissed) must
        // not reach it.
        QFETCH(QString, dialog);
        const RealBackend::Owner& owner = m_fixture.owner();
        const PageContext ctx = m_fixture.context();
        // Only the update row downloads from it. In the other rows it holds nothing, and the
        // release at the end does nothing.
        HeldDownloads downloads;
        QWidget* window = nullptr;
        if (dialog == QLatin1String("new API key") || dialog == QLatin1String("revoke API key")) {
            auto* section = new settings_ui::ApiKeysSection(ctx);
            // The spy is attached before the window is made, so a load that finishes early is
            // still recorded. The two sections below do the same.
            QSignalSpy loaded(section, &settings_ui::ApiKeysSection::loadFinished);
            window = m_fixture.window(section);
            QVERIFY(loaded.wait(kEventWaitMs));
            if (dialog == QLatin1String("new API key")) {
                section->createKey();
            } else {
                // The key is made after the section has loaded, so its id and name are handed to
                // revokeKey() directly.
                QString keyId;
                m_fixture.createApiKey(owner, QStringLiteral("Website"), &keyId);
                section->revokeKey(keyId, QStringLiteral("Website"));
            }
        } else if (dialog == QLatin1String("delete business")) {
            auto* section = new settings_ui::DangerZoneSection(ctx);
            QSignalSpy loaded(section, &settings_ui::DangerZoneSection::loadFinished);
            window = m_fixture.window(section);
            QVERIFY(loaded.wait(kEventWaitMs));
            section->deleteStore();
        } else if (dialog == QLatin1String("location PIN")) {
            auto* section = new settings_ui::BusinessProfileSection(ctx);
            QSignalSpy loaded(section, &settings_ui::BusinessProfileSection::loadFinished);
            window = m_fixture.window(section);
            QVERIFY(loaded.wait(kEventWaitMs));
            section->showSetPinModal(false);
        } else if (dialog == QLatin1String("till customer") || dialog == QLatin1String("till serials")) {
            PageContext sale = ctx;
            sale.kind = PageKind::NewSalePage;
            auto* page = new NewSalePage(sale);
            window = m_fixture.window(page);
            // The till's products are in (it starts out loading them).
            till::TillController* till = page->terminal()->controller();
            // Both flags must clear: the products have to be loaded and the catalogue done with
            // them before an item can go into the cart.
            QTRY_VERIFY(!till->loadingProducts() && !till->catalogue().loading());
            PageLeaver(m_fixture).settle();
            if (dialog == QLatin1String("till serials")) {
                // The till waits for the pick to add its line.
                page->terminal()->controller()->addToCart(m_serialItem);
                QTRY_VERIFY(window->findChild<till::SerialSelectionDialog*>() != nullptr);
            } else {
                // A line goes into the cart first, and the click waits until the customer button
                // shows.
                page->terminal()->controller()->addToCart(m_item);
                QTRY_VERIFY(page->terminal()->cartPanel()->customerButton()->isVisible());
                QTest::mouseClick(page->terminal()->cartPanel()->customerButton(), Qt::LeftButton);
            }
        } else if (dialog == QLatin1String("sales date range")) {
            // The history's load is on the way while the dialog is open.
            PageContext history = ctx;
            history.kind = PageKind::NewSalePage;
            history.showHistory = true;
            // The server stops before the page exists, so the history's first read cannot be
            // answered before the dialog opens.
            m_fixture.backend().pause();
            // Taken before the page is built, so that a call made in its constructor counts as new
            // for waitForCallOut().
            const int sent = api::callsSent();
            auto* page = new PosView(history);
            window = m_fixture.window(page);
            PageLeaver(m_fixture).waitForCallOut(sent, window);
            page->chooseTime(sales::kDateRange);
        } else if (dialog == QLatin1String("stock image") || dialog == QLatin1String("stock import file") ||
                   dialog.startsWith(QLatin1String("till custom")) || dialog.startsWith(QLatin1String("dashboard")) ||
                   dialog == QLatin1String("business logo")) {
            // The window goes while the picker (of a file or a day) is open, from
            // the event loop (a picker with a loop of its own is closed from inside it).
            PageContext form = ctx;
            QWidget* page = nullptr;
            if (dialog == QLatin1String("stock image")) {
                form.kind = PageKind::NewStockPage;
                page = new NewStockPage(form);
            } else if (dialog == QLatin1String("stock import file")) {
                form.kind = PageKind::ImportStockPage;
                page = new ImportStockPage(form);
            } else if (dialog.startsWith(QLatin1String("dashboard"))) {
                form.kind = PageKind::DashboardPage;
                page = new dashboard::DashboardPage(form);
            } else if (dialog == QLatin1String("business logo")) {
                page = new settings_ui::BusinessProfileSection(form);
            } else {
                // What remains here are the two "till custom" rows.
                form.kind = PageKind::NewSalePage;
                page = new NewSalePage(form);
            }
            // A guarded pointer, because the timer below deletes the window while this function is
            // still running. It then reads null, both for a later tick and for the check at the
            // end.
            QPointer<QWidget> shown = m_fixture.window(page);
            PageLeaver(m_fixture).settle();
            if (auto* sale = qobject_cast<NewSalePage*>(page)) {
                // A till template with a date and a picture, its form on show.
                till::TillController* till = sale->terminal()->controller();
                // Templates arrive from the server, so the first one can be chosen only once the
                // list is filled.
                QTRY_VERIFY(!till->templates().empty());
                till->selectTemplate(till->templates().front());
                QVERIFY(sale->terminal()->customForm() != nullptr);
            }
            bool opened = false;
            // A picker with its own event loop does not return to this function until it closes,
            // so the closing has to come from a timer, which still fires inside that loop.
            QTimer closer;
            connect(&closer, &QTimer::timeout, this, [&] {
                // The window is checked first, since it is null once deleted. A dialog that exists
                // but is not yet visible is left for a later tick.
                auto* picker = shown ? shown->findChild<QDialog*>() : nullptr;
                if (picker != nullptr && picker->isVisible()) {
                    opened = true;
                    // Stopped before the delete, so that no further tick comes if the deletion
                    // runs events.
                    closer.stop();
                    delete shown.data();
                }
            });
            // Started before the picker is opened. Started afterwards, it would never run for a
            // picker that blocks the call.
            closer.start(50);
            if (auto* stock = qobject_cast<NewStockPage*>(page)) {
                emit stock->imageInput()->pickRequested();
            } else if (auto* profile = qobject_cast<settings_ui::BusinessProfileSection*>(page)) {
                // A press on the logo's tile (the parent of its remove button).
                QTRY_VERIFY(profile->findChild<QWidget*>(QStringLiteral("removeLogo")) != nullptr);
                QWidget* logo = profile->findChild<QWidget*>(QStringLiteral("removeLogo"))->parentWidget();
                QTest::mousePress(logo, Qt::LeftButton, {}, QPoint(40, 48));
            } else if (auto* board = qobject_cast<dashboard::DashboardPage*>(page)) {
                // "dashboard day" asks for a single date; the other dashboard row asks for a
                // range.
                board->choosePeriod(dialog == QLatin1String("dashboard day") ? dashboard::kSpecificDate
                                                                             : dashboard::kDateRange);
            } else if (auto* sale = qobject_cast<NewSalePage*>(page)) {
                till::CustomOrderForm* custom = sale->terminal()->customForm();
                if (dialog == QLatin1String("till custom date")) {
                    // Field 0 is the template's "Due" date, a line edit whose last action opens
                    // the calendar.
                    auto* date = qobject_cast<QLineEdit*>(custom->fieldInput(0));
                    QVERIFY(date != nullptr && !date->actions().isEmpty());
                    date->actions().last()->trigger();
                } else {
                    // Field 1 is the template's "Design" image, where a click on the widget itself
                    // opens the file picker.
                    QWidget* picture = custom->fieldInput(1);
                    QVERIFY(picture != nullptr);
                    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
                }
            } else {
                // The casts above have ruled out the other pages, so this one can only be the
                // import page.
                static_cast<ImportStockPage*>(page)->_pickFile();
            }
            // For a picker that blocked, this is already true. For one that returned at once, the
            // waiting here runs the event loop in which the timer fires.
            QTRY_VERIFY(opened);
            QVERIFY(shown.isNull());
            PageLeaver(m_fixture).settle();
            // `window` is still null in this branch, so the shared steps below must not run.
            return;
        } else if (dialog == QLatin1String("sign-in PIN")) {
            // A business behind a PIN at sign-in; the PIN's check is on the way.
            RealBackend& backend = m_fixture.backend();
            // A random name keeps the member's address and the session token apart from those of
            // earlier runs on the same database.
            const QString name = QUuid::createUuid().toString(QUuid::Id128);
            const RealBackend::Owner locked =
                backend.createMember(name + QStringLiteral("@pin.test"), QStringLiteral("Locked Shop"));
            // The PIN set here has to match the digits typed into the dialog below.
            QVERIFY(run(AuthApiClient().setBusinessPin(locked.token, locked.businessId, std::nullopt,
                                                       QStringLiteral("4321"), true)));
            // A session of its own, whose businesses the server has not read yet.
            const QString token = name + QUuid::createUuid().toString(QUuid::Id128);
            // The sessions table holds the SHA-256 of the token in hex, while the page is given
            // the token itself. The database computes the hash, so the two agree.
            QString error;
            backend.sql(QStringLiteral("INSERT INTO sessions (user_id, token_hash, expires_at) VALUES "
                                       "('%1', encode(digest('%2', 'sha256'), 'hex'), now() + interval '1 day')")
                            .arg(locked.userId, token),
                        &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            auto* page = new AuthPage(AuthApiClient(), [](const AuthBusiness&, const QString&, const QString&) {});
            window = m_fixture.window(page);
            page->processAccessToken(token, false);
            LocationPinDialog* pin = nullptr;
            // The dialog appears only after the server has answered the sign-in, so each try looks
            // it up again and keeps the pointer for the typing below.
            QTRY_VERIFY((pin = window->findChild<LocationPinDialog*>()) != nullptr && pin->isVisible());
            // The server stops only now: sign-in needed its answers, while the PIN check must stay
            // without one.
            backend.pause();
            // The fourth digit is enough to start the check; no button is pressed. The next line
            // makes sure it is under way.
            QTest::keyClicks(pin->input(), QStringLiteral("4321"));
            QTRY_VERIFY(pin->isVerifying());
        } else {
            // "Update & Restart" with the installer's download on the way.
            auto* page = new QWidget;
            window = m_fixture.window(page);
            UpdateService::Options options;
            options.currentVersion = QStringLiteral("1.0.0");
            // A folder without an updater beside the app.
            const QTemporaryDir app;
            options.executableDir = app.path();
            options.executablePath = app.filePath(QStringLiteral("Veltmark"));
            // Replaced by a step that does nothing, so that an update reaching its exit cannot end
            // the test process through it.
            options.exitApp = [] {};
            AppUpdateInfo info;
            info.updateAvailable = true;
            info.currentVersion = QStringLiteral("1.0.0");
            info.latestVersion = QStringLiteral("1.1.0");
            info.downloadUrl = downloads.url(QStringLiteral("Veltmark-Setup.exe"));
            info.releaseNotes = QStringLiteral("• Faster till");
            UpdateDialog::show(page, info, UpdateService(options));
            auto* update = window->findChild<UpdateDialog*>();
            QVERIFY(update != nullptr && update->updateButton() != nullptr);
            QTest::mouseClick(update->updateButton(), Qt::LeftButton);
            // One held connection shows that the download has reached the site and is waiting, so
            // the window closes in the middle of it.
            QTRY_COMPARE(downloads.held(), 1);
            QVERIFY(update->isUpdating());
        }
        // Makes sure a dialog of either kind is really open; without one, the deletion below would
        // prove nothing.
        QTRY_VERIFY(window->findChild<OverlayDialog*>() != nullptr || window->findChild<QDialog*>() != nullptr);
        delete window;
        // What the deletion set off runs while the server is still stopped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // processEvents() alone may leave deferred deletions for later, which is why they were
        // sent on the line before. Only after both does the server resume, so its answers find the
        // page gone.
        QCoreApplication::processEvents();
        m_fixture.backend().resume();
        downloads.release();
        PageLeaver(m_fixture).settle();
    }

private:
    /// A form's write: how to build the form and start its save, what the
    /// server then holds, and what makes the server refuse it.
    struct Write {
        std::function<QWidget*()> build;
        std::function<void(QWidget*)> save;
        // Asks the database anew on each call and returns trimmed text, so expectStored() can
        // repeat it and compare it with `expected`.
        std::function<QString()> stored;
        QString expected;
        // SQL that removes the record the save is about. It stays empty for the till's checkout
        // and for the new customer.
        QString refuse;
    };

    // Prepares the records a form needs and returns its steps without running them. The steps run
    // after this function has returned, so they hold copies of the context, ids and names; only
    // the backend, which belongs to the fixture, is held by reference.
    Write writeFor(const QString& form, bool refused) {
        RealBackend& backend = m_fixture.backend();
        const RealBackend::Owner& owner = m_fixture.owner();
        // A copy, so a page kind, record id or unknown session set for one form does not reach the
        // next.
        PageContext ctx = m_fixture.context();
        std::function<QWidget*()> build;
        std::function<void(QWidget*)> save;
        // The server holds the save once it answered.
        std::function<QString()> stored;
        QString expected;
        // What makes the server refuse the save, run while it is stopped.
        QString refuse;
        if (form == QLatin1String("till checkout")) {
            // The sale of one drill, paid in full, from the till's own "Complete Sale".
            const QString count = QStringLiteral("SELECT count(*) FROM sales WHERE business_id = '%1'").arg(owner.businessId);
            // Earlier rows may have left sales behind, so the target is relative: with 5 sales
            // now, the checkout must bring "6". The count is therefore read before the save
            // starts.
            expected = QString::number(backend.sql(count).trimmed().toInt() + 1);
            build = [ctx] {
                PageContext sale = ctx;
                sale.kind = PageKind::NewSalePage;
                return new NewSalePage(sale);
            };
            save = [item = m_item](QWidget* page) {
                till::PosTerminal* terminal = static_cast<NewSalePage*>(page)->terminal();
                // The catalogue's answer has come; its products are made on
                // a worker thread, which may not have finished.
                QTRY_VERIFY(terminal->controller()->product(item).has_value());
                terminal->controller()->addToCart(item);
                till::CartTotals* totals = terminal->cartPanel()->totals();
                QVERIFY(totals != nullptr);
                // One drill costs 1000, so this pays the sale in full.
                totals->amountPaidField()->setText(QStringLiteral("1000"));
                QTest::mouseClick(totals->completeButton(), Qt::LeftButton);
                // Shows that the click really started the checkout. A failed check in this lambda
                // leaves only the lambda; the caller carries on.
                QVERIFY(terminal->controller()->checkingOut());
            };
            stored = [&backend, count] { return backend.sql(count).trimmed(); };
        } else if (form == QLatin1String("new customer")) {
            // The name is new on each call, so the count below can only be 0 or 1 whatever other
            // rows have saved.
            const QString name = QStringLiteral("Left %1").arg(QUuid::createUuid().toString(QUuid::Id128));
            ctx.kind = PageKind::NewCustomerPage;
            if (refused) {
                // Nothing in the data refuses a new customer; a session the server does not know does.
                ctx.accessToken = QStringLiteral("not-a-session");
            }
            build = [ctx] { return new NewCustomerPage(ctx); };
            save = [name](QWidget* page) {
                auto* form = static_cast<NewCustomerPage*>(page);
                form->form()->nameField()->setText(name);
                form->form()->phoneField()->setText(QStringLiteral("0701 000 001"));
                form->save();
            };
            stored = [&backend, name] {
                return backend.sql(QStringLiteral("SELECT count(*) FROM customers WHERE name = '%1'").arg(name)).trimmed();
            };
            expected = QStringLiteral("1");
        } else if (form == QLatin1String("edit customer")) {
            CustomerDraft draft;
            draft.name = QStringLiteral("Amina");
            draft.phone = QStringLiteral("0701 000 000");
            // Each row gets a customer of its own, because a refused row deletes it. The phone
            // starts as 0701 000 000, so finding 0772 555 000 later proves that the edit was
            // stored.
            const QString id = run(ctx.clients->customers.createCustomer(owner.token, owner.businessId, draft)).id;
            ctx.kind = PageKind::EditCustomerPage;
            ctx.recordId = id;
            build = [ctx] { return new EditCustomerPage(ctx); };
            save = [](QWidget* page) {
                auto* form = static_cast<EditCustomerPage*>(page);
                form->form()->phoneField()->setText(QStringLiteral("0772 555 000"));
                form->save();
            };
            stored = [&backend, id] {
                return backend.sql(QStringLiteral("SELECT phone FROM customers WHERE id = '%1'").arg(id)).trimmed();
            };
            expected = QStringLiteral("0772 555 000");
            refuse = QStringLiteral("DELETE FROM customers WHERE id = '%1'").arg(id);
        } else {
            // Both remaining forms work on a fresh sale of one drill at 1000, made for this row
            // alone.
            const QString id = m_fixture.createSale(owner, {{m_item, "Cordless drill", 1, 1000}}, "Okello", "0701", {}).id;
            if (form == QLatin1String("edit sale")) {
                build = [ctx, id] {
                    return new EditSalePage(id, ctx.accessToken, ctx.businessId, ctx.clients, [] {}, [] {});
                };
                save = [](QWidget* page) {
                    auto* form = static_cast<EditSalePage*>(page);
                    form->customerNameInput()->setText(QStringLiteral("Okello M."));
                    form->save();
                };
                stored = [&backend, id] {
                    return backend.sql(QStringLiteral("SELECT customer_name FROM sales WHERE id = '%1'").arg(id)).trimmed();
                };
                expected = QStringLiteral("Okello M.");
            } else {
                build = [ctx, id] { return new ShowSalePage(id, ctx.accessToken, ctx.businessId, ctx.clients, {}); };
                save = [](QWidget* page) {
                    // A part payment, 400 of the 1000. The sale's payments are then counted, and
                    // one is expected.
                    static_cast<ShowSalePage*>(page)->recordPayment({}, QStringLiteral("Cash"), QString(), 400);
                };
                stored = [&backend, id] {
                    return backend.sql(QStringLiteral("SELECT count(*) FROM sale_payments WHERE sale_id = '%1'").arg(id))
                        .trimmed();
                };
                expected = QStringLiteral("1");
            }
            // Shared by both sale forms: with the sale gone, neither the edit nor the payment has
            // a record to apply to.
            refuse = QStringLiteral("DELETE FROM sales WHERE id = '%1'").arg(id);
        }
        // The values fill Write by position, so their order must follow its fields. `refuse` is
        // returned for answered rows too, and the caller leaves it out.
        return {build, save, stored, expected, refuse};
    }

    /// Waits until the server holds the write's result.
    void expectStored(const Write& write) {
        // Each look is a psql run: bounded by the clock, not by a count of looks.
        const QDeadlineTimer deadline(kEventWaitMs);
        // Ends as soon as the stored text matches, or when the time is up, with a pause of 200 ms
        // between looks.
        while (write.stored() != write.expected && !deadline.hasExpired()) {
            QTest::qWait(200);
        }
        // Reads once more after the loop, so a write that never arrived fails here with both the
        // stored and the expected text shown.
        QCOMPARE(write.stored(), write.expected);
    }

    SalesFixture m_fixture;
    // The drill, priced 1000. The payment in the till's checkout and the sales made in writeFor()
    // rely on that price.
    QString m_item;
    QString m_serialItem;
};

QTEST_MAIN(LeaveDuringSaveTest)
#include "leave_during_save_test.moc"
