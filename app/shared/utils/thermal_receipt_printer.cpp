#include "app/shared/utils/thermal_receipt_printer.hpp"

#include "app/shared/utils/escpos_receipt_builder.hpp"
#include "app/shared/utils/printer_transports.hpp"

namespace {

struct PrinterChoice {
    QString name;
    QString address;
};

/// The printer the settings name; fails with `missing` when they name none.
PrinterChoice choosePrinter(const std::optional<BusinessSettingsRecord>& settings, const QString& missing) {
    PrinterChoice choice;
    if (settings) {
        choice.name = settings->receiptPrinterName.trimmed();
        choice.address = settings->receiptPrinterUrl.trimmed();
    }
    if (choice.name.isEmpty() && choice.address.isEmpty()) {
        throw ThermalPrinterException(missing);
    }
    return choice;
}

const QString kSelectPrinter = QStringLiteral("Select a receipt printer in Settings before printing.");

} // namespace

QCoro::Task<void> ThermalReceiptPrinter::printSaleReceipt(PosSaleRecord sale,
                                                          std::optional<BusinessSettingsRecord> settings) {
    const PrinterChoice printer = choosePrinter(
        settings, QStringLiteral("Select a receipt printer in Settings before enabling auto print."));
    const QString job = QStringLiteral("Receipt ") + sale.receiptNumber;
    QByteArray bytes = EscPosReceiptBuilder(std::move(sale), std::move(settings)).build();
    co_await sendToPrinter(std::move(bytes), job, printer.name, printer.address);
}

QCoro::Task<void> ThermalReceiptPrinter::printDocumentReceipt(DocumentRecord document,
                                                              std::optional<BusinessSettingsRecord> settings) {
    const PrinterChoice printer = choosePrinter(settings, kSelectPrinter);
    const QString job = document.documentType + QLatin1Char(' ') + document.documentNumber;
    QByteArray bytes = EscPosDocumentReceiptBuilder(std::move(document), std::move(settings)).build();
    co_await sendToPrinter(std::move(bytes), job, printer.name, printer.address);
}

QCoro::Task<void> ThermalReceiptPrinter::printPurchaseReceipt(PurchaseOrderRecord order,
                                                              std::optional<BusinessSettingsRecord> settings) {
    const PrinterChoice printer = choosePrinter(settings, kSelectPrinter);
    const QString job = QStringLiteral("Purchase Order ") + order.displayId();
    QByteArray bytes = EscPosPurchaseReceiptBuilder(std::move(order), std::move(settings)).build();
    co_await sendToPrinter(std::move(bytes), job, printer.name, printer.address);
}

QCoro::Task<void> ThermalReceiptPrinter::printTestReceipt(BusinessSettingsRecord settings) {
    const PrinterChoice printer =
        choosePrinter(settings, QStringLiteral("Select a receipt printer before running a test print."));
    QByteArray bytes = EscPosTestReceiptBuilder(std::move(settings)).build();
    co_await sendToPrinter(std::move(bytes), QStringLiteral("Veltmark ESC/POS Test"), printer.name, printer.address);
}

QCoro::Task<void> ThermalReceiptPrinter::sendToPrinter(QByteArray bytes, QString jobName, QString printerName,
                                                       QString printerAddress) {
    if (printerAddress.startsWith(QLatin1String("tcp://")) || printerAddress.startsWith(QLatin1String("net://"))) {
        co_await printer_transport::writeNetwork(std::move(bytes), printerAddress);
        co_return;
    }
    if (printerAddress.startsWith(QLatin1String("bt://")) || printerAddress.startsWith(QLatin1String("bluetooth:"))) {
        printer_transport::writeBluetooth(bytes, printerName, jobName, printerAddress);
        co_return;
    }
    printer_transport::writeRaw(bytes, jobName, printerName.isEmpty() ? printerAddress : printerName);
}
