#pragma once

// The small product picture of a stock list row. The list answer carries no
// pictures, so the picture of an item is asked for once per item and update
// time for the whole run: a process-wide store keeps, per item and update time,
// the picture, that there is none, or that the answer is still awaited, so the
// thumbnails of a rebuilt list ask for nothing the store already knows.

#include "app/stock/api/stock_models.hpp"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class StockApiClient;

class StockImageThumb : public QWidget {
    Q_OBJECT
public:
    StockImageThumb(const StockItem& item, int edge, const StockApiClient& client, QString token, QString businessId,
                    QWidget* parent = nullptr);
    /// Hands the thumbnail another item (or another session).
    void setItem(const StockItem& item, QString token, QString businessId);
    bool showsPicture() const { return !m_image.isNull(); }

    /// "<id>:<updated-at in ms>", 0 without a time.
    static QString _cacheKey(const StockItem& item);
    /// The process-wide cache (tests look into it).
    static QHash<QString, QByteArray>& _imageCache();
    /// The picture requests sent so far in this process (tests).
    static int& fetchesStarted();
    /// Whether an answer is still awaited (tests).
    static bool _awaiting();
    /// Forgets every picture, every item known to have none and every answer awaited (tests).
    static void _forgetAll();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> _loadImage();
    /// Shows the item's own picture, else the stored one, else none.
    void showStored();
    void showBytes(const std::optional<QByteArray>& bytes);

    StockItem m_item;
    int m_edge;
    const StockApiClient& m_client;
    QString m_token;
    QString m_businessId;
    QImage m_image;
};
