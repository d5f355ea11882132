#pragma once

// The bars of a CODE128 symbol (zint), as rectangles in a unit box: the PDF
// documents and the document detail page draw the same barcode.

#include <QList>
#include <QRectF>
#include <QString>

/// The bars of `data` with x and width as fractions of the symbol's width and
/// y and height as fractions of its height; empty when it cannot be encoded.
QList<QRectF> code128Bars(const QString& data);
