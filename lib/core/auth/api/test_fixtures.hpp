#pragma once

// Test helpers that put signed-in users, businesses, memberships, sessions and
// API keys straight into a test database (tokens and keys stored only as their
// digests, as sign-in stores them), so module tests need no e-mail.
//
//   auto owner = authtest::createUser(pool, "owner@example.com");
//   auto shop = authtest::createBusiness(pool, "Shop");
//   authtest::addMember(pool, owner.id, shop, "owner");
//   std::string token = authtest::createSession(pool, owner.id);
//   headers: {"Authorization": "Bearer " + token, "X-Business-ID": shop}

#include "lib/core/auth/api/models.hpp"
#include "lib/core/database/database.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veltmark::authtest {

/// An active user with that address (lower-cased) and name.
auth::User createUser(db::Pool& pool, const std::string& email, const std::string& fullName = "Test User");

/// A business with that name; gives its id.
std::string createBusiness(db::Pool& pool, const std::string& name);

/// An active membership with the role and permission names ("pos.create").
void addMember(db::Pool& pool, const std::string& userId, const std::string& businessId,
               const std::string& role = "owner", const std::vector<std::string>& permissions = {});

/// A live session of the user; gives the raw token for `Authorization`.
std::string createSession(db::Pool& pool, const std::string& userId,
                          std::chrono::hours lifetime = std::chrono::hours(24));

/// An API key of the business ("publishable" or "secret"); gives the raw key.
std::string createAPIKey(db::Pool& pool, const std::string& businessId, const std::string& keyType = "publishable");

/// A user, a business it owns and a session in one call.
struct SignedInOwner {
    auth::User user;
    std::string businessId;
    std::string token;
    /// "Authorization" and "X-Business-ID" for testing::request.
    std::map<std::string, std::string> headers() const;
};
SignedInOwner createOwner(db::Pool& pool, const std::string& email = "owner@example.com",
                          const std::string& businessName = "Test Shop");

/// SHA-256 hex of a session token or API key, as the store keeps it.
std::string digest(const std::string& secret);

} // namespace veltmark::authtest
