#pragma once

// The two helpers of the stock import page: the template workbook (the
// import's header row and three example rows) and the instructions PDF.

#include <QByteArray>
#include <QString>

namespace stock_import {

/// The template's .xlsx bytes; empty when the writer fails.
QByteArray templateWorkbook();
/// The instructions as an A4 PDF.
QByteArray instructionsPdf();

/// The Downloads folder, else Documents, followed by "/", the prefix, the
/// milliseconds since 1970 and the extension.
QString downloadPath(const QString& prefix, const QString& extension);

} // namespace stock_import
