#pragma once

// The client of the back end's stock module: items and their pictures,
// movements and restocks, available serials, categories, brands and the
// spreadsheet import. Every call takes the session token and the business
// id first.

#include "app/core/backend/api_errors.hpp"
#include "app/stock/api/stock_models.hpp"

#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class StockApiException : public ApiException {
public:
    using ApiException::ApiException;
    /// The back end's error message, else "Stock request failed.".
    static StockApiException fromResponse(const QByteArray& body, int status = 0);
};

/// One page of the item list and where the next one starts.
struct StockItemPage {
    QList<StockItem> items;
    /// Empty after the last page.
    QString nextCursor;
};

class StockApiClient {
public:
    QString baseUrl() const;

    /// The active items, most recently changed first, without pictures. The
    /// status is sent only when given and not "All Status".
    QCoro::Task<QList<StockItem>> listItems(QString token, QString businessId,
                                            std::optional<QString> status = std::nullopt) const;
    /// A page of at most `pageSize` active items (1 to 5000) in the order of
    /// `listItems`, after `cursor` (empty: the first page). The answer is
    /// decoded on a worker thread, so a large page does not hold up the UI.
    QCoro::Task<StockItemPage> listItemsPage(QString token, QString businessId, int pageSize, QString cursor) const;
    /// One item with its picture.
    QCoro::Task<StockItem> getItem(QString token, QString businessId, QString itemId) const;
    /// The item's picture text; "" when it has none.
    QCoro::Task<QString> getItemImageData(QString token, QString businessId, QString itemId) const;
    QCoro::Task<StockItem> createItem(QString token, QString businessId, StockItemDraft draft) const;
    QCoro::Task<StockItem> updateItem(QString token, QString businessId, QString itemId, StockItemUpdate update) const;
    /// Archives the item.
    QCoro::Task<void> archiveItem(QString token, QString businessId, QString itemId) const;
    /// Gives the item after the restock.
    QCoro::Task<StockItem> restockItem(QString token, QString businessId, StockRestockDraft draft, QString itemId) const;
    QCoro::Task<QList<StockMovement>> listMovements(QString token, QString businessId, QString itemId) const;
    QCoro::Task<StockMovement> getMovement(QString token, QString businessId, QString itemId, QString movementId) const;
    QCoro::Task<StockMovement> updateRestockMovement(QString token, QString businessId, StockRestockDraft draft,
                                                     QString itemId, QString movementId) const;
    QCoro::Task<void> deleteRestockMovement(QString token, QString businessId, QString itemId,
                                            QString movementId) const;
    /// Serial numbers in stock, in ascending text order.
    QCoro::Task<QStringList> listAvailableSerials(QString token, QString businessId, QString itemId) const;
    QCoro::Task<QStringList> listCategories(QString token, QString businessId) const;
    QCoro::Task<QStringList> listBrands(QString token, QString businessId) const;
    /// One request for all rows, in their order, with a new identity (or
    /// the given request id, when a page retries a request that got no answer).
    QCoro::Task<StockImportResult> importItems(QString token, QString businessId, QList<StockImportRow> rows,
                                               QString requestId = {}) const;
};
