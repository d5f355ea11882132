/*
 * Encodes text with zint and returns the bars scaled to a 1 by 1 box, or an empty list on failure.
 */
#include "app/shared/utils/code128.hpp"

#include <zint.h>

QList<QRectF> code128Bars(const QString& data) {
    const QByteArray bytes = data.toUtf8();
    if (bytes.isEmpty()) {
        return {};
    }
    zint_symbol* symbol = ZBarcode_Create();
    if (symbol == nullptr) {
        return {};
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    const int status = ZBarcode_Encode_and_Buffer_Vector(
        symbol, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()), 0);
    QList<QRectF> bars;
    // Codes below ZINT_ERROR are at most warnings, so the symbol is still used. The size tests
    // keep the divisions below from dividing by zero.
    if (status < ZINT_ERROR && symbol->vector != nullptr && symbol->vector->width > 0 && symbol->vector->height > 0) {
        const double w = symbol->vector->width;
        const double h = symbol->vector->height;
        for (const zint_vector_rect* bar = symbol->vector->rectangles; bar != nullptr; bar = bar->next) {
            bars.append(QRectF(bar->x / w, bar->y / h, bar->width / w, bar->height / h));
        }
    }
    // Frees the vector along with the symbol, so the bars are copied out first.
    ZBarcode_Delete(symbol);
    return bars;
}
