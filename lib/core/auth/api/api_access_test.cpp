// Guarantees access over HTTP on a real database: the session, business and
// permission guards (business isolation included), the business context, PINs,
// API keys (which open the storefront and nothing else) and the deletions.

#include "lib/core/auth/api/middleware.hpp"
#include "lib/core/auth/api/test_fixtures.hpp"
#include "lib/core/auth/api/testdata/harness.hpp"
#include "lib/core/support/text.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace veltmark::auth {
namespace {

using namespace std::chrono_literals;
using authtest::AuthServer;
using authtest::errorOf;
using Headers = std::map<std::string, std::string>;

std::string body(const json::Object& o) {
    return json::stringify(o);
}

// A business route and two storefront routes behind the guards, as modules
// mount them.
void mountProbes(http::Router& router, std::shared_ptr<Service> svc) {
    // The group's guards come before the route's own permission guard. A request has to satisfy
    // the session, then the business, then the permission, and the first one that fails decides
    // the answer.
    auto probe = router.group("/api/probe", {requireSession(svc), requireBusiness(svc)});
    // The handler dereferences the user and the business without a null check because it relies on
    // the guards before it having set both. It echoes them so that a test can see whom the guards
    // admitted, not just that they did.
    probe.get("/pos-create", {requirePermission(svc, "pos", "create"), [](http::Context& ctx) {
                                  json::Object o;
                                  o["user"] = currentUser(ctx)->id;
                                  o["business"] = currentBusiness(ctx)->id;
                                  o["role"] = currentBusiness(ctx)->role;
                                  o["api_key"] = currentAPIKey(ctx) != nullptr;
                                  ctx.json(200, o);
                              }});
    // Shared by both key routes. The user and the session are compared with null instead of being
    // read, because a request admitted by an API key has neither; the business and the key are
    // dereferenced and must be there.
    auto describeKey = [](http::Context& ctx) {
        json::Object o;
        o["business"] = currentBusiness(ctx)->id;
        o["role"] = currentBusiness(ctx)->role;
        o["key_type"] = currentAPIKey(ctx)->keyType;
        o["user"] = currentUser(ctx) != nullptr;
        o["session"] = currentSession(ctx) != nullptr;
        ctx.json(200, o);
    };
    // The two routes differ in the key types they accept, which lets one publishable key be tried
    // where it is allowed and where it is not.
    router.group("/api/v1/storefront", {requireAPIKey(svc, {"publishable", "secret"})}).get("/products", {describeKey});
    router.group("/api/v1/secret", {requireAPIKey(svc, {"secret"})}).get("/orders", {describeKey});
}

// Gives each test its own server with the probe routes mounted, and a signed-in owner of Shop A.
// Tests change the database through pool() and then look at the effect over HTTP, so what they see
// includes whatever the server has cached.
class AccessApi : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test reaches m_server while
        // it is still null.
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        // The server has to exist before the owner is created, because pool() is reached through
        // it.
        m_server = std::make_unique<AuthServer>(authtest::testConfig(), mountProbes);
        m_owner = authtest::createOwner(pool(), "owner@example.com", "Shop A");
    }

    db::Pool& pool() { return m_server->pool(); }

    // A member of Shop A with the role and permissions, and a session.
    Headers member(const std::string& email, const std::string& role, const std::vector<std::string>& permissions) {
        // The membership is stored before the session is created and used, so the first request
        // with these headers already finds Shop A among the user's businesses. A membership added
        // after that first request would not be seen by the cached session.
        auto user = authtest::createUser(pool(), email);
        authtest::addMember(pool(), user.id, m_owner.businessId, role, permissions);
        return {{"Authorization", "Bearer " + authtest::createSession(pool(), user.id)},
                {"X-Business-ID", m_owner.businessId}};
    }

    std::unique_ptr<AuthServer> m_server;
    authtest::SignedInOwner m_owner;
};

// Walks one route through the refusals of each guard and the near misses that must still pass.
// Every refusal is compared by status, error code and message, so a request turned away by the
// wrong guard fails the test too.
TEST_F(AccessApi, GuardsCheckSessionThenBusinessThenPermission) {
    auto otherOwner = authtest::createOwner(pool(), "b-owner@example.com", "Shop B");
    Headers owner = m_owner.headers();
    Headers cashier = member("cashier@example.com", "cashier", {"POS.CREATE"});
    Headers viewer = member("viewer@example.com", "cashier", {"pos.view"});
    // Has no permissions at all, so the 200 expected below can come only from the role, whose
    // capital O must not matter.
    Headers boss = member("boss@example.com", "Owner", {});
    Headers blanks = member("blanks@example.com", "cashier", {});
    // Written with plain SQL so that the blank in ' pos' is stored as it stands. Letter case is
    // forgiven in a stored permission, blanks are not: this member is refused while the one with
    // POS.CREATE gets in.
    pool().exec("INSERT INTO business_membership_permissions (user_id, business_id, module, action) "
                "SELECT user_id, business_id, ' pos', 'create' FROM business_memberships m "
                "JOIN users u ON u.id = m.user_id WHERE u.email = 'blanks@example.com'");

    // Takes the headers by value, so each case changes its own copy and the owner's headers stay
    // intact for the cases after it.
    auto with = [](Headers h, const std::string& key, const std::string& value) {
        h[key] = value;
        return h;
    };
    struct Case {
        const char* name;
        Headers headers;
        long status;
        std::string error;
    };
    // The first case breaks both the session and the business rule and expects 401, which pins the
    // order of the guards. Blanks around a business id are ignored, but the id is compared letter
    // for letter, so the same id in capitals counts as another business. The two crossed cases
    // show that a valid session for one shop opens nothing in the other.
    const Case cases[] = {
        {"no authorization, no business", {}, 401, "unauthorized|Authentication is required."},
        {"unknown token", with(owner, "Authorization", "Bearer nope"), 401, "unauthorized|Authentication is required."},
        {"other scheme", with(owner, "Authorization", "Basic " + m_owner.token), 401,
         "unauthorized|Authentication is required."},
        {"no business", {{"Authorization", owner.at("Authorization")}}, 400,
         "missing_business|Select a business to continue."},
        {"blank business", with(owner, "X-Business-ID", "   "), 400, "missing_business|Select a business to continue."},
        {"padded business id", with(owner, "X-Business-ID", "  " + m_owner.businessId + " "), 200, ""},
        {"business id in capitals", with(owner, "X-Business-ID", text::toUpper(m_owner.businessId)), 403,
         "business_forbidden|You do not have access to this business."},
        {"session of A, business B", with(owner, "X-Business-ID", otherOwner.businessId), 403,
         "business_forbidden|You do not have access to this business."},
        {"session of B, business A", with(otherOwner.headers(), "X-Business-ID", m_owner.businessId), 403,
         "business_forbidden|You do not have access to this business."},
        {"permission stored in capitals", cashier, 200, ""},
        {"other permission only", viewer, 403, "permission_denied|You do not have permission to perform this action."},
        {"role Owner in any case", boss, 200, ""},
        {"permission stored with blanks", blanks, 403,
         "permission_denied|You do not have permission to perform this action."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = m_server->get("/api/probe/pos-create", c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        // An empty error marks a case that succeeds, whose body holds no error to compare.
        if (!c.error.empty()) {
            EXPECT_EQ(errorOf(r), c.error);
        }
    }
    // The padded and plain ids give the same status, so the body is read once to check that the
    // admitted business and user are the owner's own.
    auto ok = json::Reader::fromBody(m_server->get("/api/probe/pos-create", owner).body);
    EXPECT_EQ(ok.string("business"), m_owner.businessId);
    EXPECT_EQ(ok.string("user"), m_owner.user.id);
    EXPECT_FALSE(ok.boolean("api_key"));
}

// Pins two opposite rules for a session that is already cached. A missing permission is looked up
// again in the database, so a new grant works at once, while the list of businesses stays as it
// was when the session was cached.
TEST_F(AccessApi, CachedSessionDecidesBusinessesWhileTheStoreGrantsNewPermissions) {
    Headers viewer = member("late@example.com", "cashier", {"pos.view"});
    // This refusal also puts the session in the cache, with only pos.view known; the grant that
    // follows has to come after it.
    EXPECT_EQ(m_server->get("/api/probe/pos-create", viewer).status, 403);
    // Granted after the session was cached: the store is asked and agrees.
    pool().exec("INSERT INTO business_membership_permissions (user_id, business_id, module, action) "
                "SELECT id, $1, 'pos', 'create' FROM users WHERE email = 'late@example.com'",
                {m_owner.businessId});
    EXPECT_EQ(m_server->get("/api/probe/pos-create", viewer).status, 200);

    // A business joined after the session was cached stays closed to it.
    Headers owner = m_owner.headers();
    // Loads the owner's session into the cache while it knows Shop A alone. Without this request
    // the session would first be read after the new membership exists, and the refusal below would
    // not occur.
    ASSERT_EQ(m_server->get("/api/auth/me", {{"Authorization", owner["Authorization"]}}).status, 200);
    auto later = authtest::createBusiness(pool(), "Joined Later");
    authtest::addMember(pool(), m_owner.user.id, later, "owner");
    owner["X-Business-ID"] = later;
    EXPECT_EQ(errorOf(m_server->get("/api/probe/pos-create", owner)),
              "business_forbidden|You do not have access to this business.");
    // Same user and same business, but a new token with nothing cached. Its 200 proves that the
    // membership itself is valid and that the refusal above came from the cached session.
    EXPECT_EQ(m_server->get("/api/probe/pos-create", {{"Authorization", "Bearer " + authtest::createSession(pool(), m_owner.user.id)},
                                                      {"X-Business-ID", later}})
                  .status,
              200);
}

TEST_F(AccessApi, BusinessContextAndMe) {
    // The context route needs a session and a business, and the same token without the business
    // header is refused below. The /me route used further down needs the session only.
    auto r = m_server->get("/api/auth/context", m_owner.headers());
    ASSERT_EQ(r.status, 200) << r.body;
    json::Reader context = json::Reader::fromBody(r.body);
    EXPECT_EQ(context.object("user").string("email"), "owner@example.com");
    EXPECT_EQ(context.object("business").string("id"), m_owner.businessId);
    EXPECT_EQ(context.object("business").string("role"), "owner");
    EXPECT_EQ(errorOf(m_server->get("/api/auth/context", {{"Authorization", "Bearer " + m_owner.token}})),
              "missing_business|Select a business to continue.");

    // Neither this token nor the expired one is used before its row is in its final state, so no
    // cached copy can answer for them. Both get the same 401 as an unknown token, which does not
    // tell the caller why.
    std::string revoked = authtest::createSession(pool(), m_owner.user.id);
    pool().exec("UPDATE sessions SET revoked_at = now() WHERE token_hash = $1", {authtest::digest(revoked)});
    std::string expired = authtest::createSession(pool(), m_owner.user.id, std::chrono::hours(-1));
    for (const auto& token : {revoked, expired}) {
        auto me = m_server->get("/api/auth/me", {{"Authorization", "Bearer " + token}});
        EXPECT_EQ(me.status, 401);
        EXPECT_EQ(errorOf(me), "unauthorized|Authentication is required.");
    }
}

// The steps build on one another: the PIN starts switched off, is set to 4321, is checked by
// several callers and is then switched off again. Moving a step changes what the later ones should
// expect.
TEST_F(AccessApi, BusinessPinIsSetCheckedAndSwitchedOff) {
    Headers owner = m_owner.headers();
    auto verify = [&](const Headers& h, const std::string& businessId, const std::string& pin) {
        return m_server->post("/api/auth/business/verify-pin", body({{"business_id", businessId}, {"pin", pin}}), h);
    };
    auto set = [&](const Headers& h, const json::Object& o) { return m_server->post("/api/auth/business/pin", body(o), h); };

    // While the PIN is off, an empty one is accepted and the answer says that none is needed. The
    // same kind of input is refused with pin_required once the PIN is on.
    auto off = verify(owner, m_owner.businessId, "");
    ASSERT_EQ(off.status, 200) << off.body;
    EXPECT_FALSE(json::Reader::fromBody(off.body).boolean("pin_enabled"));

    // "12a4" has a permitted length and fails only for its letter. The next request fails earlier,
    // because "yes" is not a JSON boolean, and so gets invalid_request instead of invalid_input.
    EXPECT_EQ(errorOf(set(owner, {{"pin_enabled", true}, {"new_pin", "12a4"}})),
              "invalid_input|invalid auth input: pin must be 4 to 6 digits");
    EXPECT_EQ(errorOf(set(owner, {{"pin_enabled", "yes"}})), "invalid_request|Request body is invalid.");
    // Every member's cached session sees a PIN change at once.
    Headers partner = member("pin-partner@example.com", "manager", {});
    // Reads the first business in the list, which is enough because both users asked here belong
    // to Shop A alone. A second membership for either of them would make the index ambiguous.
    auto pinShownToMe = [&](const Headers& h) {
        auto me = m_server->get("/api/auth/me", {{"Authorization", h.at("Authorization")}});
        EXPECT_EQ(me.status, 200) << me.body;
        return json::parse(me.body).at("businesses").at(0).at("pin_enabled").as_bool();
    };
    // These two checks also cache both sessions before the PIN changes. The later checks with the
    // same tokens therefore show that the change reaches cached sessions, the partner's included,
    // and not just new ones.
    EXPECT_FALSE(pinShownToMe(owner));
    EXPECT_FALSE(pinShownToMe(partner));

    // The body's business id has no effect: the PIN is the admitted business's.
    auto on = set(owner, {{"business_id", "ignored"}, {"pin_enabled", true}, {"new_pin", " 4321 "}});
    ASSERT_EQ(on.status, 200) << on.body;
    EXPECT_TRUE(pinShownToMe(owner));
    EXPECT_TRUE(pinShownToMe(partner));
    // The answer names the business from the X-Business-ID header, not the "ignored" sent in the
    // body.
    EXPECT_EQ(json::Reader::fromBody(on.body).string("business_id"), m_owner.businessId);
    EXPECT_TRUE(json::Reader::fromBody(on.body).boolean("pin_enabled"));

    struct Case {
        const char* name;
        std::string businessId;
        std::string pin;
        long status;
        std::string error;
    };
    // A real business with its own owner, so the refusal below is about membership and not about
    // an id that names nothing.
    auto stranger = authtest::createOwner(pool(), "stranger@example.com", "Elsewhere");
    // Blanks around a PIN are dropped both when it is set and when it is checked, so " 4321 " and
    // "  4321 " match. A PIN of blanks alone counts as none given and yields pin_required, which a
    // client can tell from the invalid_pin of a wrong guess.
    const Case cases[] = {
        {"right pin with blanks", m_owner.businessId, "  4321 ", 200, ""},
        {"wrong pin", m_owner.businessId, "1234", 401, "invalid_pin|The location PIN is incorrect."},
        {"no pin", m_owner.businessId, " ", 401, "pin_required|Location PIN is required for this business."},
        {"blank business", " ", "4321", 400, "invalid_input|invalid auth input: business id is required"},
        {"not a member", stranger.businessId, "4321", 403, "business_forbidden|You do not have access to this business."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = verify(owner, c.businessId, c.pin);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(errorOf(r), c.error);
        }
    }

    // A cashier may check the PIN but not change it.
    Headers cashier = member("pin-cashier@example.com", "cashier", {"pos.create"});
    EXPECT_EQ(verify(cashier, m_owner.businessId, "4321").status, 200);
    EXPECT_EQ(errorOf(set(cashier, {{"pin_enabled", false}, {"current_pin", "4321"}})),
              "permission_denied|You do not have permission to perform this action.");

    // Switching off needs the current PIN even from the owner. Leaving it out is answered like a
    // wrong one, and the PIN must survive both refusals for the next request to mean anything.
    EXPECT_EQ(errorOf(set(owner, {{"pin_enabled", false}})), "invalid_pin|The location PIN is incorrect.");
    EXPECT_EQ(errorOf(set(owner, {{"pin_enabled", false}, {"current_pin", "0000"}})),
              "invalid_pin|The location PIN is incorrect.");
    auto cleared = set(owner, {{"pin_enabled", false}, {"current_pin", "4321"}});
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_FALSE(json::Reader::fromBody(cleared.body).boolean("pin_enabled"));
    EXPECT_FALSE(pinShownToMe(partner));
    // Looks at the row itself, because the responses show only the flag: the stored hash must be
    // emptied too, not left behind a switched-off PIN.
    auto stored = pool().exec("SELECT access_pin_hash, pin_enabled FROM businesses WHERE id = $1", {m_owner.businessId});
    EXPECT_EQ(stored[0].get<std::string>(0), "");
    EXPECT_FALSE(stored[0].get<bool>(1));
}

TEST_F(AccessApi, ApiKeysOpenTheStorefrontAndNothingElse) {
    Headers owner = m_owner.headers();
    auto listed = m_server->get("/api/auth/api-keys", owner);
    ASSERT_EQ(listed.status, 200) << listed.body;
    // Compares the exact text, since a business without keys gets null here and not an empty
    // array.
    EXPECT_EQ(listed.body, "{\"api_keys\":null}");

    // A key type other than the two, in another letter case too, is refused;
    // one left out makes a publishable key.
    auto refused = m_server->post("/api/auth/api-keys", body({{"name", "K"}, {"key_type", "Secret"}}), owner);
    EXPECT_EQ(refused.status, 400) << refused.body;
    auto created = m_server->post("/api/auth/api-keys", body({{"name", "   "}}), owner);
    ASSERT_EQ(created.status, 201) << created.body;
    json::Reader made = json::Reader::fromBody(created.body);
    // The raw key is taken from the creation response because the list does not show it again,
    // which is checked further down. It has 60 characters: the 12 of the prefix and 48 after it.
    std::string raw = made.string("raw_key");
    EXPECT_EQ(raw.size(), 60u);
    EXPECT_EQ(raw.substr(0, 12), "vlt_pk_live_");
    // A blank name is replaced by this default, while " Web shop " below keeps its blanks:
    // trimming decides whether a name was given, not what is stored.
    EXPECT_EQ(made.object("api_key").string("name"), "Storefront Key");
    EXPECT_EQ(made.object("api_key").string("key_type"), "publishable");
    EXPECT_EQ(made.object("api_key").strings("permissions"),
              (std::vector<std::string>{"storefront.read", "storefront.orders"}));
    EXPECT_FALSE(made.object("api_key").has("last_used_at"));

    auto secret = m_server->post("/api/auth/api-keys",
                                 body({{"name", " Web shop "}, {"key_type", "secret"}, {"permissions", json::Array{"orders"}}}),
                                 owner);
    ASSERT_EQ(secret.status, 201);
    std::string secretRaw = json::Reader::fromBody(secret.body).string("raw_key");
    EXPECT_EQ(secretRaw.substr(0, 12), "vlt_sk_live_");
    EXPECT_EQ(json::Reader::fromBody(secret.body).object("api_key").string("name"), " Web shop ");
    // "all" is a string where an array is expected, so the body is refused and no key is created;
    // the count of two below relies on that.
    EXPECT_EQ(errorOf(m_server->post("/api/auth/api-keys", body({{"permissions", "all"}}), owner)),
              "invalid_request|Invalid request body.");

    auto keys = json::Reader::fromBody(m_server->get("/api/auth/api-keys", owner).body).objects("api_keys");
    // Asserted, not just expected, because keys[0] and keys[1] are indexed from here on.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].string("key_type"), "secret"); // newest first
    EXPECT_EQ(m_server->get("/api/auth/api-keys", owner).body.find(raw), std::string::npos);

    struct Case {
        const char* name;
        std::string path;
        Headers headers;
        long status;
        std::string error;
    };
    // A bare "Bearer" holds no key, so the search goes on to X-API-Key. "Bearer wrong" does hold
    // one, and the valid key in the later header is then not tried. The last three cases keep the
    // two kinds of credential apart: a key is no session, and a session token is no key.
    const Case cases[] = {
        {"X-API-Key", "/api/v1/storefront/products", {{"X-API-Key", raw}}, 200, ""},
        {"bearer placeholder then X-API-Key", "/api/v1/storefront/products",
         {{"Authorization", "Bearer"}, {"X-API-Key", raw}}, 200, ""},
        {"bearer key in any case", "/api/v1/storefront/products", {{"Authorization", "bEARER " + raw}}, 200, ""},
        {"apikey header", "/api/v1/storefront/products", {{"apikey", " " + raw + " "}}, 200, ""},
        {"first header wins", "/api/v1/storefront/products", {{"Authorization", "Bearer wrong"}, {"X-API-Key", raw}}, 401,
         "invalid_api_key|Provided API key is invalid or revoked."},
        {"no key", "/api/v1/storefront/products", {}, 401,
         "missing_api_key|API key is required in Authorization, X-API-Key, or X-Publishable-Key header."},
        {"publishable on a secret route", "/api/v1/secret/orders", {{"X-Publishable-Key", raw}}, 403,
         "api_key_type_forbidden|This endpoint requires a secret API key."},
        {"secret on a secret route", "/api/v1/secret/orders", {{"Key", secretRaw}}, 200, ""},
        {"key on a session route", "/api/auth/me", {{"Authorization", "Bearer " + raw}}, 401,
         "unauthorized|Authentication is required."},
        {"key on a business route", "/api/probe/pos-create",
         {{"Authorization", "Bearer " + raw}, {"X-Business-ID", m_owner.businessId}}, 401,
         "unauthorized|Authentication is required."},
        {"session on the storefront", "/api/v1/storefront/products", owner, 401,
         "invalid_api_key|Provided API key is invalid or revoked."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = m_server->get(c.path, c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(errorOf(r), c.error);
        }
    }
    // A key acts for its business under the role "api", with no user or session behind it, so
    // storefront handlers cannot count on either.
    json::Reader shop = json::Reader::fromBody(m_server->get("/api/v1/storefront/products", {{"X-API-Key", raw}}).body);
    EXPECT_EQ(shop.string("business"), m_owner.businessId);
    EXPECT_EQ(shop.string("role"), "api");
    EXPECT_FALSE(shop.boolean("user"));
    EXPECT_FALSE(shop.boolean("session"));

    // Each use is stamped beside the request.
    EXPECT_TRUE(veltmark::testing::eventually([&] {
        // The stamp may land after the response has been sent, hence the polling. The row is found
        // by the digest of the raw key, the form in which the table holds it.
        return !pool().exec("SELECT 1 FROM api_keys WHERE key_hash = $1 AND last_used_at IS NOT NULL",
                            {authtest::digest(raw)})
                    .empty();
    }));

    // Revoking: an id that is no uuid names no key and changes nothing, as an
    // unknown one; another business's key is untouched, an own key stops working.
    std::string keyId = keys[1].string("id");
    auto other = authtest::createOwner(pool(), "other-shop@example.com", "Other Shop");
    auto malformed = m_server->del("/api/auth/api-keys/not-a-uuid", owner);
    EXPECT_EQ(malformed.status, 200);
    EXPECT_EQ(json::Reader::fromBody(malformed.body).string("message"), "API key revoked successfully.");
    // keyId belongs to the publishable key, the older of the two and so second in the list. The
    // other shop gets the same answer as for a real revocation, so the response proves nothing;
    // only the request two steps later shows that the key still works.
    auto foreign = m_server->del("/api/auth/api-keys/" + keyId, other.headers());
    EXPECT_EQ(foreign.status, 200);
    EXPECT_EQ(json::Reader::fromBody(foreign.body).string("message"), "API key revoked successfully.");
    EXPECT_EQ(m_server->get("/api/v1/storefront/products", {{"X-API-Key", raw}}).status, 200);
    EXPECT_EQ(m_server->del("/api/auth/api-keys/" + keyId, owner).status, 200);
    // This key was accepted a moment ago, so the 401 also shows that a revocation takes effect at
    // the very next use.
    EXPECT_EQ(m_server->get("/api/v1/storefront/products", {{"X-API-Key", raw}}).status, 401);

    // Keys are the owner's or a settings manager's business.
    Headers cashier = member("key-cashier@example.com", "cashier", {"pos.create", "settings.view"});
    // settings.view is enough to list the keys but not to create or revoke one.
    EXPECT_EQ(m_server->get("/api/auth/api-keys", cashier).status, 200);
    // Both requests are sent while the list is being built, before the first check runs.
    for (auto r : {m_server->post("/api/auth/api-keys", body({{"name", "x"}}), cashier),
                   m_server->del("/api/auth/api-keys/" + keys[0].string("id"), cashier)}) {
        EXPECT_EQ(errorOf(r), "permission_denied|You do not have permission to perform this action.");
    }
    // Not an owner, so the 201 below comes from settings.create.
    Headers manager = member("key-manager@example.com", "manager", {"settings.create", "settings.delete"});
    EXPECT_EQ(m_server->post("/api/auth/api-keys", body({{"name", "x"}}), manager).status, 201);
}

// Sets up businesses that differ only in who belongs to them, deletes one directly and then the
// owner's account, and counts what is left. The shared and the orphaned business are there to
// catch a deletion that reaches too far.
TEST_F(AccessApi, DeletionsRemoveOnlyWhatTheyShould) {
    // Shop A: the owner alone. Shared: the owner and a partner. Orphan: no members at all.
    auto partner = authtest::createUser(pool(), "partner@example.com");
    auto shared = authtest::createBusiness(pool(), "Shared");
    authtest::addMember(pool(), m_owner.user.id, shared, "owner");
    authtest::addMember(pool(), partner.id, shared, "manager");
    auto orphan = authtest::createBusiness(pool(), "Orphan");
    auto countBusiness = [&](const std::string& id) {
        return pool().exec("SELECT count(*)::int FROM businesses WHERE id = $1", {id})[0].get<int>(0);
    };

    Headers partnerHeaders{{"Authorization", "Bearer " + authtest::createSession(pool(), partner.id)}};
    // The partner does belong to this business, as a manager, so the refusal concerns the role. It
    // comes as a 400 with delete_failed, not as the 403 of the permission guard.
    auto refused = m_server->del("/api/auth/business/" + shared, partnerHeaders);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(errorOf(refused), "delete_failed|only business owners can delete a business workspace");
    // %20 is an encoded blank, so the path has an id segment but no usable id.
    EXPECT_EQ(errorOf(m_server->del("/api/auth/business/%20", partnerHeaders)),
              "invalid_input|Business ID is required.");

    auto extra = authtest::createBusiness(pool(), "Extra");
    authtest::addMember(pool(), m_owner.user.id, extra, "owner");
    // Sends no X-Business-ID: the path names the business to delete.
    auto deleted = m_server->del("/api/auth/business/" + extra, {{"Authorization", "Bearer " + m_owner.token}});
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(deleted.body, "{\"status\":\"deleted\",\"message\":\"Business workspace successfully deleted.\"}");
    EXPECT_EQ(countBusiness(extra), 0);

    // A second device of the owner, its session cached before the deletion.
    Headers otherDevice{{"Authorization", "Bearer " + authtest::createSession(pool(), m_owner.user.id)}};
    // This request and the next put both sessions in the cache. Without them the checks after the
    // deletion would read the database and say nothing about cached entries.
    ASSERT_EQ(m_server->get("/api/auth/me", otherDevice).status, 200);
    ASSERT_EQ(m_server->get("/api/auth/me", partnerHeaders).status, 200);

    auto gone = m_server->del("/api/auth/account", {{"Authorization", "Bearer " + m_owner.token}});
    ASSERT_EQ(gone.status, 200) << gone.body;
    // Neither token is served from the cache any more; other users' are.
    EXPECT_EQ(m_server->get("/api/auth/me", {{"Authorization", "Bearer " + m_owner.token}}).status, 401);
    EXPECT_EQ(m_server->get("/api/auth/me", otherDevice).status, 401);
    // Guards against clearing too much: the partner shares a business with the deleted owner but
    // must stay signed in.
    EXPECT_EQ(m_server->get("/api/auth/me", partnerHeaders).status, 200);
    EXPECT_EQ(json::Reader::fromBody(gone.body).string("message"), "Account successfully deleted.");
    // Shop A goes because the owner was its only member, and the shared business stays because the
    // partner is still in it. The orphan has no members either, but it was never the owner's, so a
    // cleanup of every business without members would fail here.
    EXPECT_EQ(countBusiness(m_owner.businessId), 0);
    EXPECT_EQ(countBusiness(shared), 1);
    EXPECT_EQ(countBusiness(orphan), 1);
    EXPECT_EQ(pool().exec("SELECT count(*)::int FROM users WHERE id = $1", {m_owner.user.id})[0].get<int>(0), 0);
    // The session rows must be gone as well, not merely refused.
    EXPECT_EQ(pool().exec("SELECT count(*)::int FROM sessions WHERE user_id = $1", {m_owner.user.id})[0].get<int>(0), 0);
}

} // namespace
} // namespace veltmark::auth
