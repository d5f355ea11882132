#pragma once

// The catalogue's search keys, made once when the products arrive: the
// lower-cased name, display code and id of every product as UTF-8 in one
// contiguous buffer, and the category of every product as a small integer.
// A keystroke then is one substring search over that buffer (or over the
// rows of one category, or over the rows of the previous query), with no
// allocation per product. It finds exactly the rows `filterProducts` finds.

#include "app/pos/ui/pages/sale/till_rules.hpp"

#include <QHash>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace till {

class CatalogueIndex {
public:
    void clear();
    /// Adds the keys of the next product of the list (its row is `size()`).
    void append(const Product& product);
    std::size_t size() const { return m_category.size(); }

    /// The rows of `products` (the list the index was made from) that pass
    /// the filter for the category and the query key (see `queryKey`).
    std::vector<int> filter(const std::vector<Product>& products, const QString& category, const QString& key) const;
    /// The rows of `rows` that pass the filter, in their order.
    std::vector<int> narrow(const std::vector<Product>& products, const std::vector<int>& rows,
                            const QString& category, const QString& key) const;

private:
    static constexpr int kNoCategory = -1;
    static constexpr int kAllCategories = -2;
    int categoryId(const QString& category) const;
    bool keysContain(int row, const std::string& needle) const;

    /// Per product: name, display code and id, each followed by 0xFF (a byte
    /// UTF-8 never holds, so no match runs from one key into the next).
    std::string m_keys;
    /// Where each product's keys start in `m_keys`, and the end.
    std::vector<std::uint32_t> m_starts{0};
    std::vector<int> m_category;
    QHash<QString, int> m_categoryIds;
    std::vector<std::vector<int>> m_byCategory;
    /// The rows whose keys are not well-formed UTF-16 (a lone surrogate):
    /// they are matched on their QString keys, as UTF-8 cannot hold them.
    std::vector<int> m_odd;
};

} // namespace till
