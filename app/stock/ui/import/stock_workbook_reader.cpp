// The two workbook readers of the stock import: .xlsx through libzip and
// QXmlStreamReader (no DTD or entity is ever resolved, and no part larger
// than 100 MB is inflated) and legacy .xls through freexl. Both give the
// rows of the sheet named "products" (any case), else of the first sheet.

#include "app/stock/ui/import/sheet_rows.hpp"
#include "app/stock/ui/import/stock_import_reader.hpp"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <cmath>
#include <memory>

namespace stock_import {

namespace {

// ---- shared by both readers ----

QString numberText(double value) {
    // Whole numbers below 1e15 go through an integer, because the shortest 'g' form would write
    // 10000000 as "1e+07". The bound also keeps the cast within qint64, and isfinite stops NaN and
    // infinity before they reach it.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        return QString::number(static_cast<qint64>(value));
    }
    // Shortest digits that read back as the same double, so 0.1 stays "0.1" without a tail of
    // rounding digits.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// ---- .xlsx ----

struct ZipCloser {
    // The archive is only read, so it is dropped with zip_discard, which closes it without trying
    // to write anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

class Package {
public:
    explicit Package(const QByteArray& bytes) : m_bytes(bytes) {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 tells libzip not to take ownership of the buffer. The source reads straight from
        // m_bytes, which must stay unchanged as long as the archive is open.
        zip_source_t* source = zip_source_buffer_create(m_bytes.constData(), m_bytes.size(), 0, &error);
        if (!source) {
            zip_error_fini(&error);
            throw ImportFileError(kNotAWorkbook);
        }
        zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        zip_error_fini(&error);
        if (!archive) {
            // A failed open leaves the source with the caller, so it is freed here. After a
            // successful open the archive owns it and frees it itself.
            zip_source_free(source);
            throw ImportFileError(kNotAWorkbook);
        }
        m_archive.reset(archive);
    }

    /// The part's bytes; none when the package has no such part.
    std::optional<QByteArray> part(const QString& name) const {
        const QByteArray path = name.toUtf8();
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A failed lookup is reported as an absent part, and the caller decides what that means:
        // readXlsxRows throws for the workbook and the sheet, but does without shared strings and
        // styles.
        if (zip_stat(m_archive.get(), path.constData(), 0, &stat) != 0) {
            return std::nullopt;
        }
        // Refuses an oversized part by its stated size before anything is inflated.
        if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(kMaxBytes)) {
            throw ImportFileError(kPartTooLarge);
        }
        zip_file_t* file = zip_fopen(m_archive.get(), path.constData(), 0);
        if (!file) {
            throw ImportFileError(kNotAWorkbook);
        }
        // The stated size may lie: reading stops one chunk past the limit.
        QByteArray content;
        char chunk[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
            if (n < 0) {
                zip_fclose(file);
                throw ImportFileError(kNotAWorkbook);
            }
            if (n == 0) {
                break;
            }
            // Checked before the append, so content itself never grows past kMaxBytes. The file
            // handle has no owner object, so it is closed by hand before each throw.
            if (content.size() + n > kMaxBytes) {
                zip_fclose(file);
                throw ImportFileError(kPartTooLarge);
            }
            content.append(chunk, static_cast<qsizetype>(n));
        }
        zip_fclose(file);
        return content;
    }

private:
    // Must be declared before m_archive: members are destroyed in reverse order, so the archive is
    // closed while the bytes it reads from still exist.
    QByteArray m_bytes;
    std::unique_ptr<zip_t, ZipCloser> m_archive;
};

/// Reads the next token; a DTD (and with it any entity declaration) or a
/// malformed document ends the read.
bool nextToken(QXmlStreamReader& xml) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
        throw ImportFileError(kNotAWorkbook);
    }
    // Throwing here also lets the callers' loops end: they stop only on false or on their own
    // depth count, and a reader in error would give them neither.
    if (xml.hasError()) {
        throw ImportFileError(kNotAWorkbook);
    }
    return token != QXmlStreamReader::EndDocument;
}

// Compares the local name without its prefix, so "id" finds r:id on a <sheet>. An absent attribute
// gives a null string, which toInt() turns into 0.
QString attribute(const QXmlStreamReader& xml, QLatin1String name) {
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        if (a.name() == name) {
            return a.value().toString();
        }
    }
    return {};
}

/// The text of every <t> under the current element, outside phonetic runs.
QString textOfElement(QXmlStreamReader& xml) {
    QString text;
    // The reader must stand on the start tag of the element. Depth 1 stands for that open element,
    // and the loop consumes its end tag too, so a caller that counts depth must not count this
    // element. Rich text split into runs is joined: <r><t>Red</t></r><r><t> hat</t></r> gives "Red
    // hat".
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && nextToken(xml)) {
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == QLatin1String("rPh")) {
                ++phonetic;
            }
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("rPh")) {
                --phonetic;
            }
        } else if (xml.isCharacters() && phonetic == 0) {
            text += xml.text();
        }
    }
    return text;
}

struct SheetRef {
    QString name;
    // Key into the map made by readRelations, which leads to the path of the sheet's part.
    QString relationId;
};

struct WorkbookInfo {
    QList<SheetRef> sheets;
    // Chooses the day that serial dates count from; see dateText.
    bool date1904 = false;
};

WorkbookInfo readWorkbookPart(const QByteArray& content) {
    WorkbookInfo info;
    QXmlStreamReader xml(content);
    while (nextToken(xml)) {
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("workbookPr")) {
            const QString flag = attribute(xml, QLatin1String("date1904"));
            info.date1904 = flag == QLatin1String("1") || flag == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            info.sheets.append({attribute(xml, QLatin1String("name")), attribute(xml, QLatin1String("id"))});
        }
    }
    return info;
}

// Maps a relationship id to its target, for example "rId1" to "worksheets/sheet1.xml". The target
// is still as written; partPath turns it into a name inside the package.
QHash<QString, QString> readRelations(const QByteArray& content) {
    QHash<QString, QString> targets;
    QXmlStreamReader xml(content);
    while (nextToken(xml)) {
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            targets.insert(attribute(xml, QLatin1String("Id")), attribute(xml, QLatin1String("Target")));
        }
    }
    return targets;
}

QStringList readSharedStrings(const QByteArray& content) {
    QStringList strings;
    QXmlStreamReader xml(content);
    while (nextToken(xml)) {
        if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
            // Each <si> adds an entry even when its text is empty, because cells refer to these
            // strings by position and a skipped one would shift all that follow.
            strings.append(textOfElement(xml));
        }
    }
    return strings;
}

enum class DateKind { none, date, dateTime, time };

DateKind kindOfFormat(int id, const QString& code) {
    // Built-in formats are known by their id alone and may have no code in the styles part, so the
    // ids are tested before the code.
    if (id >= 14 && id <= 17) return DateKind::date;
    if (id == 22) return DateKind::dateTime;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return DateKind::time;
    if (code.isEmpty()) return DateKind::none;
    // Quoted texts, escapes and [colour] or [$-locale] sections are not codes.
    QString bare;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('"')) { quoted = !quoted; continue; }
        if (quoted) continue;
        if (c == QLatin1Char('\\')) { ++i; continue; }
        // Without this, the "d" in [Red]0.00 would turn a price into a date. In the same way 0.00"
        // days" is reduced to "0.00" and stays a number.
        if (c == QLatin1Char('[')) { ++bracket; continue; }
        if (c == QLatin1Char(']')) { bracket = std::max(0, bracket - 1); continue; }
        if (bracket == 0) bare += c.toLower();
    }
    // The letter m is not tested because it can mean month or minute; its neighbours decide.
    // "d/m/yy h:mm" has both d and h and gives dateTime, "hh:mm" gives time.
    const bool date = bare.contains(QLatin1Char('y')) || bare.contains(QLatin1Char('d'));
    const bool time = bare.contains(QLatin1Char('h')) || bare.contains(QLatin1Char('s'));
    if (date && time) return DateKind::dateTime;
    if (date) return DateKind::date;
    if (time) return DateKind::time;
    return DateKind::none;
}

/// The date kind of each cell style index.
QList<DateKind> readStyles(const QByteArray& content) {
    QHash<int, QString> codes;
    QList<int> formatOfStyle;
    QXmlStreamReader xml(content);
    bool inCellXfs = false;
    while (nextToken(xml)) {
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt")) {
                codes.insert(attribute(xml, QLatin1String("numFmtId")).toInt(), attribute(xml, QLatin1String("formatCode")));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                formatOfStyle.append(attribute(xml, QLatin1String("numFmtId")).toInt());
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    QList<DateKind> kinds;
    kinds.reserve(formatOfStyle.size());
    // Resolved after the whole part is read, so the result does not depend on whether the format
    // codes come before or after the styles. An id without a code looks up as an empty string.
    for (const int id : formatOfStyle) {
        kinds.append(kindOfFormat(id, codes.value(id)));
    }
    return kinds;
}

QString dateText(double serial, DateKind kind, bool date1904) {
    // The 1900 system counts a 29 February 1900 that never existed. Starting at 30 December 1899
    // makes up for it from serial 61, 1 March 1900, onwards; serial 45292 gives 2024-01-01.
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const double days = std::floor(serial);
    // Rounded to whole seconds, since a time of day is rarely an exact binary fraction: 0.75 gives
    // 64800, or 18:00:00. A fraction that rounds up to 86400 is carried into the next day by
    // addSecs. UTC keeps daylight saving out of the sum.
    const qint64 seconds = std::llround((serial - days) * 86400.0);
    const QDateTime at = QDateTime(epoch.addDays(static_cast<qint64>(days)), QTime(0, 0), Qt::UTC).addSecs(seconds);
    switch (kind) {
    case DateKind::time:
        return at.time().toString(QStringLiteral("HH:mm:ss"));
    case DateKind::date:
        // A cell formatted as a date but holding a time as well falls through to the full form, so
        // the time is not lost.
        if (seconds == 0) {
            return at.date().toString(Qt::ISODate);
        }
        [[fallthrough]];
    default:
        return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
}

/// "B12" -> column 2; 0 when the reference has no letters.
int columnOf(QStringView reference) {
    int column = 0;
    for (const QChar c : reference) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z') {
            break;
        }
        // Base 26 with digits 1 to 26 and no zero: "AA" is 1 * 26 + 1 = 27.
        column = column * 26 + (u - u'A' + 1);
        // 16384 is column XFD, the last one of an .xlsx sheet. Stopping here also keeps a long run
        // of letters from overflowing the int.
        if (column > 16384) {
            return 0;
        }
    }
    return column;
}

/// Hands the rows of the sheet to `rows` as they are read. The rows are
/// taken in the order written; the header is row 1, so a sheet whose first
/// row is missing or empty has no rows.
void readSheet(const QByteArray& content, const QStringList& strings, const QList<DateKind>& styles, bool date1904,
               SheetRows& rows) {
    QXmlStreamReader xml(content);
    int rowIndex = 0;
    int columnIndex = 0;
    bool inRow = false;
    while (nextToken(xml)) {
        if (xml.isEndElement() && xml.name() == QLatin1String("row")) {
            if (inRow) rows.endRow();
            inRow = false;
            if (rows.noColumns()) return;
            continue;
        }
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("row")) {
            const int r = attribute(xml, QLatin1String("r")).toInt();
            // A row without a number follows the previous one. The index serves only the header
            // test below; gaps in the numbering are not filled with empty rows.
            rowIndex = r > 0 ? r : rowIndex + 1;
            columnIndex = 0;
            if (!rows.headerDone() && rowIndex != 1) return;
            rows.beginRow();
            inRow = true;
            continue;
        }
        if (!inRow || xml.name() != QLatin1String("c")) {
            continue;
        }
        // One copy of the cell's attributes, read as views.
        const QXmlStreamAttributes attributes = xml.attributes();
        const int referenced = columnOf(attributes.value(QLatin1String("r")));
        // A cell without a usable reference sits right of the previous one: after C5 comes column
        // 4. The index counts from 1, and 0 at the start of a row means no cell yet.
        columnIndex = referenced > 0 ? referenced : columnIndex + 1;
        const QString type = attributes.value(QLatin1String("t")).toString();
        const int style = attributes.value(QLatin1String("s")).toInt();
        QString value;
        QString inlineText;
        bool hasValue = false;
        int depth = 1;
        // Reads up to the end of the cell. textOfElement consumes the end tags of <v> and <is>, so
        // these leave depth alone; other children, such as the formula in <f>, are counted and
        // their text is ignored.
        while (depth > 0 && nextToken(xml)) {
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    value = textOfElement(xml);
                    hasValue = true;
                } else if (xml.name() == QLatin1String("is")) {
                    inlineText = textOfElement(xml);
                } else {
                    ++depth;
                }
            } else if (xml.isEndElement()) {
                --depth;
            }
        }
        QString text;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            // The value is a position in the shared strings; one that is malformed or out of range
            // gives an empty text.
            text = ok && index >= 0 && index < strings.size() ? strings[index] : QString();
        } else if (type == QLatin1String("inlineStr")) {
            text = inlineText;
        } else if (type == QLatin1String("b")) {
            text = value.trimmed() == QLatin1String("1") ? QStringLiteral("true") : QStringLiteral("false");
        } else if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d")) {
            text = value;
        } else if (hasValue) {
            // A formula cell gives the value its writer cached.
            bool ok = false;
            const double number = value.toDouble(&ok);
            const DateKind kind = style >= 0 && style < styles.size() ? styles[style] : DateKind::none;
            // A value that does not parse as a number is kept as written. A style index outside
            // the list counts as no date, so the plain number is given.
            text = !ok ? value : kind == DateKind::none ? numberText(number) : dateText(number, kind, date1904);
        }
        // Without this an empty boolean cell would read as "false". Inline strings are exempt
        // because their text comes from <is>, not <v>.
        if (!hasValue && type != QLatin1String("inlineStr")) {
            text.clear();
        }
        rows.cell(columnIndex - 1, std::move(text));
    }
    if (inRow) rows.endRow();
}

// Entry names in the package have no leading slash, so an absolute target just loses it. A
// relative one counts from xl/, the folder of workbook.xml: "worksheets/sheet1.xml" becomes
// "xl/worksheets/sheet1.xml".
QString partPath(const QString& target) {
    if (target.startsWith(QLatin1Char('/'))) {
        return target.mid(1);
    }
    return QStringLiteral("xl/") + target;
}

// ---- .xls ----

struct XlsHandle {
    const void* handle = nullptr;
    // Closes the workbook on each way out of readXlsRows, including the throws.
    ~XlsHandle() {
        if (handle) freexl_close(handle);
    }
};

QString xlsCellText(const FreeXL_CellValue& cell) {
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return numberText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_TIME:
        return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
    case FREEXL_CELL_DATETIME: {
        QString text = cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
        // freexl writes date and time with a blank between them; the T gives the same form as
        // dateText does for .xlsx.
        return text.replace(QLatin1Char(' '), QLatin1Char('T'));
    }
    default:
        return {};
    }
}

} // namespace

void readXlsxRows(const QByteArray& bytes, const RowSink& sink) {
    const Package package(bytes);
    const std::optional<QByteArray> workbookPart = package.part(QStringLiteral("xl/workbook.xml"));
    if (!workbookPart) {
        throw ImportFileError(kNotAWorkbook);
    }
    const WorkbookInfo workbook = readWorkbookPart(*workbookPart);
    if (workbook.sheets.isEmpty()) {
        throw ImportFileError(QStringLiteral("The workbook has no sheets."));
    }
    // The first sheet stands unless a later match replaces it; with several matches the first
    // wins.
    SheetRef chosen = workbook.sheets.first();
    for (const SheetRef& sheet : workbook.sheets) {
        if (sheet.name.toLower() == QLatin1String("products")) {
            chosen = sheet;
            break;
        }
    }
    const QHash<QString, QString> relations =
        readRelations(package.part(QStringLiteral("xl/_rels/workbook.xml.rels")).value_or(QByteArray()));
    // An unknown id and a relationship without a target both give an empty string, and both are
    // refused.
    const QString target = relations.value(chosen.relationId);
    if (target.isEmpty()) {
        throw ImportFileError(kNotAWorkbook);
    }
    const std::optional<QByteArray> sheetPart = package.part(partPath(target));
    if (!sheetPart) {
        throw ImportFileError(kNotAWorkbook);
    }
    // Shared strings and styles are optional parts: a writer that puts its
    // texts inline (a constant-memory writer) leaves them out.
    const std::optional<QByteArray> stringsPart = package.part(QStringLiteral("xl/sharedStrings.xml"));
    // Without the strings part, cells that refer to shared strings read as empty; without the
    // styles part, dates come out as their serial numbers.
    const QStringList strings = stringsPart ? readSharedStrings(*stringsPart) : QStringList();
    const std::optional<QByteArray> stylesPart = package.part(QStringLiteral("xl/styles.xml"));
    const QList<DateKind> styles = stylesPart ? readStyles(*stylesPart) : QList<DateKind>();
    SheetRows rows(sink, false);
    readSheet(*sheetPart, strings, styles, workbook.date1904, rows);
}

void readXlsRows(const QString& path, const RowSink& sink) {
    XlsHandle xls;
    const QByteArray local = path.toLocal8Bit();
    if (freexl_open(local.constData(), &xls.handle) != FREEXL_OK) {
        throw ImportFileError(kNotAWorkbook);
    }
    unsigned int sheetCount = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK) {
        throw ImportFileError(kNotAWorkbook);
    }
    if (sheetCount == 0) {
        throw ImportFileError(QStringLiteral("The workbook has no sheets."));
    }
    // Sheet 0 remains chosen when no name matches or a name cannot be read.
    unsigned short chosen = 0;
    for (unsigned short i = 0; i < sheetCount; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(xls.handle, i, &name) == FREEXL_OK && name &&
            QString::fromUtf8(name).toLower() == QLatin1String("products")) {
            chosen = i;
            break;
        }
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    // The dimensions and the cell values below belong to the active worksheet, so the selection
    // has to come first; || keeps that order.
    if (freexl_select_active_worksheet(xls.handle, chosen) != FREEXL_OK ||
        freexl_worksheet_dimensions(xls.handle, &rowCount, &columnCount) != FREEXL_OK) {
        throw ImportFileError(kNotAWorkbook);
    }
    SheetRows rows(sink, false);
    // Unlike the .xlsx reader, this one also hands over blank rows within the sheet's dimensions,
    // as a beginRow and endRow with no cells between.
    for (unsigned int r = 0; r < rowCount && !rows.noColumns(); ++r) {
        rows.beginRow();
        for (unsigned short c = 0; c < columnCount; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(xls.handle, r, c, &cell) != FREEXL_OK) {
                throw ImportFileError(kNotAWorkbook);
            }
            if (cell.type != FREEXL_CELL_NULL) {
                // The freexl column already counts from 0, as cell() is given it in readSheet
                // after subtracting 1.
                rows.cell(c, xlsCellText(cell));
            }
        }
        rows.endRow();
    }
}

} // namespace stock_import
