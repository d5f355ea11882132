#include "lib/core/database/migrate.hpp"
#include "lib/core/database/migrations/statements.hpp"

#include <stdexcept>

namespace veltmark::db {

namespace {

// Error lines name a statement by its position, so a file that gains or loses
// a statement must not shift the ones after it unnoticed.
void expectSize(const std::vector<std::string_view>& list, std::size_t size) {
    if (list.size() != size) {
        throw std::logic_error("schema statement list is out of step at position " + std::to_string(size));
    }
}

} // namespace

const std::vector<std::string_view>& migrationStatements() {
    static const std::vector<std::string_view> statements = [] {
        std::vector<std::string_view> list;
        list.reserve(160);
        migrations::appendStatements1To50(list);
        expectSize(list, 50);
        migrations::appendStatements51To100(list);
        expectSize(list, 100);
        migrations::appendStatements101On(list);
        return list;
    }();
    return statements;
}

} // namespace veltmark::db
