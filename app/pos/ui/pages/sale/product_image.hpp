#pragma once

// Product pictures of the till: decoded from a product's own image data, or
// fetched once per product for the whole run and kept in one cache (a
// missing or failed picture is remembered as none). Only the product cards
// fetch; the cart lines read what is there.

#include "app/pos/ui/pages/sale/till_rules.hpp"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QSet>

#include <optional>

class StockApiClient;

namespace till {

/// The picture of image data: trimmed; a "data:image...," header dropped;
/// standard Base64 decoded; none when empty or unreadable.
std::optional<QImage> decodeImageData(const QString& data);

class ProductImageCache : public QObject {
    Q_OBJECT
public:
    /// The one cache of the app run.
    static ProductImageCache& instance();

    /// The picture of the product now: its own data, else the cache.
    std::optional<QImage> imageFor(const Product& product);
    /// Starts the one fetch of the product's picture when it has an image
    /// name and is neither cached nor being fetched.
    void fetchIfNeeded(const Product& product, const StockApiClient* client, const QString& token,
                       const QString& businessId);
    /// Whether a fetch was tried (or is running) for the product.
    bool known(const QString& productId) const;
    /// How many fetches were started in this run (tests).
    int fetchCount() const { return m_fetches; }
    void clearForTesting();

signals:
    void imageReady(const QString& productId);

private:
    QHash<QString, std::optional<QImage>> m_cache;
    QHash<QString, QImage> m_ownData;
    QSet<QString> m_running;
    int m_fetches = 0;
};

/// Draws the box: rounded by 4, a border at 35% of the border colour, a fill,
/// the picture cropped to cover it, else the placeholder glyph (24 px from a
/// height of 70, else 18).
void paintProductImage(QPainter& painter, const QRectF& box, const std::optional<QImage>& image, bool custom,
                       bool dark);

} // namespace till
