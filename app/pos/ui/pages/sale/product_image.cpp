/*
 * Turns a product's picture data into an image, keeps the result, and draws it in a rounded box. A
 * lookup tries the product's own data first and then the cache of fetched pictures. A fetch marks
 * its product as running, awaits the client, then stores the result, even when it is none, and
 * emits imageReady. That stored entry is what keeps a later call from fetching the same product
 * again.
 */
#include "app/pos/ui/pages/sale/product_image.hpp"

#include "app/pos/ui/pages/sale/till_icons.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/stock/api/stock_api_client.hpp"

#include <QPainterPath>
#include <QPointer>

#include <QCoro/QCoroTask>

namespace till {

// For example "data:image/png;base64,iVBO" is cut after its first comma and leaves "iVBO". Text
// without such a header is decoded as it stands.
std::optional<QImage> decodeImageData(const QString& data) {
    QString text = data.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.contains(QLatin1Char(',')) && text.toLower().startsWith(QLatin1String("data:image"))) {
        text = text.mid(text.indexOf(QLatin1Char(',')) + 1);
    }
    // Aborting on errors makes a stray character fail the whole decode, where the default would
    // skip it and yield damaged bytes.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return std::nullopt;
    }
    QImage image;
    if (!image.loadFromData(decoded.decoded)) {
        return std::nullopt;
    }
    return image;
}

// Created on first use and not deleted here, so no destructor runs while the program's statics are
// torn down.
ProductImageCache& ProductImageCache::instance() {
    static ProductImageCache* cache = new ProductImageCache();
    return *cache;
}

std::optional<QImage> ProductImageCache::imageFor(const Product& product) {
    if (!product.imageData.isEmpty()) {
        // Decoded once per product and data.
        const QString key = product.id + QLatin1Char('#') + QString::number(qHash(product.imageData));
        // Data that failed to decode is held as a null image, so it is not decoded again and the
        // lookup falls through to the fetched picture. Changed data hashes to a new key and gets
        // its own decode.
        auto own = m_ownData.constFind(key);
        if (own != m_ownData.constEnd()) {
            return own->isNull() ? m_cache.value(product.id) : std::optional<QImage>(*own);
        }
        std::optional<QImage> decoded = decodeImageData(product.imageData);
        m_ownData.insert(key, decoded.value_or(QImage()));
        if (decoded) {
            return decoded;
        }
    }
    return m_cache.value(product.id);
}

bool ProductImageCache::known(const QString& productId) const {
    return m_cache.contains(productId) || m_running.contains(productId);
}

namespace {

// The strings are taken by value because the coroutine can outlive the caller's references.
QCoro::Task<void> fetchImage(QPointer<ProductImageCache> cache, const StockApiClient* client, QString token,
                             QString businessId, QString productId, std::function<void(std::optional<QImage>)> done) {
    std::optional<QImage> image;
    try {
        image = decodeImageData(co_await client->getItemImageData(token, businessId, productId));
    } catch (const std::exception&) {
        image = std::nullopt;
    }
    // done captures the cache's raw pointer, so it may run only while the cache lives.
    if (cache) {
        done(std::move(image));
    }
}

} // namespace

void ProductImageCache::fetchIfNeeded(const Product& product, const StockApiClient* client, const QString& token,
                                      const QString& businessId) {
    if (product.custom || product.imageName.trimmed().isEmpty() || client == nullptr || token.isEmpty() ||
        businessId.isEmpty() || known(product.id)) {
        return;
    }
    if (!product.imageData.isEmpty() && decodeImageData(product.imageData)) {
        return;
    }
    // Marked before the call, since the coroutine starts running at once and its callback removes
    // the id.
    m_running.insert(product.id);
    ++m_fetches;
    const QString id = product.id;
    fetchImage(this, client, token, businessId, id, [this, id](std::optional<QImage> image) {
        m_running.remove(id);
        m_cache.insert(id, std::move(image));
        emit imageReady(id);
    });
}

void ProductImageCache::clearForTesting() {
    m_cache.clear();
    m_ownData.clear();
    m_running.clear();
    m_fetches = 0;
}

void paintProductImage(QPainter& painter, const QRectF& box, const std::optional<QImage>& image, bool custom,
                       bool dark) {
    const AppThemeColors colors = AppTheme::colors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, 4, 4);
    painter.fillPath(clip, dark ? QColor(0x24, 0x24, 0x24) : QColor(0xF0, 0xF0, 0xF0));
    if (image && !image->isNull()) {
        painter.setClipPath(clip);
        // A 400 x 200 picture in a 100 x 100 box scales to 200 x 100, so 50 hang over on each side
        // and the clip cuts them.
        const QSizeF scaled = QSizeF(image->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *image);
        // Clipping ends here so that the border's outer half is drawn too.
        painter.setClipping(false);
    } else {
        const double size = box.height() >= 70 ? 24 : 18;
        AppFonts::paintIcon(painter, box, custom ? icons::layoutTemplate : icons::package, size, colors.textMuted);
    }
    painter.setPen(QPen(AppTheme::withOpacity(colors.border, 0.35), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
    painter.restore();
}

} // namespace till
