#include "app/shared/utils/testing/xlsx_reader.hpp"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <zip.h>

namespace xlsx {

namespace {

QByteArray zipEntry(zip_t* archive, const char* name) {
    zip_file_t* file = zip_fopen(archive, name, 0);
    if (file == nullptr) {
        return {};
    }
    QByteArray out;
    char buffer[8192];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<qsizetype>(n));
    }
    zip_fclose(file);
    return out;
}

/// The number format code of each cell style, by style index.
QStringList styleFormats(const QByteArray& styles) {
    // The formats a workbook may use by number alone.
    QHash<int, QString> codes{{0, QStringLiteral("General")}, {1, QStringLiteral("0")},
                              {2, QStringLiteral("0.00")},    {3, QStringLiteral("#,##0")},
                              {4, QStringLiteral("#,##0.00")}, {49, QStringLiteral("@")}};
    QStringList formats;
    bool inCellStyles = false;
    QXmlStreamReader xml(styles);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellStyles = false;
        }
        if (!xml.isStartElement()) {
            continue;
        }
        const auto attribute = [&xml](const char* name) { return xml.attributes().value(QLatin1String(name)); };
        if (xml.name() == QLatin1String("numFmt")) {
            codes.insert(attribute("numFmtId").toInt(), attribute("formatCode").toString());
        } else if (xml.name() == QLatin1String("cellXfs")) {
            inCellStyles = true;
        } else if (inCellStyles && xml.name() == QLatin1String("xf")) {
            formats << codes.value(attribute("numFmtId").toInt(), QStringLiteral("?"));
        }
    }
    return formats;
}

} // namespace

Workbook readWorkbook(const QString& path) {
    Workbook book;
    int error = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return book;
    }
    QXmlStreamReader workbook(zipEntry(archive, "xl/workbook.xml"));
    while (workbook.readNextStartElement() || !workbook.atEnd()) {
        if (workbook.isStartElement() && workbook.name() == QLatin1String("sheet")) {
            book.sheetName = workbook.attributes().value(QStringLiteral("name")).toString();
            break;
        }
        workbook.readNext();
    }
    QStringList shared;
    QXmlStreamReader strings(zipEntry(archive, "xl/sharedStrings.xml"));
    while (!strings.atEnd()) {
        strings.readNext();
        if (strings.isStartElement() && strings.name() == QLatin1String("si")) {
            shared << QString();
        } else if (strings.isStartElement() && strings.name() == QLatin1String("t")) {
            shared.last() += strings.readElementText();
        }
    }
    const QStringList formats = styleFormats(zipEntry(archive, "xl/styles.xml"));
    QXmlStreamReader sheet(zipEntry(archive, "xl/worksheets/sheet1.xml"));
    static const QRegularExpression kRef(QStringLiteral("^([A-Z]+)(\\d+)$"));
    int row = 0;
    int col = 0;
    Cell* cell = nullptr;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement()) {
            continue;
        }
        if (sheet.name() == QLatin1String("c")) {
            const auto match = kRef.match(sheet.attributes().value(QStringLiteral("r")).toString());
            row = match.captured(2).toInt();
            col = match.captured(1).at(0).unicode() - 'A';
            cell = &book.rows[row][col];
            cell->kind = sheet.attributes().value(QStringLiteral("t")).toString();
            if (cell->kind.isEmpty()) {
                cell->kind = QStringLiteral("blank");
            }
            cell->style = sheet.attributes().value(QStringLiteral("s")).toInt();
            cell->format = formats.value(cell->style);
        } else if (sheet.name() == QLatin1String("f") && cell != nullptr) {
            cell->formula = true;
        } else if (sheet.name() == QLatin1String("v") && cell != nullptr) {
            const QString v = sheet.readElementText();
            if (cell->kind == QLatin1String("blank")) {
                cell->kind = QStringLiteral("n");
            }
            cell->value = cell->kind == QLatin1String("s") ? shared.value(v.toInt()) : v;
        }
    }
    zip_close(archive);
    return book;
}


} // namespace xlsx
