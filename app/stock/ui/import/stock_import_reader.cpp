/*
 * Turns a stock import file into checked rows, one record at a time. The leading bytes of the file
 * choose between the two workbook readers and CSV text, and CSV records are assembled by a
 * header-driven row builder that pushes each non-blank row into a sink callback. When a file is
 * parsed directly, that sink checks the row at once and the raw row is dropped. The search for
 * serials repeated across rows runs after the last row. A failure of the file itself is thrown as
 * ImportFileError, while a bad cell only adds a message to its own row.
 */
#include "app/stock/ui/import/stock_import_reader.hpp"

#include "app/shared/utils/page_format.hpp"
#include "app/stock/ui/import/sheet_rows.hpp"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace stock_import {

// toStdString() encodes as UTF-8, which message() decodes again with fromUtf8, so text outside
// ASCII survives the trip through what().
ImportFileError::ImportFileError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString trimmed(const QString& text) {
    // isSpace() is false for U+FEFF, so the byte-order mark is named separately; without it the
    // first header of a marked file would match no key.
    auto blank = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

namespace {

/// A decimal literal: optional sign, digits with an optional point (digits
/// on at least one side), an optional exponent with optional sign and digits.
bool isDecimalLiteral(QStringView t) {
    // The position shared with the `digits` lambda, which moves it past a run of digits and
    // returns the length of that run.
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto digits = [&] {
        const qsizetype start = i;
        while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) ++i;
        return i - start;
    };
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
    qsizetype mantissa = digits();
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        mantissa += digits();
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "+" fail here.
    if (mantissa == 0) return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) ++i;
        if (digits() == 0) return false;
    }
    // Anything left over makes the text no number: "12kg" stops at "k" and is refused rather than
    // read as 12.
    return i == n;
}

} // namespace

std::optional<double> readNumber(const QString& text) {
    const QString t = trimmed(text);
    if (!isDecimalLiteral(t)) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = t.toDouble(&ok);
    // 1e999 overflows: no infinity may reach the request.
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// ---- raw rows ----

namespace {

/// The column keys the import reads, lower-cased.
constexpr const char* kKeyNames[] = {"trackingtype", "name",     "brand",  "category",          "costprice", "sellingprice",
                                     "addedstock",   "quantity", "serials", "lowstockthreshold", "notes"};

// Lower-cases the header and removes bracketed parts with the space around them, so "costPrice
// (UGX)" becomes "costprice". Spaces between words stay: "Cost Price" becomes "cost price" and
// matches no key.
QString normalisedHeader(const QString& header) {
    static const QRegularExpression bracketed(QStringLiteral(R"(\s*\([^)]*\)\s*)"));
    QString key = header.toLower();
    if (key.contains(QLatin1Char('('))) {
        key.replace(bracketed, QString());
    }
    return trimmed(key);
}

// The index returned is the slot number that SheetRows uses for its value arrays, so the key list
// must stay as long as kKeys.
int slotOfKey(const QString& key) {
    for (int i = 0; i < static_cast<int>(std::size(kKeyNames)); ++i) {
        if (key == QLatin1String(kKeyNames[i])) {
            return i;
        }
    }
    return -1;
}

} // namespace

// The sink is held by reference and must outlive this object.
SheetRows::SheetRows(const RowSink& sink, bool emptyHeaders) : m_sink(sink), m_emptyHeaders(emptyHeaders) {}

// Old texts may remain in m_values; clearing m_present is what keeps a cell of the previous row
// from appearing in this one.
void SheetRows::beginRow() {
    m_inHeader = !m_headerDone;
    m_nonBlank = false;
    m_present.fill(false);
}

void SheetRows::cell(int column, QString text) {
    if (column < 0) {
        return;
    }
    if (m_inHeader) {
        text = trimmed(text);
        if (text.isEmpty() && !m_emptyHeaders) {
            return;
        }
        // Checked before the append, so the 1000th header cell is kept and the 1001st throws.
        if (m_header.size() >= kMaxColumns) {
            throw ImportFileError(kTooManyColumns);
        }
        m_header.append({column, text});
        return;
    }
    // Cells to the right of the last header belong to no column. They are dropped and do not save
    // a row from being blank.
    if (static_cast<std::size_t>(column) >= m_slot.size()) {
        return;
    }
    // Once one counting cell has text the row is not blank, and the remaining cells are spared the
    // trimming.
    if (m_counts[column] && !m_nonBlank && !trimmed(text).isEmpty()) {
        m_nonBlank = true;
    }
    if (const int slot = m_slot[column]; slot >= 0) {
        m_values[slot] = std::move(text);
        m_present[slot] = true;
    }
}

void SheetRows::endRow() {
    if (m_inHeader) {
        m_inHeader = false;
        m_headerDone = true;
        int last = -1;
        for (const auto& [column, name] : m_header) last = std::max(last, column);
        // Both tables reach up to the highest header column, which lets cell() look a column up
        // directly. With no header cells, `last` stays -1 and the tables are empty.
        m_slot.assign(static_cast<std::size_t>(last + 1), -1);
        m_counts.assign(static_cast<std::size_t>(last + 1), false);
        // A repeated header, or two that normalise to one key: the later column stands.
        QHash<QString, int> lastOfHeader;
        std::array<int, kKeys> columnOfSlot;
        columnOfSlot.fill(-1);
        std::array<QString, kKeys> headerOfSlot;
        for (const auto& [column, name] : m_header) {
            // The insert overwrites, so for "name,costPrice,name" the hash keeps columns 1 and 2.
            // Column 0 then neither fills a slot nor counts for blankness, and a data line "A,,"
            // is dropped.
            lastOfHeader.insert(name, column);
            if (const int slot = slotOfKey(normalisedHeader(name)); slot >= 0) {
                columnOfSlot[slot] = column;
                headerOfSlot[slot] = name;
            }
        }
        m_columnCount = lastOfHeader.size();
        for (const int column : lastOfHeader) m_counts[column] = true;
        QList<QPair<int, int>> byColumn;
        for (int slot = 0; slot < kKeys; ++slot) {
            if (columnOfSlot[slot] >= 0) {
                m_slot[columnOfSlot[slot]] = static_cast<signed char>(slot);
                byColumn.append({columnOfSlot[slot], slot});
            }
        }
        // Pairs compare by column first, which hands the cells on in the order of the sheet and
        // not in the order of the key list.
        std::sort(byColumn.begin(), byColumn.end());
        for (const auto& [column, slot] : byColumn) m_slotOrder.append({slot, headerOfSlot[slot]});
        // From here on headerCells() is 0, so a reader that needs the header's width has to ask
        // before endRow().
        m_header.clear();
        return;
    }
    if (!m_nonBlank) {
        return;
    }
    // Blank rows have already returned, so they use up none of the limit. Row 200000 passes and
    // row 200001 throws.
    if (++m_rows > kMaxRows) {
        throw ImportFileError(kTooManyRows);
    }
    RawRow row;
    row.reserve(m_slotOrder.size());
    for (const auto& [slot, header] : m_slotOrder) {
        // A cell the row never had is left out, whereas an empty cell that was present is handed
        // on with an empty text.
        if (m_present[slot]) {
            row.append({header, std::move(m_values[slot])});
            m_values[slot] = QString();
        }
    }
    m_sink(std::move(row));
}

// ---- CSV ----

namespace {

// Tests for the same characters as trimmed() without building a string. A line of commas is not
// blank here; SheetRows drops it later.
bool isBlank(QStringView text) {
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0xFEFF)) return false;
    }
    return true;
}

/// Splits `line` at the commas outside quotes, handing each field with its
/// position to `field`; stops after `maxFields` fields.
template <typename Field>
void splitFields(QStringView line, qsizetype maxFields, Field&& field) {
    int index = 0;
    qsizetype i = 0;
    for (;;) {
        // A field without quotes is taken whole up to its comma.
        qsizetype end = i;
        while (end < line.size() && line[end] != QLatin1Char(',') && line[end] != QLatin1Char('"')) ++end;
        QString buffer;
        if (end == line.size() || line[end] == QLatin1Char(',')) {
            buffer = line.mid(i, end - i).toString();
            i = end;
        } else {
            // Quotes may open in the middle of a field: the text before the first one is kept and
            // the scan goes on from the quote.
            buffer = line.mid(i, end - i).toString();
            bool quoted = false;
            for (i = end; i < line.size(); ++i) {
                const QChar c = line[i];
                if (c == QLatin1Char('"')) {
                    // Inside quotes a doubled quote stands for one quote character, and the second
                    // of the pair is skipped. Any other quote only switches the quoted state and
                    // is not copied.
                    if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                        buffer += QLatin1Char('"');
                        ++i;
                    } else {
                        quoted = !quoted;
                    }
                } else if (c == QLatin1Char(',') && !quoted) {
                    break;
                } else {
                    buffer += c;
                }
            }
        }
        // The end of the line closes the last field even when a quote is still open. After a
        // trailing comma the next pass starts here with an empty buffer, so "a," gives "a" and "".
        if (i >= line.size()) {
            field(index, std::move(buffer));
            return;
        }
        // At a comma outside quotes.
        field(index++, std::move(buffer));
        ++i;
        if (index >= maxFields) {
            return;
        }
    }
}

} // namespace

QStringList _splitCsvLine(const QString& line) {
    QStringList fields;
    splitFields(line, std::numeric_limits<qsizetype>::max(), [&fields](int, QString&& f) { fields.append(std::move(f)); });
    return fields;
}

void readCsvRows(QStringView text, const RowSink& sink) {
    SheetRows rows(sink, true);
    qsizetype headerFields = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        // Line breaks are sought without regard to quotes, so a quoted field cannot run on into
        // the next line.
        qsizetype end = at;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
        const QStringView line = text.mid(at, end - at);
        at = end;
        if (at < text.size()) {
            // CR followed by LF is one break of two characters; a lone CR or LF is a break of one.
            at += text[at] == QLatin1Char('\r') && at + 1 < text.size() && text[at + 1] == QLatin1Char('\n') ? 2 : 1;
        }
        // Blank lines are also skipped ahead of the header, which makes the first line with
        // content the header row.
        if (isBlank(line)) {
            continue;
        }
        rows.beginRow();
        if (!rows.headerDone()) {
            // One field more than the limit is let through so that cell() meets the 1001st and
            // throws; stopping at the limit would cut the header short in silence.
            splitFields(line, kMaxColumns + 1, [&](int column, QString&& field) { rows.cell(column, std::move(field)); });
            // Must be read before endRow(), which clears the header cells. It later stops the
            // splitting of data lines at the header's width.
            headerFields = rows.headerCells();
        } else {
            splitFields(line, headerFields, [&](int column, QString&& field) { rows.cell(column, trimmed(field)); });
        }
        rows.endRow();
    }
}

QList<RawRow> _readCsv(const QString& text) {
    QList<RawRow> rows;
    readCsvRows(text, [&rows](RawRow&& row) { rows.append(std::move(row)); });
    return rows;
}

// ---- the file ----

namespace {

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ImportFileError(QStringLiteral("Could not read the file: ") + file.errorString());
    }
    if (file.size() > kMaxBytes) {
        throw ImportFileError(kFileTooLarge);
    }
    // Asks for one byte more than allowed, so a file that holds more than size() reported is still
    // refused instead of being cut off.
    QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) {
        throw ImportFileError(kFileTooLarge);
    }
    return bytes;
}

} // namespace

void readFileRows(const QString& path, const RowSink& sink) {
    const QString lower = path.toLower();
    const bool csvName = lower.endsWith(QLatin1String(".csv"));
    const bool workbookName = lower.endsWith(QLatin1String(".xlsx")) || lower.endsWith(QLatin1String(".xls"));
    if (!csvName && !workbookName) {
        throw ImportFileError(kUnsupportedType);
    }
    QByteArray bytes = readWholeFile(path);
    static const QByteArray zipSignature("PK\x03\x04", 4);
    static const QByteArray oleSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // The content outranks the name from here on: a workbook named .csv is read as a workbook.
    if (bytes.startsWith(zipSignature)) {
        readXlsxRows(bytes, sink);
        return;
    }
    if (bytes.startsWith(oleSignature)) {
        // The .xls reader is given the path, so the bytes are released before it starts.
        bytes.clear();
        readXlsRows(path, sink);
        return;
    }
    // Without a known signature a workbook name is an error, not a reason to try CSV. An empty
    // .xlsx ends here.
    if (workbookName) {
        throw ImportFileError(kNotAWorkbook);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw ImportFileError(kNotUtf8);
    }
    // The text is decoded by now; freeing the bytes avoids holding the file twice while its rows
    // are built.
    bytes.clear();
    bytes.squeeze();
    readCsvRows(text, sink);
}

QList<RawRow> _readFile(const QString& path) {
    QList<RawRow> rows;
    readFileRows(path, [&rows](RawRow&& row) { rows.append(std::move(row)); });
    return rows;
}

// ---- rows ----

namespace {

/// The row's values under normalised keys; later columns win.
QHash<QString, QString> normalised(const RawRow& raw) {
    QHash<QString, QString> values;
    for (const auto& [header, value] : raw) {
        values.insert(normalisedHeader(header), trimmed(value));
    }
    return values;
}

QString withoutCommas(QString text) {
    return text.remove(QLatin1Char(','));
}

} // namespace

_ParsedImportRow _parseRow(const RawRow& raw, int rowNumber) {
    const QHash<QString, QString> values = normalised(raw);
    // Keys are lower-cased to match the normalised headers. A column that the row lacks reads as
    // an empty string, the same as an empty cell.
    auto value = [&values](const char* key) { return values.value(QString::fromLatin1(key).toLower()); };

    _ParsedImportRow row;
    row.rowNumber = rowNumber;
    const QString type = value("trackingType");
    const QString typeKey = type.toLower();
    // A prefix is enough: "serial number" becomes Serialized and "batch-tracked" becomes Batch.
    // Other text is kept as written and fails the type check below.
    if (typeKey.startsWith(QLatin1String("serial"))) {
        row.trackingType = QStringLiteral("Serialized");
    } else if (typeKey.startsWith(QLatin1String("batch"))) {
        row.trackingType = QStringLiteral("Batch");
    } else {
        row.trackingType = type;
    }
    row.name = value("name");
    row.brand = value("brand");
    row.category = value("category");
    row.notes = value("notes");

    const QString costText = withoutCommas(value("costPrice"));
    const QString sellingText = withoutCommas(value("sellingPrice"));
    const QString thresholdText = withoutCommas(value("lowStockThreshold"));
    const QString added = value("addedStock");
    // The quantity column is used only when addedStock is empty; "0" is not empty, so it stands.
    const QString stockText = withoutCommas(added.isEmpty() ? value("quantity") : added);

    QString serialText = value("serials");
    serialText.replace(QLatin1Char(','), QLatin1Char(';'));
    for (const QString& piece : serialText.split(QLatin1Char(';'))) {
        const QString serial = trimmed(piece);
        if (!serial.isEmpty()) {
            row.serials.append(serial);
        }
    }

    const std::optional<double> cost = readNumber(costText);
    const std::optional<double> selling = readNumber(sellingText);
    const std::optional<double> threshold = readNumber(thresholdText);
    const std::optional<double> stock = readNumber(stockText);
    row.costPrice = cost.value_or(0);
    row.sellingPrice = selling.value_or(0);
    row.lowStockThreshold = threshold.value_or(0);
    // For serialized rows the serials are the stock, repeats included: "A1;a1;B2;A1" counts 4. The
    // optionals above are kept because 0 alone would not tell a missing number from a real zero.
    row.quantity = row.serialized() ? static_cast<double>(row.serials.size()) : stock.value_or(0);

    const bool batch = row.trackingType == QLatin1String("Batch");
    const bool serialized = row.serialized();
    if (!batch && !serialized) {
        row.errors.append(QStringLiteral("trackingType must be Batch or Serialized"));
    }
    if (row.name.isEmpty()) {
        row.errors.append(QStringLiteral("name is required"));
    }
    if (!cost) {
        row.errors.append(QStringLiteral("costPrice must be a number"));
    }
    if (!selling) {
        row.errors.append(QStringLiteral("sellingPrice must be a number"));
    }
    // Empty stock passes here, as the batch check below deals with it. A batch row with -3 gets
    // both messages.
    if (!stockText.isEmpty() && (!stock || *stock < 0)) {
        row.errors.append(QStringLiteral("addedStock must be a non-negative number"));
    }
    if (!thresholdText.isEmpty() && !threshold) {
        row.errors.append(QStringLiteral("lowStockThreshold must be a number"));
    }
    if (batch && !row.serials.isEmpty()) {
        row.errors.append(QStringLiteral("serials must be empty for Batch products"));
    }
    if (serialized && !stockText.isEmpty()) {
        row.errors.append(QStringLiteral("addedStock must be empty for Serialized products"));
    }
    QSet<QString> seen;
    QStringList repeated;
    for (const QString& serial : row.serials) {
        const QString key = serial.toLower();
        if (seen.contains(key)) {
            // Serials match without regard to case, but each spelling is listed once:
            // "A1;a1;B2;A1" reports "a1, A1".
            if (!repeated.contains(serial)) {
                repeated.append(serial);
            }
        } else {
            seen.insert(key);
        }
    }
    if ((batch || serialized) && !repeated.isEmpty()) {
        row.errors.append(QStringLiteral("Duplicate serials: ") + repeated.join(QStringLiteral(", ")));
    }
    // Covers zero, negative, missing and unreadable stock, the last two having become 0 above.
    if (batch && !(row.quantity > 0)) {
        row.errors.append(QStringLiteral("addedStock is required for new Batch products"));
    }
    if (serialized && row.serials.isEmpty()) {
        row.errors.append(QStringLiteral("serials is required for new Serialized products"));
    }
    return row;
}

QList<_ParsedImportRow> _parseRows(const QList<RawRow>& rows) {
    QList<_ParsedImportRow> parsed;
    parsed.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        parsed.append(_parseRow(rows[i], static_cast<int>(i + 1)));
    }
    flagSerialsAcrossRows(parsed);
    return parsed;
}

QList<_ParsedImportRow> parseFile(const QString& path, std::atomic<qsizetype>* progress) {
    QList<_ParsedImportRow> parsed;
    readFileRows(path, [&parsed, progress](RawRow&& row) {
        parsed.append(_parseRow(row, static_cast<int>(parsed.size() + 1)));
        // Relaxed order is enough for a bare count: no other data is handed to the observing
        // thread through it.
        if (progress) progress->store(parsed.size(), std::memory_order_relaxed);
    });
    flagSerialsAcrossRows(parsed);
    return parsed;
}

// Maps each lower-cased serial to the row that used it first, so later uses all name that row. A
// repeat within one row is reported as well, naming the row itself, and rows that are not
// serialized are passed over.
void flagSerialsAcrossRows(QList<_ParsedImportRow>& parsed) {
    QHash<QString, int> firstRow;
    for (_ParsedImportRow& row : parsed) {
        if (!row.serialized()) {
            continue;
        }
        for (const QString& serial : row.serials) {
            const QString key = serial.toLower();
            if (const auto it = firstRow.constFind(key); it != firstRow.cend()) {
                row.errors.append(QStringLiteral("Serial \"%1\" already used in row %2").arg(serial).arg(*it));
            } else {
                firstRow.insert(key, row.rowNumber);
            }
        }
    }
}

// Errors come before notes, so a note cannot hide the reason why a row is refused.
QString _ParsedImportRow::previewMessage() const {
    if (!errors.isEmpty()) {
        return errors.join(QStringLiteral("; "));
    }
    return notes.isEmpty() ? QStringLiteral("Ready to import") : notes;
}

QString _ParsedImportRow::quantityLabel() const {
    if (serialized() && !serials.isEmpty()) {
        return QString::number(serials.size()) + QStringLiteral(" serials");
    }
    if (!serialized() && quantity > 0) {
        return ui::_fmtQty(quantity);
    }
    return QStringLiteral("-");
}

StockImportRow _ParsedImportRow::toImportRow() const {
    StockImportRow out;
    out.index = rowNumber;
    out.name = name;
    out.brand = brand;
    out.category = category;
    out.notes = notes;
    // Every type other than Serialized becomes "bulk", an unrecognised one included, and the
    // errors are not carried over; check valid() before using the result.
    out.trackingType = serialized() ? QStringLiteral("serial") : QStringLiteral("bulk");
    out.costPrice = costPrice;
    out.sellingPrice = sellingPrice;
    out.quantity = quantity;
    out.lowStockThreshold = lowStockThreshold;
    out.serials = serials;
    return out;
}

} // namespace stock_import
