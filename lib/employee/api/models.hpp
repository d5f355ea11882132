#pragma once

// The records of the employee module and the error values it answers with.

#include "lib/core/json/json.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/timefmt.hpp"

#include <boost/json/conversion.hpp>

#include <optional>
#include <string>
#include <vector>

namespace veltmark::employee {

// Error values, tested by identity through any wrapping.
inline constexpr ErrorKind kInvalidEmployeeInput{"invalid employee input"};
inline constexpr ErrorKind kEmployeeNotFound{"employee not found"};
/// A grant the caller may not make; answered like the permission check.
inline constexpr ErrorKind kGrantDenied{"employee grant denied"};

inline constexpr std::string_view kStatusActive = "Active";
inline constexpr std::string_view kStatusArchived = "Archived";

/// One cell of the permission matrix: a module word and an action word.
struct Permission {
    std::string module;
    std::string action;
    bool operator==(const Permission&) const = default;
};

/// The body of a create or an update.
struct EmployeeDraft {
    std::string requestId;
    std::string deviceId;
    std::string fullName;
    std::string phone;
    std::string email;
    std::string address;
    std::string role;
    std::string department;
    double salary = 0;
    std::string notes;
    std::string status;
    bool canLogin = false;
    /// As sent; nothing when the body had no list.
    std::optional<std::vector<Permission>> permissions;
};

/// One employee as the API shows it.
struct Employee {
    std::string id;
    std::string employeeCode;
    std::string businessId;
    std::string userId;
    std::string fullName;
    std::string phone;
    std::string email;
    std::string address;
    std::string role;
    std::string department;
    double salary = 0;
    std::string notes;
    std::string status;
    bool canLogin = false;
    /// Null in JSON when nothing (a write's echo of a draft without a list).
    std::optional<std::vector<Permission>> permissions;
    timefmt::TimePoint createdAt{};
    timefmt::TimePoint updatedAt{};
};

json::Value toJson(const Employee& employee);
json::Value toJson(const std::vector<Permission>& permissions);

/// Reads a create or update body; a value of the wrong kind throws
/// `json::BindError`.
EmployeeDraft readEmployeeDraft(const json::Reader& body);
/// Reads a list of {"module", "action"} objects.
std::vector<Permission> readPermissions(const json::Value& list);

// The stored form of an answer, for idempotent replays.
void tag_invoke(boost::json::value_from_tag, json::Value& out, const Employee& employee);
Employee tag_invoke(boost::json::value_to_tag<Employee>, const json::Value& value);

} // namespace veltmark::employee
