#pragma once

// The till's products: the business's stock items read page by page in the
// background (each page decoded and turned into products off the UI thread),
// the first page shown at once, the categories kept up to date as pages
// arrive. Only the newest load counts: a load started for another business,
// or started again, drops every later answer of the ones before it.

#include "app/pos/ui/pages/sale/catalogue_index.hpp"
#include "app/pos/ui/pages/sale/till_rules.hpp"
#include "app/stock/api/stock_api_client.hpp"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <set>
#include <vector>

namespace till {

class ProductCatalogue : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 2000;

    explicit ProductCatalogue(const StockApiClient* client, QObject* parent = nullptr);

    /// Starts a new load. A quiet load keeps the products on show until the
    /// whole new list has arrived, then swaps them; a plain one keeps them
    /// until its first page arrives, then shows each page as it arrives.
    void load(const QString& token, const QString& businessId, bool quiet = false);
    /// Drops the products (another business's products are never shown).
    void clear();

    void setClient(const StockApiClient* client) { m_client = client; }
    const std::vector<Product>& products() const { return m_products; }
    /// The search keys of `products()`, kept in step with them.
    const CatalogueIndex& index() const { return m_index; }
    /// "All" and the categories of the products so far.
    QStringList categories() const;
    bool loading() const { return m_loading; }
    /// Lowers the listed stock of a product, never below 0.
    void lowerStock(const QString& productId, double quantity);

signals:
    /// The products changed (a page arrived or a swap happened).
    void productsChanged();
    /// The whole list has arrived.
    void finished();
    /// The load failed with this message.
    void failed(const QString& message);

private:
    QCoro::Task<void> run(quint64 generation, QString token, QString businessId, bool quiet);
    void dropProducts();

    const StockApiClient* m_client;
    std::vector<Product> m_products;
    CatalogueIndex m_index;
    std::set<QString> m_categories;
    quint64 m_generation = 0;
    bool m_loading = false;
};

} // namespace till
