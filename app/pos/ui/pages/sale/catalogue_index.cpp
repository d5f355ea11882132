/*
 * Turns each product's name, code and id keys into bytes of one buffer and answers catalogue
 * queries by searching those bytes. clear() and then one append() per product, in list order, must
 * come before any query, since a product's row number is its place in that order. filter() starts
 * from the whole list or one category, while narrow() tests only the rows it is given. Text that
 * is not well-formed UTF-16 falls back to matching on the QString keys.
 */
#include "app/pos/ui/pages/sale/catalogue_index.hpp"

#include <algorithm>
#include <cstring>

namespace till {

namespace {

constexpr char kEnd = '\xFF';

void appendKey(std::string& out, const QString& key) {
    const QByteArray utf8 = key.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    out.push_back(kEnd);
}

} // namespace

void CatalogueIndex::clear() {
    m_keys.clear();
    // The leading 0 must stay: row r spans m_starts[r] to m_starts[r + 1], so this list is one
    // entry longer than the number of rows.
    m_starts.assign(1, 0);
    m_category.clear();
    m_categoryIds.clear();
    m_byCategory.clear();
    m_odd.clear();
}

void CatalogueIndex::append(const Product& product) {
    const int row = static_cast<int>(m_category.size());
    if (!product.nameKey.isValidUtf16() || !product.codeKey.isValidUtf16() || !product.idKey.isValidUtf16()) {
        m_odd.push_back(row);
    }
    appendKey(m_keys, product.nameKey);
    appendKey(m_keys, product.codeKey);
    appendKey(m_keys, product.idKey);
    m_starts.push_back(static_cast<std::uint32_t>(m_keys.size()));
    auto id = m_categoryIds.constFind(product.category);
    if (id == m_categoryIds.constEnd()) {
        // The new id is the size of m_byCategory before it grows, so it is the index of the list
        // added on the next line.
        id = m_categoryIds.insert(product.category, static_cast<int>(m_byCategory.size()));
        m_byCategory.emplace_back();
    }
    m_category.push_back(*id);
    m_byCategory[static_cast<std::size_t>(*id)].push_back(row);
}

int CatalogueIndex::categoryId(const QString& category) const {
    if (category == kAll) {
        return kAllCategories;
    }
    return m_categoryIds.value(category, kNoCategory);
}

// Searches only this row's bytes, its three keys with their end marks.
bool CatalogueIndex::keysContain(int row, const std::string& needle) const {
    const std::uint32_t begin = m_starts[static_cast<std::size_t>(row)];
    const std::uint32_t end = m_starts[static_cast<std::size_t>(row) + 1];
    return memmem(m_keys.data() + begin, end - begin, needle.data(), needle.size()) != nullptr;
}

std::vector<int> CatalogueIndex::filter(const std::vector<Product>& products, const QString& category,
                                        const QString& key) const {
    const int id = categoryId(category);
    std::vector<int> rows;
    if (id == kNoCategory) {
        return rows;
    }
    if (key.isEmpty()) {
        if (id != kAllCategories) {
            return m_byCategory[static_cast<std::size_t>(id)];
        }
        rows.resize(size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i] = static_cast<int>(i);
        }
        return rows;
    }
    if (id != kAllCategories) {
        return narrow(products, m_byCategory[static_cast<std::size_t>(id)], category, key);
    }
    // A query with a lone surrogate has no exact UTF-8 form, so the products' QString keys are
    // compared instead.
    if (!key.isValidUtf16()) {
        return filterProducts(products, category, key);
    }
    // One pass over every product's keys: after a hit, go on from the next product.
    const QByteArray utf8 = key.toUtf8();
    const char* data = m_keys.data();
    const std::size_t length = m_keys.size();
    std::size_t from = 0;
    auto start = m_starts.begin();
    while (from < length) {
        const void* hit = memmem(data + from, length - from, utf8.constData(), static_cast<std::size_t>(utf8.size()));
        if (hit == nullptr) {
            break;
        }
        const auto at = static_cast<std::uint32_t>(static_cast<const char*>(hit) - data);
        // Finds the row that holds the hit: the last start not above it. With starts 0, 12, 30 and
        // a hit at 15, upper_bound gives 30, one back is 12, so row 1, and the search goes on from
        // 30. The hit lies before the final entry, so start + 1 exists.
        start = std::upper_bound(start, m_starts.end(), at) - 1;
        const int row = static_cast<int>(start - m_starts.begin());
        rows.push_back(row);
        from = *(start + 1);
    }
    if (!m_odd.empty()) {
        // Rows with a lone surrogate: the byte search cannot speak for them.
        std::vector<int> odd;
        for (const int row : m_odd) {
            if (passesFilter(products[static_cast<std::size_t>(row)], category, key)) {
                odd.push_back(row);
            }
        }
        // The byte search's verdict on odd rows is dropped and the QString verdict put in. Both
        // parts ascend, so the merge restores row order: 1, 4, 7 with odd row 4 becomes 1, 7, then
        // 1, 4, 7 if row 4 passes.
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [this](int row) { return std::binary_search(m_odd.begin(), m_odd.end(), row); }),
                   rows.end());
        const auto middle = static_cast<std::ptrdiff_t>(rows.size());
        rows.insert(rows.end(), odd.begin(), odd.end());
        std::inplace_merge(rows.begin(), rows.begin() + middle, rows.end());
    }
    return rows;
}

std::vector<int> CatalogueIndex::narrow(const std::vector<Product>& products, const std::vector<int>& rows,
                                        const QString& category, const QString& key) const {
    const int id = categoryId(category);
    std::vector<int> out;
    if (id == kNoCategory) {
        return out;
    }
    // `products` must be the list the index was made from, as row numbers index both.
    if (!key.isValidUtf16()) {
        for (const int row : rows) {
            if (passesFilter(products[static_cast<std::size_t>(row)], category, key)) {
                out.push_back(row);
            }
        }
        return out;
    }
    const QByteArray bytes = key.toUtf8();
    const std::string needle(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    out.reserve(rows.size());
    for (const int row : rows) {
        if (id != kAllCategories && m_category[static_cast<std::size_t>(row)] != id) {
            continue;
        }
        const bool odd = !m_odd.empty() && std::binary_search(m_odd.begin(), m_odd.end(), row);
        if (odd ? passesFilter(products[static_cast<std::size_t>(row)], category, key) : keysContain(row, needle)) {
            out.push_back(row);
        }
    }
    return out;
}

} // namespace till
