#include "app/shared/utils/testing/xlsx_reader.hpp"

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
