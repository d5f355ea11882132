// The Documents screens against the real server: a new invoice composed with
// a picked customer, a line picked from stock, a typed line, a payment,
// discount and tax, whose stored totals equal the form's; editing that keeps
// stored payments as they were; the detail page's print (real TCP printer),
// share (PDF read back) and failures, and its customer captions in line when
// the name wraps; the list's back-end filters, delete
// and export; and the errors the user sees.

#include "app/core/backend/api_errors.hpp"
#include "app/customers/ui/testing/page_test_support.hpp"
#include "app/documents/ui/document_output.hpp"
#include "app/documents/ui/pages/document_form.hpp"
#include "app/documents/ui/pages/document_lines.hpp"
#include "app/documents/ui/pages/documents.hpp"
#include "app/documents/ui/pages/new_document.hpp"
#include "app/documents/ui/pages/show_document.hpp"
#include "app/documents/ui/widgets/document_status_badge.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"
#include "app/shared/utils/testing/byte_sink.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextLayout>

using namespace documents_ui;

// The tests run in the order they are declared and lean on each other: initTestCase makes the
// customer and the stock item, newInvoiceIsStoredWithTheFormsTotals fills m_invoice, and the
// detail and list tests read it. The list test also counts the owner's documents, so a test placed
// before it must delete what it creates or use a business of its own.
class DocumentsUiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // start() answers with a text that says what went wrong, empty when all is well. A skip
        // here skips every test of the class.
        const QString problem = m_env.start(QStringLiteral("owner@documents.test"), QStringLiteral("Kampala Hardware"));
        if (!problem.isEmpty()) {
            QSKIP(qPrintable(problem));
        }
        // The new invoice test finds this customer by the last digits of the phone and the stock
        // item by its brand, so these values are tied to what is typed there.
        CustomerDraft c;
        c.customerSince = QDate(2025, 1, 2).startOfDay();
        c.customerType = QStringLiteral("Retail");
        c.name = QStringLiteral("Amina Nakato");
        c.phone = QStringLiteral("0772 100200");
        c.email = QStringLiteral("amina@nakato.ug");
        c.status = QStringLiteral("Active");
        m_customer = run(CustomerApiClient().createCustomer(m_env.owner.token, m_env.owner.businessId, c));
        StockItemDraft s;
        s.name = QStringLiteral("Cement 50kg");
        s.brand = QStringLiteral("Hima");
        s.category = QStringLiteral("Building");
        s.sellingPrice = 38000;
        s.quantity = 100;
        m_cement = run(StockApiClient().createItem(m_env.owner.token, m_env.owner.businessId, s));
        // The desktop's file opener stands in as a script that only succeeds.
        m_bin = QDir(m_env.home->path()).filePath(QStringLiteral("bin"));
        QDir().mkpath(m_bin);
        setOpener("#!/bin/sh\nexit 0\n");
        qputenv("PATH", m_bin.toUtf8() + ':' + qgetenv("PATH"));
    }

    void cleanupTestCase() {
        m_env.backend.reset();
        m_env.home.reset();
    }

    void moneyText_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero is empty") << 0.0 << "";
        QTest::newRow("negative is empty") << -5.0 << "";
        QTest::newRow("whole, no separators") << 1500000.0 << "1500000";
        QTest::newRow("one decimal") << 12.5 << "12.5";
        QTest::newRow("two decimals") << 1234.56 << "1234.56";
        // Rounded to two decimals first, 3.00, and then the empty decimals are dropped.
        QTest::newRow("rounds to whole") << 2.999 << "3";
        // The sign is judged before rounding: 0.004 is above zero and gives "0", while 0.0 itself
        // gives empty text.
        QTest::newRow("rounds to nothing") << 0.004 << "0";
    }

    void moneyText() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(documents_ui::moneyText(amount), text);
    }

    void badgeColours() {
        // The list's badges compare without case; the header's badge exactly.
        QCOMPARE(roleColor(paymentRole(QStringLiteral("PAID"))), QColor(0x16, 0xA3, 0x4A));
        QCOMPARE(roleColor(paymentRole(QStringLiteral("unpaid"))), AppTheme::errorColor());
        QCOMPARE(roleColor(paymentRole(QString())), AppTheme::current().colors.textMuted);
        QCOMPARE(roleColor(statusRole(QStringLiteral("VOID"))), AppTheme::errorColor());
        // The header's badge trims but does not fold case: "accepted" stays muted, while "
        // Accepted " gets its colour.
        QCOMPARE(DocumentStatusBadge(QStringLiteral("accepted")).color(), AppTheme::colors().textMuted);
        QCOMPARE(DocumentStatusBadge(QStringLiteral(" Accepted ")).color(), QColor(0x16, 0xA3, 0x4A));
        // Blanks only count as no status, which reads as a draft.
        QCOMPARE(DocumentStatusBadge(QStringLiteral("  ")).label(), QStringLiteral("Draft"));
        QCOMPARE(typeLabel(QStringLiteral("INVOICE")), QStringLiteral("Invoice"));
        // Anything but "invoice" falls to "Quotation", unknown words included.
        QCOMPARE(typeLabel(QStringLiteral("quote")), QStringLiteral("Quotation"));
    }

    void formTotalsAndChecks() {
        DocumentForm form({QStringLiteral("New Document"), QStringLiteral("Save Document"), PageContext(), std::nullopt,
                           std::nullopt});
        QCOMPARE(form.documentType(), QStringLiteral("quotation"));
        QCOMPARE(form.status(), QStringLiteral("Draft"));
        QCOMPARE(form.issueDate(), std::optional<QDate>(QDate::currentDate()));
        QVERIFY(!form.dueDate());
        QCOMPARE(form.lines().size(), 1);
        // The only line cannot be removed, so the form keeps at least one.
        QVERIFY(!form.lines()[0]->removeButton()->isEnabled());
        QCOMPARE(form.summaryRow(QStringLiteral("Total Amount"))->value(), QStringLiteral("UGX 0"));

        LineItemRow* line = form.lines()[0];
        // The quantity starts at "1" and the keys are added after it; the minus, the letter and
        // the second point are refused, which leaves "1" followed by "2.51".
        QTest::keyClicks(line->quantityField(), QStringLiteral("-a2.5.1"));
        QCOMPARE(line->quantityField()->text(), QStringLiteral("12.51"));
        line->quantityField()->setText(QStringLiteral("2.5"));
        // Typing puts in the thousands separator; the total must still read the field as 1200, and
        // 2.5 x 1200 makes 3,000.
        QTest::keyClicks(line->priceField(), QStringLiteral("1200"));
        QCOMPARE(line->priceField()->text(), QStringLiteral("1,200"));
        QCOMPARE(line->totalText(), QStringLiteral("UGX 3,000"));

        struct Case {
            double price;
            const char* discount;
            const char* tax;
            bool inclusive;
            double total;
        };
        // With 2.5 of each, a price of 40 gives a subtotal of 100. Less 10 it is 90: tax included
        // leaves it there, tax on top makes 108. A discount of 500 exceeds the subtotal and the
        // total stops at 0.
        for (const Case& c : {Case{40, "10", "18", true, 90}, Case{40, "10", "18", false, 108},
                              Case{40, "500", "", false, 0}}) {
            line->priceField()->setText(QString::number(c.price));
            form.discountField()->setText(QString::fromLatin1(c.discount));
            form.taxField()->setText(QString::fromLatin1(c.tax));
            form.taxToggle()->setChecked(c.inclusive);
            QCOMPARE(form.subtotal(), 100.0);
            QCOMPARE(form.total(), c.total);
        }
        form.taxToggle()->setChecked(true);
        // Lets waiting events run before the tax row is looked up under its new caption.
        QTest::qWait(0);
        QVERIFY(form.summaryRow(QStringLiteral("Tax / VAT included")));
        form.addPayment();
        form.payments()[0]->amountField()->setText(QStringLiteral("150"));
        form.discountField()->clear();
        QCOMPARE(form.paid(), 150.0);
        // With the discount cleared and no tax the total is 100; 150 paid would leave -50, but the
        // balance stops at 0.
        QCOMPARE(form.balance(), 0.0);

        // Checks run on submit: an empty name, a zero quantity and an empty
        // payment block it; an empty unit price does not.
        QSignalSpy submitted(&form, &DocumentForm::submitted);
        form.show();
        form.payments()[0]->amountField()->clear();
        form.submit();
        QCOMPARE(submitted.count(), 0);
        QCOMPARE(toastMessages(&form).last(), QStringLiteral("Fill the required document fields before saving."));
        form.payments()[0]->removeButton()->click();
        // The row may go only after the click has returned, hence the retry.
        QTRY_COMPARE(form.payments().size(), 0);
        // isVisibleTo asks about the note's own state below the form, whether or not the window is
        // on screen yet.
        QVERIFY(form.paymentsNote()->isVisibleTo(&form));
        form.customerField()->setText(QStringLiteral("Walk-in buyer"));
        line->nameField()->setText(QStringLiteral("Labour"));
        line->priceField()->clear();
        // Customer and line name are filled by now, so the quantity alone blocks the form. A lone
        // point gets past the key filter but is not a number.
        for (const char* qty : {"0", ".", ""}) {
            line->quantityField()->setText(QString::fromLatin1(qty));
            form.submit();
            QCOMPARE(submitted.count(), 0);
        }
        line->quantityField()->setText(QStringLiteral("1"));
        form.submit();
        QCOMPARE(submitted.count(), 1);
        // The first argument of the first signal: the draft that the form hands over for saving.
        const DocumentDraft draft = submitted.at(0).at(0).value<DocumentDraft>();
        QCOMPARE(draft.items.size(), 1);
        // The cleared price is sent as 0.
        QCOMPARE(draft.items[0].unitPrice, 0.0);
        // The form leaves the request id empty; it is not the form's task to give one.
        QVERIFY(draft.requestId.isEmpty());
    }

    void newInvoiceIsStoredWithTheFormsTotals() {
        PageContext ctx = m_env.context(PageKind::DocumentsPage);
        // Declared before the page, because the callback refers to it for as long as the page
        // lives.
        int saved = 0;
        ctx.onSaved = [&] { ++saved; };
        NewDocumentPage page(ctx);
        page.resize(1100, 900);
        // The spy is set before show(), so a load started by showing the page cannot be missed.
        // The suggestions must have arrived before anything is typed into the fields that offer
        // them.
        QSignalSpy suggestions(page.form(), &DocumentForm::suggestionsLoaded);
        page.show();
        QVERIFY(suggestions.wait(kEventWaitMs));
        DocumentForm* form = page.form();
        form->typeChoice()->button(QStringLiteral("invoice"))->click();
        form->statusChoice()->button(QStringLiteral("Sent"))->click();

        // The customer picked from the suggestions by its phone.
        form->customerField()->setFocus();
        // Digits from the end of the phone, so the search has to look inside the number and not
        // only at names.
        QTest::keyClicks(form->customerField(), QStringLiteral("100200"));
        QTRY_VERIFY(form->customerField()->popupVisible());
        // Return goes to the completer's popup, not to the field: this picks the offered customer,
        // which fills in name, phone and id together.
        QTest::keyClick(form->customerField()->completer()->popup(), Qt::Key_Return);
        QCOMPARE(form->customerField()->text(), QStringLiteral("Amina Nakato"));
        QCOMPARE(form->phoneField()->text(), QStringLiteral("0772 100200"));
        QCOMPARE(form->customerId(), m_customer.id);

        // A line picked from stock, and a typed one.
        LineItemRow* cement = form->lines()[0];
        cement->nameField()->setFocus();
        // The brand in lower case, which finds the item although its name does not contain the
        // word.
        QTest::keyClicks(cement->nameField(), QStringLiteral("hima"));
        QTRY_VERIFY(cement->nameField()->popupVisible());
        QTest::keyClick(cement->nameField()->completer()->popup(), Qt::Key_Return);
        QCOMPARE(cement->stockItemId(), std::optional<QString>(m_cement.id));
        // A price filled in from stock has no separators, unlike one typed by hand.
        QCOMPARE(cement->priceField()->text(), QStringLiteral("38000"));
        // 2.5 x 38,000 makes 95,000 for this line.
        cement->quantityField()->setText(QStringLiteral("2.5"));
        form->addItem();
        LineItemRow* delivery = form->lines()[1];
        delivery->nameField()->setText(QStringLiteral("Delivery"));
        // The quantity stays at the 1 a new line starts with, so the line comes to 15,000.
        QTest::keyClicks(delivery->priceField(), QStringLiteral("15000"));
        form->addPayment();
        PaymentRow* payment = form->payments()[0];
        // Sends the signal of a choice directly, with no menu to open.
        emit payment->methodField()->chosen(QStringLiteral("Mobile Money"));
        QTest::keyClicks(payment->amountField(), QStringLiteral("50000"));
        payment->referenceField()->setText(QStringLiteral("MM-1"));
        QTest::keyClicks(form->discountField(), QStringLiteral("1000"));
        QTest::keyClicks(form->taxField(), QStringLiteral("1800"));
        // A pick is made in its two parts: the field takes the date, then the signal announces it
        // to whoever listens.
        form->dueField()->setDate(QDate(2025, 4, 1));
        emit form->dueField()->dateChosen(QDate(2025, 4, 1));

        QSignalSpy finished(&page, &DocumentFormPage::saveFinished);
        form->submitButton()->click();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("Document created."));
        QCOMPARE(saved, 1);

        // The list is asked only for the id, filtered to invoices, of which the owner has just
        // this one. The lines and payments are read from the single document below.
        const QList<DocumentRecord> listed =
            run(m_documents.listDocuments(m_env.owner.token, m_env.owner.businessId, "", "", "invoice"));
        QCOMPARE(listed.size(), 1);
        const DocumentRecord stored = run(m_documents.getDocument(m_env.owner.token, m_env.owner.businessId, listed[0].id));
        QCOMPARE(stored.documentType, QStringLiteral("invoice"));
        QCOMPARE(stored.status, QStringLiteral("Sent"));
        QCOMPARE(stored.customerId, m_customer.id);
        QCOMPARE(stored.items.size(), 2);
        QCOMPARE(stored.items[0].stockItemId, m_cement.id);
        // The typed line has no stock item behind it, and its id comes back as empty text.
        QCOMPARE(stored.items[1].stockItemId, QString());
        // The form still holds its values after the save, so the back end's sums are compared with
        // those the user saw.
        QCOMPARE(stored.subtotal, form->subtotal());
        QCOMPARE(stored.totalAmount, form->total());
        QCOMPARE(stored.amountPaid, form->paid());
        QCOMPARE(stored.balanceDue, form->balance());
        // Worked out by hand as well, so that a mistake shared by form and back end would show:
        // 95,000 + 15,000 - 1,000 + 1,800 = 110,800.
        QCOMPARE(stored.totalAmount, 95000.0 + 15000 - 1000 + 1800);
        QCOMPARE(stored.payments[0].method, QStringLiteral("Mobile Money"));
        QCOMPARE(stored.issueDate->date(), QDate::currentDate());
        QCOMPARE(stored.dueDate->date(), QDate(2025, 4, 1));
        // Kept for the detail and list tests, which open and print this invoice.
        m_invoice = stored;
    }

    void editKeepsStoredPaymentsAndDays() {
        // A payment made elsewhere: a method outside the four and a time with seconds.
        DocumentDraft d;
        d.documentType = QStringLiteral("invoice");
        d.customerName = QStringLiteral("Counter sale");
        d.issueDate = QDate(2025, 3, 5).startOfDay();
        // Filled in the order of the struct's fields: stock item id, name, quantity, unit price.
        // Moving a field there changes what this means.
        d.items = {{QString(), QStringLiteral("Paint"), 3, 1234.5}};
        d.payments = {{QStringLiteral("Cheque"), 1000.25, QStringLiteral("CHQ-9"),
                       QDateTime(QDate(2025, 3, 5), QTime(7, 45, 12), Qt::UTC)}};
        const DocumentRecord original = run(m_documents.createDocument(m_env.owner.token, m_env.owner.businessId, d));

        PageContext ctx = m_env.context(PageKind::DocumentsPage);
        ctx.recordId = original.id;
        EditDocumentPage page(ctx);
        QSignalSpy loaded(&page, &EditDocumentPage::loaded);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        // Taken only after `loaded`, when the record to edit has been read.
        DocumentForm* form = page.form();
        QVERIFY(form);
        // An edit never sends the type, so the form offers no choice of it.
        QVERIFY(!form->typeChoice());
        QCOMPARE(form->issueField()->text(), QStringLiteral("5th Mar, 2025"));
        // The field can show only its own methods and falls back to "Cash" for the cheque. The
        // save must not take that over: the stored method is checked again below.
        QCOMPARE(form->payments()[0]->methodField()->value(), QStringLiteral("Cash"));
        form->notesField()->setPlainText(QStringLiteral("Only the notes changed"));
        QSignalSpy finished(&page, &DocumentFormPage::saveFinished);
        form->submitButton()->click();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("Document updated."));
        // Read anew from the back end, so the checks see what was stored and not what the page
        // remembers.
        const DocumentRecord after = run(m_documents.getDocument(m_env.owner.token, m_env.owner.businessId, original.id));
        QCOMPARE(after.notes, QStringLiteral("Only the notes changed"));
        QCOMPARE(after.payments.size(), 1);
        QCOMPARE(after.payments[0].method, QStringLiteral("Cheque"));
        // The cents and the seconds are the parts a trip through form fields could lose.
        QCOMPARE(after.payments[0].amount, 1000.25);
        // Both sides are turned to UTC, so the same instant is compared whatever the local zone.
        QCOMPARE(after.payments[0].createdAt->toUTC(), original.payments[0].createdAt->toUTC());
        QCOMPARE(after.issueDate->date(), QDate(2025, 3, 5));
        QCOMPARE(after.items[0].unitPrice, 1234.5);
        QCOMPARE(after.totalAmount, original.totalAmount);

        // Removed meanwhile: the back end's message with its status.
        run(m_documents.deleteDocument(m_env.owner.token, m_env.owner.businessId, original.id));
        // The page stays open after a save, so the same button sends the edit again, now for a
        // document that is gone.
        form->submitButton()->click();
        // saveFinished comes after a failed save as well, which makes this the second one.
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("Document not found. (404)"));
    }

    void detailPrintsAndShares() {
        // Needs the invoice stored by newInvoiceIsStoredWithTheFormsTotals; without it the test
        // stops here.
        QVERIFY(!m_invoice.id.isEmpty());
        PageContext ctx = m_env.context(PageKind::DocumentsPage);
        ctx.recordId = m_invoice.id;
        QString edited = QStringLiteral("<none>");
        ctx.onEdit = [&](const QString& id) { edited = id; };
        ShowDocumentPage page(ctx);
        QSignalSpy loaded(&page, &ShowDocumentPage::loaded);
        page.resize(1000, 900);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        QVERIFY(page.details());
        // The texts as rendered, so a value that is set but not drawn would not count.
        const QStringList texts = renderedTexts(page.details());
        QVERIFY(texts.contains(QStringLiteral("Invoice #") + m_invoice.documentNumber));
        QVERIFY(texts.contains(QStringLiteral("1st Apr, 2025")));
        QVERIFY(page.details()->findChild<BarcodeBlock*>()->encoded());
        QCOMPARE(page.details()->findChild<DocumentStatusBadge*>()->label(), QStringLiteral("Sent"));
        // The lines switch between table and cards at 560 of available width
        // (the page less 24 on each side at these widths).
        QVERIFY(page.linesAsTable());
        // 607 - 48 leaves 559, one short of the table; 608 - 48 is exactly 560 and brings it back.
        page.resize(607, 900);
        QTRY_VERIFY(!page.linesAsTable());
        page.resize(608, 900);
        QTRY_VERIFY(page.linesAsTable());
        page.resize(1000, 900);
        QTRY_COMPARE(page.width(), 1000);

        // No printer set up.
        QSignalSpy printed(&page, &ShowDocumentPage::printFinished);
        // At this point the business has no printer address, so the print ends with a hint and not
        // with a connection.
        run(page.printThermal());
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("Select a receipt printer in Settings before printing."));
        // A real TCP printer gets the number and the total.
        ByteSink sink;
        // Only the printer address is set in this update.
        BusinessSettingsUpdate update;
        update.receiptPrinterUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(sink.port());
        // Saved after the page was loaded, so the print has to work with newer settings than those
        // in force at that time.
        run(SettingsApiClient().updateSettings(m_env.owner.token, m_env.owner.businessId, update));
        run(page.printThermal());
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("Receipt sent to thermal printer."));
        // The toast alone does not prove that anything arrived, so the test waits for the
        // connection before it reads the bytes.
        QVERIFY(sink.waitForConnections(1));
        const QByteArray bytes = sink.received().first();
        QVERIFY(bytes.contains(m_invoice.documentNumber.toUtf8()));
        QVERIFY(bytes.contains("UGX 110,800"));

        run(page.sharePdf());
        QCOMPARE(toastMessages(&page).last(), QStringLiteral("PDF ready to share."));
        // The path is built with the same functions that name shared files, from the shown type
        // "Invoice" and the document's number.
        const QString pdf = QDir(PdfInvoiceApi::sharedFolder()).filePath(PdfInvoiceApi::fileName(QStringLiteral("Invoice"), m_invoice.documentNumber));
        const QString text = pdf_tools::text(pdf);
        // On a failure the message shows the start of the PDF's text only.
        QVERIFY2(text.contains(m_invoice.documentNumber), qPrintable(text.left(400)));
        QVERIFY(text.contains(QStringLiteral("Amina Nakato")));
    }

    void detailPhoneWrapsOnlyBetweenNumbers() {
        DocumentDraft draft;
        draft.documentType = QStringLiteral("quotation");
        draft.customerName = QStringLiteral("Kampala Traders");
        // Two numbers with blanks inside each: a line may end at the slash but not within a
        // number.
        draft.customerPhone = QStringLiteral("+256 772 410 118 / +256 414 410 118");
        draft.status = QStringLiteral("Draft");
        draft.items = {{QString(), QStringLiteral("Iron sheets"), 2, 52000}};
        // A business of its own, so the other tests' counts stay theirs.
        const RealBackend::Owner shop =
            m_env.backend->createMember(QStringLiteral("phones@documents.test"), QStringLiteral("Phone Shop"));
        const DocumentRecord document = run(m_documents.createDocument(shop.token, shop.businessId, draft));
        PageContext ctx = m_env.context(PageKind::DocumentsPage);
        // The context comes with the first owner's access; token and business must both change to
        // the new shop, or its document would not be found.
        ctx.accessToken = shop.token;
        ctx.businessId = shop.businessId;
        ctx.recordId = document.id;
        ShowDocumentPage page(ctx);
        QSignalSpy loaded(&page, &ShowDocumentPage::loaded);
        page.resize(1366 - 72, 720);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        QLabel* phone = nullptr;
        for (QLabel* label : page.details()->findChildren<QLabel*>()) {
            // The label joins the parts of a number with no-break spaces (U+00A0), so they are
            // turned into plain ones to compare. text() returns a copy; the label itself is not
            // touched.
            if (label->text().replace(QChar(0x00A0), QLatin1Char(' ')) == draft.customerPhone) {
                phone = label;
            }
        }
        QVERIFY(phone != nullptr);
        const QStringList numbers{QStringLiteral("+256 772 410 118"), QStringLiteral("+256 414 410 118")};
        // Wide, medium and just wide enough for the table of lines, so the customer block is given
        // different room.
        for (const int width : {1366 - 72, 1000, 608}) {
            page.resize(width, 720);
            QTRY_COMPARE(page.width(), width);
            // The label's width is read below, so the layout must have come to rest first.
            QVERIFY(waitSettled(&page));
            // Each line the label shows holds whole numbers only.
            QTextLayout layout(phone->text(), phone->font());
            // QLabel does not tell where its lines break, so its text is laid out again with the
            // same font, width and word wrap.
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            // createLine gives an invalid line once the text is used up, which ends the loop. The
            // width must be set before the line's length is read, as it decides how much text
            // fits.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(phone->contentsRect().width());
                const QString shown = phone->text().mid(line.textStart(), line.textLength()).replace(QChar(0x00A0), QLatin1Char(' '));
                // A line "+256 772 410 118 /" splits into a whole number and a blank, and passes;
                // a line that holds only "+256 772" matches neither number and fails.
                for (const QString& part : shown.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                    QVERIFY2(part.trimmed().isEmpty() || numbers.contains(part.trimmed()),
                             qPrintable(QStringLiteral("%1 px: \"%2\"").arg(width).arg(shown)));
                }
            }
            layout.endLayout();
        }
    }

    void detailCustomerCaptionsStayInLine() {
        // When the customer's name wraps, NAME, PHONE and ADDRESS still stand
        // on one line above their values: in each theme, and after a change
        // of theme in place.
        DocumentDraft draft;
        draft.documentType = QStringLiteral("invoice");
        draft.customerName = QStringLiteral("Nakawa Hardware and Building Supplies Cooperative Society of Eastern Kampala");
        draft.customerPhone = QStringLiteral("0772 410118");
        draft.status = QStringLiteral("Draft");
        draft.items = {{QString(), QStringLiteral("Iron sheets"), 2, 52000}};
        const RealBackend::Owner shop =
            m_env.backend->createMember(QStringLiteral("names@documents.test"), QStringLiteral("Name Shop"));
        const DocumentRecord document = run(m_documents.createDocument(shop.token, shop.businessId, draft));
        PageContext ctx = m_env.context(PageKind::DocumentsPage);
        ctx.accessToken = shop.token;
        ctx.businessId = shop.businessId;
        ctx.recordId = document.id;
        // One controller serves the whole program, so the mode found here is put back at the end.
        ThemeController* theme = ThemeController::instance();
        const ThemeMode before = theme->mode();
        // Each pair is the theme the page is built in and the one it is shown in: two stay the
        // same, two change while the page is open.
        const QList<std::pair<bool, bool>> cases{{false, false}, {true, true}, {false, true}, {true, false}};
        for (const auto& [builtDark, shownDark] : cases) {
            const QString name = QStringLiteral("%1 to %2").arg(builtDark ? "dark" : "light", shownDark ? "dark" : "light");
            theme->setMode(builtDark ? ThemeMode::dark : ThemeMode::light, false);
            ShowDocumentPage page(ctx);
            QSignalSpy loaded(&page, &ShowDocumentPage::loaded);
            page.resize(1000, 900);
            page.show();
            QVERIFY(loaded.wait(kEventWaitMs));
            // Changed after the load, so the finished page has to restyle itself in place.
            theme->setMode(shownDark ? ThemeMode::dark : ThemeMode::light, false);
            QVERIFY(waitSettled(&page));
            // Finds a label by its exact text. The cast gives both returns the same type, which
            // the lambda needs to work out its own.
            const auto find = [&page](const QString& text) {
                for (QLabel* label : page.details()->findChildren<QLabel*>()) {
                    if (label->text() == text) {
                        return label;
                    }
                }
                return static_cast<QLabel*>(nullptr);
            };
            QLabel* value = find(draft.customerName);
            QVERIFY(value);
            // Makes sure the case is a real one: were the name to fit one line, the captions would
            // stand level without being tested.
            QVERIFY2(value->height() >= 2 * value->fontMetrics().lineSpacing(), qPrintable(name + QStringLiteral(": the name fits one line")));
            // The first row of each caption's letters, as drawn.
            const QImage image = page.details()->grab().toImage();
            // Collects the height of each caption's first drawn row, in the order NAME, PHONE,
            // ADDRESS.
            QList<int> tops;
            for (const char* caption : {"NAME", "PHONE", "ADDRESS"}) {
                QLabel* label = find(QLatin1String(caption));
                QVERIFY2(label, caption);
                // The label's place within the details, since that is where the image starts. It
                // is used as pixel positions, which holds at a device pixel ratio of 1.
                const QRect area(label->mapTo(page.details(), QPoint(0, 0)), label->size());
                // The corner pixel stands for the background, so this works in light and dark
                // alike.
                const QRgb ground = image.pixel(area.topLeft());
                int top = -1;
                // Goes down row by row to the first pixel that differs from the background;
                // setting `top` also ends the outer loop.
                for (int y = area.top(); y <= area.bottom() && top < 0; ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        if (image.pixel(x, y) != ground) {
                            top = y;
                            break;
                        }
                    }
                }
                // Still -1 when the whole area has one colour, that is, when no letters were
                // drawn.
                QVERIFY2(top >= 0, caption);
                tops.append(top);
            }
            // Compares the drawn letters and not the labels' edges: labels that start level can
            // still set their text at different heights.
            QVERIFY2(tops[1] == tops[0] && tops[2] == tops[0],
                     qPrintable(QStringLiteral("%1: NAME at %2, PHONE at %3, ADDRESS at %4").arg(name).arg(tops[0]).arg(tops[1]).arg(tops[2])));
        }
        theme->setMode(before, false);
    }

    void listFiltersDeletesAndExports() {
        DocumentDraft q;
        q.documentType = QStringLiteral("quotation");
        q.customerName = QStringLiteral("Kato Builders");
        q.status = QStringLiteral("Draft");
        // 10 x 52,000 makes the 520,000 expected in the export below.
        q.items = {{QString(), QStringLiteral("Iron sheets"), 10, 52000}};
        const DocumentRecord quotation = run(m_documents.createDocument(m_env.owner.token, m_env.owner.businessId, q));

        PageContext ctx = m_env.context(PageKind::DocumentsPage);
        DocumentsPage page(ctx);
        QSignalSpy loaded(&page, &DocumentsPage::loaded);
        page.resize(1280, 800);
        page.show();
        QVERIFY(loaded.wait(kEventWaitMs));
        // The stored invoice and this quotation; the edit test deleted its document, and the other
        // tests used businesses of their own.
        QCOMPARE(page.documents().size(), 2);
        // The cards are checked by position, so a change of their order has to be followed here.
        QCOMPARE(page.cards()->cardWidgets()[1]->data().value, QStringLiteral("1"));
        QCOMPARE(page.cards()->cardWidgets()[2]->data().value, QStringLiteral("1"));
        QVERIFY(!page.cards()->cardWidgets()[3]->data().trendUp);

        // The back end filters by type, status and search.
        emit page.typeDropdown()->chosen(QStringLiteral("quotation"));
        QVERIFY(loaded.wait(kEventWaitMs));
        QCOMPARE(page.documents().size(), 1);
        QCOMPARE(page.documents()[0].id, quotation.id);
        // Takes the type filter back before the status is tried, so that one filter at a time
        // explains the result.
        emit page.typeDropdown()->chosen(QStringLiteral("All Types"));
        QVERIFY(loaded.wait(kEventWaitMs));
        emit page.statusDropdown()->chosen(QStringLiteral("Sent"));
        QVERIFY(loaded.wait(kEventWaitMs));
        QCOMPARE(page.documents().size(), 1);
        QCOMPARE(page.documents()[0].id, m_invoice.id);
        emit page.statusDropdown()->chosen(QStringLiteral("All Status"));
        QVERIFY(loaded.wait(kEventWaitMs));
        // Three keystrokes, three loads: only the newest answer is shown.
        QTest::keyClicks(page.searchField(), QStringLiteral("QUO"));
        // Waits until no load is running, not for one signal, since several answers may come in.
        QTRY_COMPARE(page.listState().loading, false);
        QCOMPARE(page.documents().size(), 1);
        QCOMPARE(page.documents()[0].id, quotation.id);
        // The report names the two dropdown filters only; the search text, still set at this
        // point, is not among them.
        QCOMPARE(page.exportFilters(), (ReportFilters{{QStringLiteral("Type"), QStringLiteral("All Types")},
                                                     {QStringLiteral("Status"), QStringLiteral("All Status")}}));
        QCOMPARE(page.exportRows()[0].value(QStringLiteral("type")).toString(), QStringLiteral("Quotation"));
        QCOMPARE(page.exportRows()[0].value(QStringLiteral("total")).toDouble(), 520000.0);
        // Clearing the field loads once more without a search, and both documents come back.
        page.searchField()->clear();
        QTRY_COMPARE(page.documents().size(), 2);

        // Printing a list row reads the document again (the list carries no lines).
        ByteSink sink;
        BusinessSettingsUpdate update;
        update.receiptPrinterUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(sink.port());
        run(SettingsApiClient().updateSettings(m_env.owner.token, m_env.owner.businessId, update));
        // A copy, so it stays valid whatever happens to the page's list. The last row is the
        // invoice, as the cement printed below shows.
        DocumentRecord row = page.documents().last();
        QVERIFY(row.items.isEmpty());
        run(page.printThermal(row));
        QCOMPARE(toastMessages(&page).last(), row.documentNumber + QStringLiteral(" sent to thermal printer."));
        QVERIFY(sink.waitForConnections(1));
        // The item's name can come only from the second read, since the row itself had no lines.
        QVERIFY(sink.received().first().contains("Cement 50kg"));
        run(page.sharePdf(row));
        QCOMPARE(toastMessages(&page).last(), row.documentNumber + QStringLiteral(" ready to share."));

        // The opener fails (no program takes a PDF, as for root): nothing is
        // said to be ready; the banner says the file was not opened and
        // offers it, with its path to copy and "Show in Folder".
        setOpener("#!/bin/sh\nexit 4\n");
        // Shown toasts are held until the test ends, so the earlier ones must go for an empty list
        // to mean that this share said nothing.
        clearToasts(&page);
        run(page.sharePdf(row));
        QVERIFY2(toastMessages(&page).isEmpty(), qPrintable(toastMessages(&page).join(" | ")));
        const QList<ExportToastBanner*> banners = page.findChildren<ExportToastBanner*>();
        // Checked before first(), which needs a list that is not empty.
        QCOMPARE(banners.size(), 1);
        ExportToastBanner* unopened = banners.first();
        QCOMPARE(unopened->state(), ExportToastBanner::State::unopened);
        const QString sharedPath = unopened->path();
        // The file is written although the opener failed, and it stays in the shared folder for
        // the user to find.
        QVERIFY2(QFile::exists(sharedPath) && sharedPath.startsWith(PdfInvoiceApi::sharedFolder()), qPrintable(sharedPath));
        QVERIFY(pdf_tools::text(sharedPath).contains(row.documentNumber));
        auto* pathLabel = unopened->findChild<QLabel*>(QStringLiteral("exportToastPath"));
        QVERIFY(pathLabel != nullptr);
        // The label carries zero-width spaces (U+200B) in the path; they are taken out to compare.
        QCOMPARE(pathLabel->text().remove(QChar(0x200B)), sharedPath);
        auto* folder = unopened->findChild<QPushButton*>(QStringLiteral("exportToastFolder"));
        QVERIFY(folder != nullptr && folder->text() == QStringLiteral("Show in Folder"));
        auto* copy = unopened->findChild<QPushButton*>(QStringLiteral("exportToastCopy"));
        QVERIFY(copy != nullptr);
        copy->click();
        // What is copied must be the plain path, without the label's zero-width spaces, or it
        // could not be pasted and used.
        QCOMPARE(QGuiApplication::clipboard()->text(), sharedPath);
        // The banner is removed and the opener made to succeed again, so the steps below start as
        // the test did.
        delete unopened;
        setOpener("#!/bin/sh\nexit 0\n");

        // Cleared first, because the check below compares the full list of toasts and not just the
        // last one.
        clearToasts(&page);
        // The first row is the quotation, so the invoice is what remains.
        run(page.deleteDocument(page.documents().first()));
        QCOMPARE(toastMessages(&page), QStringList{QStringLiteral("Document deleted.")});
        QCOMPARE(page.documents().size(), 1);

        // The back end stopped.
        m_env.stopReaching();
        run(page.reload());
        QCOMPARE(page.message()->text(), QStringLiteral("Cannot reach the Veltmark server."));
        // A failed reload shows its message but keeps the rows already loaded.
        QCOMPARE(page.documents().size(), 1);
        NewDocumentPage create(ctx);
        create.show();
        // The two names are all that this form lacks: the quantity starts at 1 and an empty price
        // is allowed. It therefore gets past its checks and fails only at the back end.
        create.form()->customerField()->setText(QStringLiteral("Offline"));
        create.form()->lines()[0]->nameField()->setText(QStringLiteral("Item"));
        QSignalSpy finished(&create, &DocumentFormPage::saveFinished);
        create.form()->submit();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(toastMessages(&create).last(), QStringLiteral("Cannot reach the Veltmark server."));
        // The next test uses the same back end, so it must be within reach again.
        m_env.reachAgain();
    }

    void anotherBusinessNeverShowsTheLastOnesDocuments() {
        const RealBackend::Owner second =
            m_env.backend->createMember(QStringLiteral("second@documents.test"), QStringLiteral("Second Shop"));
        DocumentDraft draft;
        draft.documentType = QStringLiteral("quotation");
        draft.customerName = QStringLiteral("Switch Builders");
        draft.status = QStringLiteral("Draft");
        draft.items = {{QString(), QStringLiteral("Iron sheets"), 2, 52000}};
        // Stored for the first business, so its list is not empty and a leftover row would show
        // after the switch to the second, which has no documents.
        run(m_documents.createDocument(m_env.owner.token, m_env.owner.businessId, draft));
        // The lambda tells the shared check how to read the rows of this kind of page.
        checkSwitchDropsTheOldBusiness<DocumentsPage>(m_env, PageKind::DocumentsPage, second,
                                                [](const DocumentsPage& page) { return page.documents(); });
    }

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    // Started in initTestCase and used by the later tests; holds the back end, its first owner and
    // the home folder.
    PageTestBackend m_env;
    DocumentsApiClient m_documents;
    CustomerRecord m_customer;
    StockItem m_cement;
    // Its id is empty until newInvoiceIsStoredWithTheFormsTotals has run.
    DocumentRecord m_invoice;
    // The folder put first on the PATH; setOpener writes its script there.
    QString m_bin;

    /// The stand-in opener runs `script`.
    void setOpener(const QByteArray& script) {
        // The file must bear the name that is looked up on the PATH.
        QFile opener(QDir(m_bin).filePath(QStringLiteral("xdg-open")));
        // Truncated, so nothing of a longer earlier script is left behind the new one.
        QVERIFY(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        opener.write(script);
        // Closed before use, so the whole script is on disk when it is run.
        opener.close();
        // A new file is not executable by default, and without that right the lookup would pass it
        // over.
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// The pages are widgets, so a QApplication must exist before the test object and live until the
// last test has ended.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DocumentsUiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "documents_ui_test.moc"
