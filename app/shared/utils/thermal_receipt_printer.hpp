#pragma once

// Printing a sale, a quotation or invoice, a purchase order or a test page
// on the business's thermal receipt printer: the receipt is built as an
// ESC/POS byte stream and handed to a network printer ("tcp://host:port" or
// "net://host:port"), a Bluetooth printer paired with the system ("bt://...",
// "bluetooth:...") or a print queue of the system's spooler.

#include "app/core/backend/api_errors.hpp"
#include "app/documents/api/documents_models.hpp"
#include "app/pos/api/pos_models.hpp"
#include "app/purchasing/api/purchasing_models.hpp"
#include "app/settings/api/settings_models.hpp"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

/// A printing failure meant for the user; its text form is its message.
class ThermalPrinterException : public ApiException {
public:
    using ApiException::ApiException;
};

class ThermalReceiptPrinter {
public:
    ThermalReceiptPrinter() = delete;

    /// The print job "Receipt <number>".
    static QCoro::Task<void> printSaleReceipt(PosSaleRecord sale, std::optional<BusinessSettingsRecord> settings);
    /// The print job "<type> <number>".
    static QCoro::Task<void> printDocumentReceipt(DocumentRecord document,
                                                  std::optional<BusinessSettingsRecord> settings);
    /// The print job "Purchase Order <display id>".
    static QCoro::Task<void> printPurchaseReceipt(PurchaseOrderRecord order,
                                                  std::optional<BusinessSettingsRecord> settings);
    /// The print job "Veltmark ESC/POS Test".
    static QCoro::Task<void> printTestReceipt(BusinessSettingsRecord settings);

    /// Delivers a finished stream: over the network for a "tcp://" or
    /// "net://" address, as a Bluetooth printer's spooler job for "bt://" or
    /// "bluetooth:", else as a raw spooler job on the printer name (the
    /// address when the name is empty). Completes once every byte was handed
    /// over and the connection or job closed cleanly.
    static QCoro::Task<void> sendToPrinter(QByteArray bytes, QString jobName, QString printerName,
                                           QString printerAddress);
};
