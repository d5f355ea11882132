#include "app/stock/ui/widgets/stock_image_thumb.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

StockImageThumb::StockImageThumb(const StockItem& item, int edge, const StockApiClient& client, QString token,
                                 QString businessId, QWidget* parent)
    : QWidget(parent), m_edge(edge), m_client(client) {
    setFixedSize(edge, edge);
    setItem(item, std::move(token), std::move(businessId));
}

QString StockImageThumb::_cacheKey(const StockItem& item) {
    const qint64 ms = item.updatedAt && item.updatedAt->isValid() ? item.updatedAt->toMSecsSinceEpoch() : 0;
    return item.id + QLatin1Char(':') + QString::number(ms);
}

QHash<QString, QByteArray>& StockImageThumb::_imageCache() {
    static QHash<QString, QByteArray> cache;
    return cache;
}

int& StockImageThumb::fetchesStarted() {
    static int count = 0;
    return count;
}

void StockImageThumb::setItem(const StockItem& item, QString token, QString businessId) {
    const bool first = m_item.id.isEmpty() && m_token.isEmpty();
    const bool changed = first || item.id != m_item.id || _cacheKey(item) != _cacheKey(m_item) || token != m_token ||
                         businessId != m_businessId;
    m_item = item;
    m_token = std::move(token);
    m_businessId = std::move(businessId);
    if (!changed) {
        return;
    }
    // A reused thumbnail never shows the previous item's picture.
    const auto cached = _imageCache().constFind(_cacheKey(m_item));
    m_cachedBytes = cached != _imageCache().cend() ? std::optional<QByteArray>(*cached) : std::nullopt;
    const auto own = stock_ui::_decodeImageData(m_item.imageData);
    showBytes(own ? own : m_cachedBytes);
    _loadImage();
}

void StockImageThumb::showBytes(const std::optional<QByteArray>& bytes) {
    if (!bytes) {
        m_image = QImage();
    } else {
        QImage decoded;
        if (decoded.loadFromData(*bytes)) {
            m_image = decoded.scaled(m_edge * 2, m_edge * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        }
    }
    update();
}

QCoro::Task<void> StockImageThumb::_loadImage() {
    if (stock_ui::_decodeImageData(m_item.imageData) || m_token.isEmpty() || m_businessId.isEmpty()) {
        co_return;
    }
    const QString key = _cacheKey(m_item);
    if (const auto it = _imageCache().constFind(key); it != _imageCache().cend()) {
        m_cachedBytes = *it;
        showBytes(m_cachedBytes);
        co_return;
    }
    if (m_fetching) {
        co_return;
    }
    m_fetching = true;
    ++fetchesStarted();
    QPointer<StockImageThumb> self(this);
    const StockApiClient& client = m_client;
    std::optional<QByteArray> bytes;
    try {
        const QString data = co_await client.getItemImageData(m_token, m_businessId, m_item.id);
        bytes = stock_ui::_decodeImageData(data);
        if (bytes) {
            // The answer fills the cache even when its thumbnail is gone.
            _imageCache().insert(key, *bytes);
        }
    } catch (...) {
        bytes.reset();
    }
    if (!self) {
        co_return;
    }
    m_fetching = false;
    if (_cacheKey(m_item) == key) {
        m_cachedBytes = bytes;
        showBytes(bytes);
    }
}

void StockImageThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    stock_ui::paintPicture(p, rect(), m_image, 3, 0.35, m_edge > 32 ? 20 : 16);
}
