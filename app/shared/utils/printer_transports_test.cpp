// Receipts reach a printer byte for byte over TCP and through a private CUPS
// scheduler's raw queue; every failure is the user's message: a bad or
// missing host, a port out of range, a refused connection, a printer that
// hangs up early, an unknown queue, a Bluetooth printer that is not there.

#include "app/shared/utils/escpos_receipt_builder.hpp"
#include "app/shared/utils/printer_transports.hpp"
#include "app/shared/utils/testing/byte_sink.hpp"
#include "app/shared/utils/testing/private_cups.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/tests/support/run.hpp"

#include <QTest>

#include <memory>

namespace {

const QByteArray kStream("\x1b@\x1bt\x10Hi\x00there\n\x1dVB\x00", 18);

/// The message of the delivery's failure; empty when it succeeded.
QString failureOf(const QString& name, const QString& address, const QByteArray& stream = kStream) {
    try {
        run(ThermalReceiptPrinter::sendToPrinter(stream, QStringLiteral("Receipt RCP-1"), name, address));
    } catch (const ThermalPrinterException& e) {
        return e.message();
    }
    return {};
}

} // namespace

class PrinterTransportsTest : public QObject {
    Q_OBJECT

private slots:
    void networkAddresses_data();
    void networkAddresses();
    void networkDeliversEveryByte();
    void networkFailures();
    void spoolerQueues();
};

void PrinterTransportsTest::networkAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port");
    QTest::newRow("no port") << "tcp://192.0.2.7" << "192.0.2.7" << qint64(9100);
    QTest::newRow("net with port") << "net://printer.local:9101" << "printer.local" << qint64(9101);
    QTest::newRow("port not a number") << "tcp://192.0.2.7:abc" << "192.0.2.7" << qint64(9100);
    QTest::newRow("further parts ignored") << "tcp:// 192.0.2.7 :9102:x" << "192.0.2.7" << qint64(9102);
    QTest::newRow("out of range kept") << "tcp://192.0.2.7:70000" << "192.0.2.7" << qint64(70000);
    QTest::newRow("no host") << "tcp://:9100" << "" << qint64(9100);
}

void PrinterTransportsTest::networkAddresses() {
    QFETCH(QString, address);
    QFETCH(QString, host);
    QFETCH(qint64, port);
    const printer_transport::NetworkTarget target = printer_transport::parseNetworkAddress(address);
    QCOMPARE(target.host, host);
    QCOMPARE(target.port, port);
}

void PrinterTransportsTest::networkDeliversEveryByte() {
    ByteSink sink;
    const QString port = QString::number(sink.port());
    QCOMPARE(failureOf({}, QStringLiteral("tcp://127.0.0.1:") + port), QString());
    // An address wins over a printer name.
    QCOMPARE(failureOf(QStringLiteral("Front desk"), QStringLiteral("net://localhost:") + port), QString());

    // A whole receipt through the print operation.
    PosSaleRecord sale;
    sale.receiptNumber = QStringLiteral("RCP-0042");
    sale.createdAt = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
    sale.items = {{QStringLiteral("Hammer"), 1, 100, 100}};
    BusinessSettingsRecord settings;
    settings.receiptPrinterUrl = QStringLiteral("  tcp://127.0.0.1:") + port + QStringLiteral(" ");
    settings.receiptPaperWidthMm = 58;
    run(ThermalReceiptPrinter::printSaleReceipt(sale, settings));

    QVERIFY(sink.waitForConnections(3));
    const QList<QByteArray> got = sink.received();
    QCOMPARE(got.at(0), kStream);
    QCOMPARE(got.at(1), kStream);
    QCOMPARE(got.at(2), EscPosReceiptBuilder(sale, settings).build());
}

void PrinterTransportsTest::networkFailures() {
    const QString prefix = QStringLiteral("Could not connect to network thermal printer at ");
    QCOMPARE(failureOf({}, QStringLiteral("tcp://:9100")), QStringLiteral("Invalid network printer IP address."));
    QCOMPARE(failureOf({}, QStringLiteral("tcp://  ")), QStringLiteral("Invalid network printer IP address."));
    QCOMPARE(failureOf({}, QStringLiteral("tcp://127.0.0.1:70000")),
             prefix + QStringLiteral("127.0.0.1:70000 (The port is outside 1 to 65535)."));
    QCOMPARE(failureOf({}, QStringLiteral("tcp://127.0.0.1:0")),
             prefix + QStringLiteral("127.0.0.1:0 (The port is outside 1 to 65535)."));

    const quint16 closed = closedLoopbackPort();
    QCOMPARE(failureOf({}, QStringLiteral("tcp://127.0.0.1:%1").arg(closed)),
             prefix + QStringLiteral("127.0.0.1:%1 (Connection refused).").arg(closed));

    // A printer that hangs up before taking everything: far more than the
    // socket buffers hold, so the loss cannot pass unseen.
    ByteSink rude(ByteSink::Mode::closeAtOnce);
    const QString early = failureOf({}, QStringLiteral("tcp://127.0.0.1:%1").arg(rude.port()), QByteArray(32 << 20, 'x'));
    QVERIFY2(early.startsWith(prefix + QStringLiteral("127.0.0.1:%1 (").arg(rude.port())), qPrintable(early));
    QVERIFY(early.endsWith(QStringLiteral(").")));
}

void PrinterTransportsTest::spoolerQueues() {
    ByteSink sink;
    PrivateCups cups(QStringLiteral("Receipt"), sink.port());
    QVERIFY2(cups.failure().isEmpty(), qPrintable(cups.failure()));

    // By name, by the address text when the name is empty, and a Bluetooth
    // printer that the spooler knows.
    QCOMPARE(failureOf(QStringLiteral("Receipt"), {}), QString());
    QCOMPARE(failureOf({}, QStringLiteral("Receipt")), QString());
    QCOMPARE(failureOf(QStringLiteral("Receipt"), QStringLiteral("bt://00:11:22:33:44:55")), QString());
    QVERIFY2(sink.waitForConnections(3), qPrintable(cups.log()));
    for (const QByteArray& got : sink.received()) {
        QCOMPARE(got.toHex(' '), kStream.toHex(' '));
    }

    QCOMPARE(failureOf(QStringLiteral("Nope"), {}), QStringLiteral("Could not open printer Nope."));
    QCOMPARE(failureOf(PrivateCups::kRefusingQueue, {}), QStringLiteral("Could not start ESC/POS receipt job."));
    // Prefixes are case-sensitive: this is a queue name, not a network address.
    QCOMPARE(failureOf({}, QStringLiteral("TCP://127.0.0.1:9100")),
             QStringLiteral("Could not open printer TCP://127.0.0.1:9100."));
    QCOMPARE(failureOf({}, QStringLiteral("bt://00:11:22:33:44:55")),
             QStringLiteral("Bluetooth printer \"bt://00:11:22:33:44:55\" must be paired in Windows Bluetooth settings "
                            "or streamed directly from the mobile app."));
    QCOMPARE(failureOf(QStringLiteral("Shelf printer"), QStringLiteral("bluetooth:shelf")),
             QStringLiteral("Bluetooth printer \"Shelf printer\" must be paired in Windows Bluetooth settings "
                            "or streamed directly from the mobile app."));
    QCOMPARE(sink.received().size(), 3);
}

QTEST_MAIN(PrinterTransportsTest)
#include "printer_transports_test.moc"
