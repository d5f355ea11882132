#pragma once

// One A4 business document (invoice, quotation, sale receipt or purchase
// order) as a PDF file, shared through the desktop's file opener. The
// callers map their record and the business settings to the fields below.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>

struct PdfInvoiceData {
    /// Printed under the partner's name when not empty.
    QString customerAddress;
    QString businessAddress;
    QString businessEmail;
    /// Base64, with or without a data-URL prefix.
    QString businessLogo;
    QString businessName;
    QString businessPhone;
    /// Shown as given.
    double balanceDue = 0;
    double amountPaid = 0;
    double subtotal = 0;
    QString businessWebsite;
    /// The customer or supplier.
    QString customerName;
    /// Maps with "name", "qty", "price" and "total".
    QList<QVariantMap> items;
    QString customerPhone;
    QString documentNumber;

    QString documentType = QStringLiteral("Invoice");
    QString status = QStringLiteral("Pending");
    std::optional<QDateTime> issueDate;
    std::optional<QDateTime> dueDate;
    /// Maps with "method", "date" and "amount".
    QList<QVariantMap> payments;
    double deliveryFee = 0;
    double discountAmount = 0;
    double taxAmount = 0;
    /// Subtotal + delivery fee - discount + tax when not given.
    std::optional<double> totalAmount;
};

/// A document written to be shared: where it is, and whether the desktop's
/// opener took it.
struct SharedPdf {
    QString path;
    bool opened = false;
};

class PdfInvoiceApi {
public:
    PdfInvoiceApi() = delete;

    /// Writes the document to the private shared-files folder and opens it
    /// with the desktop's file opener, waiting for the opener's answer.
    /// Fails when the fonts or the file fail; an opener that fails is told
    /// in the result (`opened` false), so the file can be offered itself.
    static QCoro::Task<SharedPdf> generateAndShareInvoice(PdfInvoiceData data);

    /// The finished PDF file's bytes.
    static QCoro::Task<QByteArray> generateInvoiceBytes(PdfInvoiceData data);
    /// Writes the document whole (or not at all) and gives its path.
    static QCoro::Task<QString> writeInvoice(PdfInvoiceData data);
    /// "<type>_<number>.pdf": spaces of the type become "_", and every run
    /// of other characters than letters, digits, "_" and "-" one "_".
    static QString fileName(const QString& documentType, const QString& documentNumber);
    /// A folder only this user can enter; created when missing.
    static QString sharedFolder();
    /// The quantity text of an item's "qty": "1" when absent.
    static QString quantityText(const QVariant& qty);
};
