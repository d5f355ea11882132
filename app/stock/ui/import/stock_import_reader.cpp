#include "app/stock/ui/import/stock_import_reader.hpp"

#include "app/shared/utils/page_format.hpp"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <cmath>

namespace stock_import {

ImportFileError::ImportFileError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString trimmed(const QString& text) {
    auto blank = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

std::optional<double> readNumber(const QString& text) {
    static const QRegularExpression literal(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString t = trimmed(text);
    if (!literal.match(t).hasMatch()) {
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

// ---- CSV ----

QStringList _splitCsvLine(const QString& line) {
    QStringList fields;
    QString buffer;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                buffer += QLatin1Char('"');
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == QLatin1Char(',') && !quoted) {
            fields.append(buffer);
            buffer.clear();
        } else {
            buffer += c;
        }
    }
    fields.append(buffer);
    return fields;
}

namespace {

bool allBlank(const RawRow& row) {
    for (const auto& [header, value] : row) {
        if (!trimmed(value).isEmpty()) {
            return false;
        }
    }
    return true;
}

} // namespace

QList<RawRow> _readCsv(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines;
    for (const QString& line : text.split(breaks)) {
        if (!trimmed(line).isEmpty()) {
            lines.append(line);
        }
    }
    QList<RawRow> rows;
    if (lines.isEmpty()) {
        return rows;
    }
    QStringList headers = _splitCsvLine(lines.first());
    for (QString& header : headers) {
        header = trimmed(header);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = _splitCsvLine(lines[i]);
        RawRow row;
        row.reserve(headers.size());
        for (qsizetype c = 0; c < headers.size(); ++c) {
            row.append({headers[c], c < fields.size() ? trimmed(fields[c]) : QString()});
        }
        if (!allBlank(row)) {
            rows.append(row);
        }
    }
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
    QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) {
        throw ImportFileError(kFileTooLarge);
    }
    return bytes;
}

} // namespace

QList<RawRow> _readFile(const QString& path) {
    const QString lower = path.toLower();
    const bool csvName = lower.endsWith(QLatin1String(".csv"));
    const bool workbookName = lower.endsWith(QLatin1String(".xlsx")) || lower.endsWith(QLatin1String(".xls"));
    if (!csvName && !workbookName) {
        throw ImportFileError(kUnsupportedType);
    }
    const QByteArray bytes = readWholeFile(path);
    static const QByteArray zipSignature("PK\x03\x04", 4);
    static const QByteArray oleSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (bytes.startsWith(zipSignature)) {
        return readXlsx(bytes);
    }
    if (bytes.startsWith(oleSignature)) {
        return readXls(path);
    }
    if (workbookName) {
        throw ImportFileError(kNotAWorkbook);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw ImportFileError(kNotUtf8);
    }
    return _readCsv(text);
}

// ---- rows ----

namespace {

QString normalisedHeader(const QString& header) {
    static const QRegularExpression bracketed(QStringLiteral(R"(\s*\([^)]*\)\s*)"));
    QString key = header.toLower();
    key.replace(bracketed, QString());
    return trimmed(key);
}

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
    auto value = [&values](const char* key) { return values.value(QString::fromLatin1(key).toLower()); };

    _ParsedImportRow row;
    row.rowNumber = rowNumber;
    const QString type = value("trackingType");
    const QString typeKey = type.toLower();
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
    return parsed;
}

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
    out.trackingType = serialized() ? QStringLiteral("serial") : QStringLiteral("bulk");
    out.costPrice = costPrice;
    out.sellingPrice = sellingPrice;
    out.quantity = quantity;
    out.lowStockThreshold = lowStockThreshold;
    out.serials = serials;
    return out;
}

} // namespace stock_import
