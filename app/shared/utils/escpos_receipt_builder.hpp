#pragma once

// ESC/POS byte streams for 58, 76 and 80 mm thermal rolls: the sale receipt,
// the quotation or invoice receipt, the purchase-order receipt and the test
// page. Each builder is made for one printout and gives all its bytes from
// `build`. Text is one byte per character (code page WPC1252 is selected);
// characters above U+00FF print as "?".

#include "app/documents/api/documents_models.hpp"
#include "app/pos/api/pos_models.hpp"
#include "app/purchasing/api/purchasing_models.hpp"
#include "app/settings/api/settings_models.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// Column widths of the item table, in characters.
struct ReceiptTableWidths {
    int item;
    int quantity;
    int total;
};

namespace escpos {

/// 58, 76 or 80 from the settings; anything else, and no settings, gives 80.
int paperWidth(const std::optional<BusinessSettingsRecord>& settings);
int charsPerLine(int paperWidthMm);
ReceiptTableWidths tableWidths(int paperWidthMm);
/// The widest logo, in dots.
int logoWidthLimit(int paperWidthMm);

/// Typographic quotes and dashes become their plain forms, control
/// characters become spaces, and surrounding whitespace is trimmed.
QString clean(const QString& text);
/// One byte per UTF-16 code unit; code units above 0xFF become "?".
QByteArray encode(const QString& text);
/// Cleaned and cut or padded on the right to exactly `width`.
QString fitLeft(const QString& text, int width);
/// Cleaned and cut to its end or padded on the left to exactly `width`.
QString fitRight(const QString& text, int width);
/// The cleaned name in lines of at most `width` (a longer word keeps its own line).
QStringList wrap(const QString& text, int width);
/// "2", "2.5", "0.333": three decimals at most, no trailing zeros.
QString quantityText(double quantity);
/// Whole units with "," between thousands; halves round away from zero.
QString wholeAmount(double amount);
/// The raster command of the logo, or nothing when there is none or it
/// cannot be read.
QByteArray logoRasterBytes(const QString& logoData, int widthLimit);
/// The CODE128 command of the text's letters, digits, "_" and "-"; nothing
/// when none remain or more than 255 do.
QByteArray barcodeBytes(const QString& text);

} // namespace escpos

/// The shared line routines and the layout of the three record receipts.
class EscPosWriter {
public:
    explicit EscPosWriter(int paperWidthMm);

    QByteArray bytes() const { return m_bytes; }

protected:
    /// One line of a two-column block.
    struct Pair {
        QString label;
        QString value;
        bool bold = false;
    };
    struct Line {
        QString name;
        double quantity = 0;
        double total = 0;
    };
    /// What a record receipt prints, in the order of the layout.
    struct Content {
        QString barcode;
        QList<Pair> header;
        QList<Line> items;
        QString noItems;
        QList<Pair> totals;
        QString closing;
    };

    void raw(const QByteArray& bytes) { m_bytes += bytes; }
    void align(int n);
    void bold(bool on);
    void size(bool doubleWidth);
    void font(bool fontB);
    void lineSpacing();
    void defaultLineSpacing();
    void itemGap();
    void blank();
    void line(const QString& text);
    void rule();
    void pair(const QString& label, const QString& value);
    void tableRow(const QString& item, const QString& quantity, const QString& total);
    void item(const Line& line);
    void itemTable(const QList<Line>& items, const QString& noItems);
    /// The whole stream of a record receipt: frame, letterhead, header
    /// pairs, items, totals and closing lines.
    void receipt(const std::optional<BusinessSettingsRecord>& settings, const Content& content);
    /// The active currency code, a space and the whole amount.
    static QString money(double amount);
    static QString dateText(const std::optional<QDateTime>& first, const std::optional<QDateTime>& second = {});

    int m_paper;
    int m_width;
    ReceiptTableWidths m_columns;

private:
    QByteArray m_bytes;
};

class EscPosReceiptBuilder : public EscPosWriter {
public:
    EscPosReceiptBuilder(PosSaleRecord sale, std::optional<BusinessSettingsRecord> settings);
    QByteArray build();

private:
    PosSaleRecord m_sale;
    std::optional<BusinessSettingsRecord> m_settings;
};

class EscPosDocumentReceiptBuilder : public EscPosWriter {
public:
    EscPosDocumentReceiptBuilder(DocumentRecord document, std::optional<BusinessSettingsRecord> settings);
    QByteArray build();

private:
    DocumentRecord m_document;
    std::optional<BusinessSettingsRecord> m_settings;
};

class EscPosPurchaseReceiptBuilder : public EscPosWriter {
public:
    EscPosPurchaseReceiptBuilder(PurchaseOrderRecord order, std::optional<BusinessSettingsRecord> settings);
    QByteArray build();

private:
    PurchaseOrderRecord m_order;
    std::optional<BusinessSettingsRecord> m_settings;
};

/// The test page: fixed texts, the business name, the paper width and the
/// time. Throws `ThermalPrinterException` when the business name holds a
/// character the printer's code page lacks.
class EscPosTestReceiptBuilder : public EscPosWriter {
public:
    explicit EscPosTestReceiptBuilder(BusinessSettingsRecord settings);
    QByteArray build();

private:
    void testLine(const QString& text);
    BusinessSettingsRecord m_settings;
};
