#pragma once

// Shared pieces of the schema tests: a database of their own, running the
// statement list or its first part, and snapshots of definitions and rows.

#include "lib/core/database/database.hpp"
#include "lib/core/database/migrate.hpp"
#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltmark::schema_test {

using namespace std::chrono_literals;

inline const std::vector<std::string_view>& allStatements() {
    return db::migrationStatements();
}

class SchemaDb : public ::testing::Test {
protected:
    void SetUp() override {
        if (testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<testing::TestDatabase>(false);
        m_pool = m_db->pool();
    }

    void migrateAll() { db::migrate(*m_pool, 60s); }

    /// The database as an older form of the list left it: its first `count` statements.
    void migrateFirst(std::size_t count) {
        const auto& all = allStatements();
        db::migrate(*m_pool, 60s, std::vector<std::string_view>(all.begin(), all.begin() + count));
    }

    void script(std::string_view sql) { m_pool->acquire().execScript(sql); }

    db::Result query(std::string_view sql, const db::Params& params = {}) { return m_pool->exec(sql, params); }

    std::string text(std::string_view sql, const db::Params& params = {}) {
        auto result = query(sql, params);
        if (result.size() != 1) {
            throw std::runtime_error("expected one row from: " + std::string(sql));
        }
        return result[0].get<std::string>(0);
    }

    /// Every definition of the database, as pg_dump writes it.
    std::string schemaDump() {
        std::string tool = "/usr/lib/postgresql/15/bin/pg_dump";
        if (!std::filesystem::exists(tool)) {
            tool = "pg_dump";
        }
        const std::string command = tool + " --schema-only --no-owner --no-privileges '" + m_db->url() + "'";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            throw std::runtime_error("cannot run pg_dump");
        }
        std::array<char, 4096> buffer{};
        std::size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            out.append(buffer.data(), n);
        }
        if (::pclose(pipe) != 0 || out.empty()) {
            throw std::runtime_error("pg_dump failed");
        }
        // Newer pg_dump releases fence the script with a random key per run.
        std::string definitions;
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t end = out.find('\n', start);
            end = end == std::string::npos ? out.size() : end + 1;
            const std::string_view line(out.data() + start, end - start);
            if (!line.starts_with("\\restrict ") && !line.starts_with("\\unrestrict ")) {
                definitions.append(line);
            }
            start = end;
        }
        return definitions;
    }

    /// The version (xmin) and place (ctid) of every row of every table: a row
    /// that was updated, even to the same values, shows up as a change.
    std::map<std::string, std::string> rowVersions() {
        std::map<std::string, std::string> out;
        auto result = query(R"sql(
            SELECT c.relname::text,
                   query_to_xml(format('SELECT string_agg(xmin::text || ctid::text, '','' ORDER BY ctid) AS v FROM %I',
                                       c.relname), false, true, '')::text
            FROM pg_class AS c
            JOIN pg_namespace AS n ON n.oid = c.relnamespace
            WHERE n.nspname = 'public' AND c.relkind = 'r')sql");
        for (auto row : result) {
            out[row.get<std::string>(0)] = row.get<std::string>(1);
        }
        return out;
    }

    /// The number of rows of the business in every table that has a
    /// `business_id` column.
    std::map<std::string, std::int64_t> rowsOfBusiness(const std::string& business) {
        std::map<std::string, std::int64_t> out;
        auto result = query(R"sql(
            SELECT c.table_name::text,
                   (xpath('/row/n/text()',
                          query_to_xml(format('SELECT count(*) AS n FROM %I WHERE business_id = %L', c.table_name, $1::text),
                                       false, true, '')))[1]::text::bigint
            FROM information_schema.columns AS c
            JOIN information_schema.tables AS t
              ON t.table_schema = c.table_schema AND t.table_name = c.table_name AND t.table_type = 'BASE TABLE'
            WHERE c.table_schema = 'public' AND c.column_name = 'business_id')sql",
                            {business});
        for (auto row : result) {
            out[row.get<std::string>(0)] = row.get<std::int64_t>(1);
        }
        return out;
    }

    std::string columnType(const std::string& table, const std::string& column) {
        return text("SELECT format_type(a.atttypid, a.atttypmod) FROM pg_attribute AS a "
                    "WHERE a.attrelid = $1::regclass AND a.attname = $2 AND NOT a.attisdropped",
                    {table, column});
    }

    bool relationExists(const std::string& name) {
        return text("SELECT (to_regclass($1) IS NOT NULL)::text", {name}) == "true";
    }

    std::unique_ptr<testing::TestDatabase> m_db;
    std::shared_ptr<db::Pool> m_pool;
};

} // namespace veltmark::schema_test
