#pragma once

// Reading PDF files back as a person's tools see them: their text
// (pdftotext), a page as a picture (pdftoppm) and the barcodes on a picture
// (zbarimg).

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace pdf_tools {

/// The text of every page in reading order ("-layout" keeps each line's
/// words on one line); pages are separated by form feeds.
QString text(const QString& pdfPath);
/// The number of pages (pdfinfo).
int pageCount(const QString& pdfPath);
/// Page `page` (from 1) at `dpi`, written as PNG to `pngPath` and returned.
QImage renderPage(const QString& pdfPath, int page, int dpi, const QString& pngPath);
/// The data of every barcode zbarimg finds in the picture.
QStringList barcodes(const QString& pngPath);
/// How many pixels lie within `tolerance` of `colour` on every channel.
int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 12);
/// The picture as Base64 PNG, as a business logo is stored.
QString pngBase64(const QImage& image);
/// Writes bytes to a file in `dir` and gives its path.
QString save(const QString& dir, const QString& name, const QByteArray& bytes);

} // namespace pdf_tools
