/*
 * Reads a business's stock page by page in a coroutine and reports the outcome through signals.
 * Each load takes a fresh generation number; after every wait the coroutine compares it with the
 * current one and leaves if they differ, so load() and clear() outdate a running load without
 * stopping its request. The products, their search index and the category set are filled, dropped
 * and swapped together.
 */
#include "app/pos/ui/pages/sale/product_catalogue.hpp"

#include "app/core/backend/api_errors.hpp"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>

namespace till {

namespace {

std::vector<Product> makeProducts(const QList<StockItem>& items) {
    std::vector<Product> out;
    out.reserve(items.size());
    for (const StockItem& item : items) {
        out.push_back(Product::fromStockItem(item));
    }
    return out;
}

} // namespace

ProductCatalogue::ProductCatalogue(const StockApiClient* client, QObject* parent)
    : QObject(parent), m_client(client) {}

void ProductCatalogue::load(const QString& token, const QString& businessId, bool quiet) {
    const quint64 generation = ++m_generation;
    m_loading = true;
    // The returned task can be dropped: a QCoro task starts at once and runs on without its
    // handle.
    run(generation, token, businessId, quiet);
}

void ProductCatalogue::clear() {
    // The new number keeps a running load from refilling the emptied list. That load then leaves
    // without touching m_loading, so it is reset here.
    ++m_generation;
    m_loading = false;
    dropProducts();
    emit productsChanged();
}

void ProductCatalogue::dropProducts() {
    m_products.clear();
    m_index.clear();
    m_categories.clear();
}

QStringList ProductCatalogue::categories() const {
    QStringList out{kAll};
    for (const QString& c : m_categories) {
        out.append(c);
    }
    return out;
}

void ProductCatalogue::lowerStock(const QString& productId, double quantity) {
    for (Product& p : m_products) {
        if (p.id == productId) {
            // Stock 3 less 5 gives 0. A quiet load that finishes later replaces this figure with
            // the one it read.
            p.stock = std::max(0.0, p.stock - quantity);
        }
    }
}

QCoro::Task<void> ProductCatalogue::run(quint64 generation, QString token, QString businessId, bool quiet) {
    // The catalogue may be destroyed during a wait, so each check tests `self` before it reads
    // m_generation, a member.
    QPointer self(this);
    const StockApiClient* client = m_client;
    std::vector<Product> pending;
    CatalogueIndex pendingIndex;
    std::set<QString> pendingCategories;
    QString cursor;
    bool first = true;
    try {
        do {
            const StockItemPage page = co_await client->listItemsPage(token, businessId, kPageSize, cursor);
            if (!self || generation != m_generation) {
                co_return;
            }
            // Products and their search keys are made on a worker thread.
            // In a statement of its own: a lambda inside the awaited expression
            // is destroyed twice by this compiler's coroutines.
            QFuture<std::vector<Product>> making = QtConcurrent::run(&makeProducts, page.items);
            std::vector<Product> made = co_await making;
            if (!self || generation != m_generation) {
                co_return;
            }
            if (!quiet && std::exchange(first, false)) {
                // The products on show stay until the answer's first page replaces them.
                dropProducts();
            }
            std::vector<Product>& target = quiet ? pending : m_products;
            CatalogueIndex& index = quiet ? pendingIndex : m_index;
            std::set<QString>& categories = quiet ? pendingCategories : m_categories;
            for (Product& p : made) {
                // Products with a blank category add no chip but are still listed.
                if (!p.category.trimmed().isEmpty()) {
                    categories.insert(p.category);
                }
                // Indexed before the move, which may leave the product's strings empty.
                index.append(p);
                target.push_back(std::move(p));
            }
            if (!quiet) {
                emit productsChanged();
            }
            cursor = page.nextCursor;
        } while (!cursor.isEmpty());
    } catch (const StockApiException& error) {
        if (self && generation == m_generation) {
            m_loading = false;
            // A quiet refresh that fails keeps the products on show and says nothing.
            if (!quiet) {
                emit failed(error.message());
            }
        }
        co_return;
    } catch (const std::exception&) {
        if (self && generation == m_generation) {
            m_loading = false;
            if (!quiet) {
                emit failed(QStringLiteral("Could not load stock products."));
            }
        }
        co_return;
    }
    // A slot of the last productsChanged may have started another load or cleared the list, so the
    // check is made once more.
    if (!self || generation != m_generation) {
        co_return;
    }
    if (quiet) {
        // All three are swapped before the signal, so its slots find an index that matches the
        // products.
        m_products = std::move(pending);
        m_index = std::move(pendingIndex);
        m_categories = std::move(pendingCategories);
        emit productsChanged();
    }
    m_loading = false;
    emit finished();
}

} // namespace till
