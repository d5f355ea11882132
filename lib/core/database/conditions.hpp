#pragma once

// The WHERE clause of a list assembled from fixed fragments: every value
// travels as a parameter, and only its placeholder number is formatted into
// the fragment that uses it ("status = ${0}" becomes "status = $3").

#include "lib/core/database/database.hpp"
#include "lib/core/support/text.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltmark::db {

class Conditions {
public:
    /// Starts with the fragment that confines the list to its business `$1`.
    Conditions(std::string_view businessFragment, std::string_view businessId)
        : m_parts{std::string(businessFragment)}, m_params{businessId} {}

    /// Adds the value as the next parameter and the fragment with its number.
    void add(std::string_view fragment, std::string value) {
        m_params.emplace_back(std::move(value));
        m_parts.push_back(fmt::format(fmt::runtime(fragment), m_params.size()));
    }

    /// Adds the trimmed filter value unless it is empty or exactly `all`
    /// ("All Status"), which filter nothing.
    void addFilter(std::string_view fragment, std::string_view value, std::string_view all) {
        std::string_view v = text::trim(value);
        if (!v.empty() && v != all) {
            add(fragment, std::string(v));
        }
    }

    /// Adds a search for the trimmed text anywhere ("%text%"; "%" and "_"
    /// typed by the user keep their wildcard meaning), unless it is empty.
    void addSearch(std::string_view fragment, std::string_view search) {
        std::string_view term = text::trim(search);
        if (!term.empty()) {
            add(fragment, fmt::format("%{}%", term));
        }
    }

    /// The fragments joined with " AND ".
    std::string where() const { return fmt::format("{}", fmt::join(m_parts, " AND ")); }
    Params& params() { return m_params; }

private:
    std::vector<std::string> m_parts;
    Params m_params;
};

/// A list filter as its own parameter: the trimmed value, or NULL (filter
/// nothing) when it is empty or exactly `all` ("All Status").
inline Param filterParam(std::string_view value, std::string_view all) {
    std::string trimmed = text::trimmed(value);
    if (trimmed.empty() || trimmed == all) {
        return Param();
    }
    return Param(trimmed);
}

/// A search as its own parameter: the trimmed text as "%text%", or NULL
/// (search nothing) when it is empty. The statement lower-cases it itself
/// (`lower(name) LIKE lower($2)`), so that both sides take the database's
/// case fold ("ÉLAN" finds "élan").
inline Param searchParam(std::string_view search) {
    std::string term = text::trimmed(search);
    return term.empty() ? Param() : Param("%" + term + "%");
}

} // namespace veltmark::db
