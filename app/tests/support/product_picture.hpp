#pragma once

// A product picture for the screenshot tests' stock items.

#include <QColor>
#include <QString>

/// A small product picture (a coloured tile with a darker band) as the PNG
/// data URL a stock item stores.
QString productPicture(const QColor& colour);
