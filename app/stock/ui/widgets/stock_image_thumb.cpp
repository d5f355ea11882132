/*
 * Draws an item's picture at a fixed square size and shares fetched pictures among all thumbnails.
 * setItem first shows what is already at hand, then starts _loadImage, which sends a request only
 * when the store has neither a result nor a pending request for the item's key. When the answer
 * arrives, each waiting thumbnail that still has the same key shows the stored result. The shared
 * maps are plain statics without a lock, so all of this belongs on the GUI thread.
 */
#include "app/stock/ui/widgets/stock_image_thumb.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>

StockImageThumb::StockImageThumb(const StockItem& item, int edge, const StockApiClient& client, QString token,
                                 QString businessId, QWidget* parent)
    : QWidget(parent), m_edge(edge), m_client(client) {
    setFixedSize(edge, edge);
    setItem(item, std::move(token), std::move(businessId));
}

// The time is part of the key so that an updated item misses the old entry and is fetched anew; id
// "a1" without a valid time gives "a1:0".
QString StockImageThumb::_cacheKey(const StockItem& item) {
    const qint64 ms = item.updatedAt && item.updatedAt->isValid() ? item.updatedAt->toMSecsSinceEpoch() : 0;
    return item.id + QLatin1Char(':') + QString::number(ms);
}

namespace {

/// Item keys whose answer said there is no picture, and the keys whose
/// answer is awaited with the thumbnails that wait for it.
struct ThumbStore {
    QSet<QString> without;
    QHash<QString, QList<QPointer<StockImageThumb>>> awaited;
};

ThumbStore& store() {
    static ThumbStore s;
    return s;
}

} // namespace

QHash<QString, QByteArray>& StockImageThumb::_imageCache() {
    static QHash<QString, QByteArray> cache;
    return cache;
}

int& StockImageThumb::fetchesStarted() {
    static int count = 0;
    return count;
}

bool StockImageThumb::_awaiting() {
    return !store().awaited.isEmpty();
}

void StockImageThumb::_forgetAll() {
    _imageCache().clear();
    store().without.clear();
    store().awaited.clear();
}

void StockImageThumb::setItem(const StockItem& item, QString token, QString businessId) {
    // An untouched thumbnail counts as changed, so the constructor's call loads even when the item
    // equals a default one.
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
    showStored();
    _loadImage();
}

void StockImageThumb::showStored() {
    if (const auto own = stock_ui::_decodeImageData(m_item.imageData)) {
        showBytes(own);
        return;
    }
    const auto cached = _imageCache().constFind(_cacheKey(m_item));
    showBytes(cached != _imageCache().cend() ? std::optional<QByteArray>(*cached) : std::nullopt);
}

void StockImageThumb::showBytes(const std::optional<QByteArray>& bytes) {
    if (!bytes) {
        m_image = QImage();
    } else {
        QImage decoded;
        if (decoded.loadFromData(*bytes)) {
            // The shorter side is the one fitted to twice the edge, so the picture still covers
            // the square: 400x200 at edge 40 becomes 160x80.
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
    ThumbStore& known = store();
    if (_imageCache().contains(key) || known.without.contains(key)) {
        co_return;
    }
    // Another thumbnail's request already covers this key; joining its list avoids a second one.
    if (const auto waiting = known.awaited.find(key); waiting != known.awaited.end()) {
        waiting->append(this);
        co_return;
    }
    known.awaited.insert(key, {this});
    ++fetchesStarted();
    // The answer fills the store even when this thumbnail is gone: nothing of
    // the widget is touched after the wait.
    const StockApiClient& client = m_client;
    const QString token = m_token;
    const QString businessId = m_businessId;
    const QString itemId = m_item.id;
    bool answered = false;
    std::optional<QByteArray> bytes;
    try {
        const QString data = co_await client.getItemImageData(token, businessId, itemId);
        bytes = stock_ui::_decodeImageData(data);
        answered = true;
    } catch (...) {
        // No answer: a later build asks again.
    }
    // The entry is taken out after a failure too, which is what lets a later thumbnail ask again;
    // left in place, it would keep later ones waiting for an answer that never comes.
    const QList<QPointer<StockImageThumb>> waiting = known.awaited.take(key);
    if (bytes) {
        _imageCache().insert(key, *bytes);
    } else if (answered) {
        // Only a real answer marks the item as having no picture; a failed request also leaves
        // bytes empty, but with answered false.
        known.without.insert(key);
    }
    for (const QPointer<StockImageThumb>& thumb : waiting) {
        // The pointer is null for a destroyed thumbnail, and setItem may have given a living one
        // another item meanwhile.
        if (thumb && _cacheKey(thumb->m_item) == key) {
            thumb->showStored();
        }
    }
}

void StockImageThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    stock_ui::paintPicture(p, rect(), m_image, 3, 0.35, m_edge > 32 ? 20 : 16);
}
