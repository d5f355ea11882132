/*
 * Paints a 160 by 120 tile with a darker band and a lighter disc in memory and returns it as text.
 */
#include "app/tests/support/product_picture.hpp"

#include <QBuffer>
#include <QImage>
#include <QPainter>

QString productPicture(const QColor& colour) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(0, 80, 160, 40), colour.darker(140));
    p.setBrush(colour.lighter(150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(80, 50), 26, 26);
    // Painting has to end before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}
