#include "lib/core/database/migrate.hpp"

namespace veltmark::db {

const std::vector<std::string_view>& migrationStatements() {
    static const std::vector<std::string_view> statements{
        "CREATE EXTENSION IF NOT EXISTS pgcrypto",
    };
    return statements;
}

} // namespace veltmark::db
