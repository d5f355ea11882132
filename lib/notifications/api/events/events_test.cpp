// Guarantees that an event is stored only when its business enabled the rule,
// that it queues one delivery per active device of each active member who is
// the owner or may view the event's module, and that a failure is logged and
// never reaches the caller.

#include "lib/notifications/api/events/events.hpp"

#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace veltmark::notifications::events {
namespace {

// Raises events through `Create`, `CreateInTx` and `CreateAsync` against a real database and reads
// back the notification and delivery rows. `SetUp` builds one business whose members and devices
// differ in role, status, permission and platform, so that the deliveries show who was chosen and
// why. The helpers work on that business and its pool, so both must exist before members, devices
// or events are made. Tests that raise several events in turn clear the notifications between
// them, because the counts span the whole table.
class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves `m_pool` null; the test body does not run but `TearDown` still does,
        // which is why it checks the pointer.
        if (veltmark::testing::clusterUrl().empty()) {
            GTEST_SKIP() << "VELTMARK_TEST_DATABASE_URL is not set";
        }
        m_db = std::make_unique<veltmark::testing::TestDatabase>();
        m_pool = m_db->pool();
        // Has to come before the members, whose rows refer to `m_business`. The settings row is
        // needed too, as it holds the notification rules.
        m_business = newBusiness("Corner Shop", true);

        m_owner = member("owner@example.com", "owner", "active", {});
        // Viewing pos but only editing stock: this member separates "may view" from "has some
        // permission" in the stock case.
        m_cashier = member("cashier@example.com", "staff", "active", {{"pos", "view"}, {"stock", "edit"}});
        m_storeman = member("storeman@example.com", "staff", "active", {{"stock", "view"}});
        // An owner with an active device but an inactive membership, who must get nothing.
        m_departed = member("departed@example.com", "owner", "inactive", {});
        // May view pos but has no device, so the events for pos must not produce a delivery for
        // this member.
        m_noDevice = member("nodevice@example.com", "staff", "active", {{"pos", "view"}});
        member("Owner@example.com", "Owner", "active", {}); // not "owner" exactly, no permissions

        device(m_owner, "android", "active");
        device(m_owner, "windows", "active");
        // The inactive device leaves the owner with two deliveries per event, for android and
        // windows.
        device(m_owner, "ios", "inactive");
        device(m_cashier, "linux", "active");
        device(m_storeman, "macos", "active");
        device(m_departed, "windows", "active");
        // Gives the "Owner" member an active device, so that its absence from the deliveries can
        // only come from its role and lack of permissions.
        device(userByEmail("Owner@example.com"), "ios", "active");
    }

    void TearDown() override {
        // Background events hold the pool; let them finish before the database goes.
        veltmark::testing::eventually([&] { return !m_pool || m_pool.use_count() <= 2; });
    }

    // Without a settings row the business has no rule list at all, which is a different case from
    // an empty list.
    std::string newBusiness(const std::string& name, bool withSettings) {
        std::string id = m_pool->exec("INSERT INTO businesses (name) VALUES ($1) RETURNING id::text", {name})[0]
                             .get<std::string>(0);
        if (withSettings) {
            m_pool->exec("INSERT INTO business_settings (business_id) VALUES ($1)", {id});
        }
        return id;
    }

    // Looks up the one member whose id `SetUp` does not keep. The spelling matters, as two of the
    // addresses differ only in their first letter.
    std::string userByEmail(const std::string& email) {
        return m_pool->exec("SELECT id::text FROM users WHERE email = $1", {email})[0].get<std::string>(0);
    }

    // Adds the user, the membership in `m_business` and one row for each (module, action) pair; an
    // empty list gives a member with no permissions of their own.
    std::string member(const std::string& email, const std::string& role, const std::string& status,
                       const std::vector<std::pair<std::string, std::string>>& permissions) {
        std::string user = m_pool->exec("INSERT INTO users (email) VALUES ($1) RETURNING id::text", {email})[0]
                               .get<std::string>(0);
        m_pool->exec("INSERT INTO business_memberships (user_id, business_id, role, status) VALUES ($1, $2, $3, $4)",
                     {user, m_business, role, status});
        for (const auto& [module, action] : permissions) {
            m_pool->exec("INSERT INTO business_membership_permissions (user_id, business_id, module, action) "
                         "VALUES ($1, $2, $3, $4)",
                         {user, m_business, module, action});
        }
        return user;
    }

    // The random token keeps devices distinct without the caller having to invent one.
    void device(const std::string& user, const std::string& platform, const std::string& status) {
        m_pool->exec("INSERT INTO notification_devices (business_id, user_id, platform, device_token, status) "
                     "VALUES ($1, $2, $3, gen_random_uuid()::text, $4)",
                     {m_business, user, platform, status});
    }

    // Replaces the whole list. Being an update, it changes nothing when the settings row is
    // missing.
    void setRules(const std::vector<std::string>& rules) {
        m_pool->exec("UPDATE business_settings SET notification_rules = $2 WHERE business_id = $1",
                     {m_business, rules});
    }

    // The smallest event that passes the required-field check, caused by the owner; body, route
    // and payload stay empty until a test fills them in.
    Event event(std::string key, std::string module, std::string title = "Something happened") {
        return Event{.BusinessID = m_business, .ActorUserID = m_owner, .Key = std::move(key),
                     .Module = std::move(module), .Title = std::move(title)};
    }

    std::int64_t notifications() {
        return m_pool->exec("SELECT count(*) FROM notifications")[0].get<std::int64_t>(0);
    }

    // (user, provider) of every delivery, sorted.
    std::vector<std::pair<std::string, std::string>> deliveries() {
        // The filter accepts only untouched deliveries, pending with no error and no sending time,
        // so a row stored in another state is missing here and fails the comparison.
        std::vector<std::pair<std::string, std::string>> out;
        for (auto row : m_pool->exec("SELECT user_id::text, provider FROM notification_deliveries "
                                     "WHERE status = 'pending' AND error_message = '' AND sent_at IS NULL "
                                     "ORDER BY 1, 2")) {
            out.emplace_back(row.get<std::string>(0), row.get<std::string>(1));
        }
        return out;
    }

    // Declared before `m_pool` because members are destroyed in reverse order: the fixture lets go
    // of its pool before the database object goes.
    std::unique_ptr<veltmark::testing::TestDatabase> m_db;
    std::shared_ptr<db::Pool> m_pool;
    std::string m_business;
    std::string m_owner, m_cashier, m_storeman, m_departed, m_noDevice;
};

TEST_F(EventsTest, RulesAndRequiredFieldsGateStorage) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> rules; // nullopt: the column's default
        Event event;
        bool stored;
    };
    std::string unconfigured = newBusiness("No Settings", false);
    Event noSettings = event("sales.created", "pos");
    noSettings.BusinessID = unconfigured;
    Event blankBusiness = event("sales.created", "pos");
    blankBusiness.BusinessID = "  ";
    // The cases stop at two different places. A blank business, key, module or title ends in
    // `storeStatement`, before a transaction is opened. The others reach the database, where the
    // rules decide: the default list admits sales.created and stock.low_stock but not
    // sales.edited, the match is exact in letter case, and a missing settings row admits nothing.
    // Surrounding spaces do not matter, since " stock.low_stock " is trimmed before it is
    // compared.
    const std::vector<Case> cases = {
        {"default rules admit sales.created", std::nullopt, event("sales.created", "pos"), true},
        {"default rules drop sales.edited", std::nullopt, event("sales.edited", "pos"), false},
        {"key trimmed before the gate", std::nullopt, event(" stock.low_stock ", "stock"), true},
        {"letter case of the rule counts", std::vector<std::string>{"Sales.Created"}, event("sales.created", "pos"),
         false},
        {"empty rule list", std::vector<std::string>{}, event("sales.created", "pos"), false},
        {"custom rule list", std::vector<std::string>{"sales.deleted"}, event("sales.deleted", "pos"), true},
        {"blank title", std::nullopt, event("sales.created", "pos", "  "), false},
        {"blank module", std::nullopt, event("sales.created", " "), false},
        {"blank key", std::nullopt, event("", "pos"), false},
        {"blank business", std::nullopt, blankBusiness, false},
        {"business without settings", std::nullopt, noSettings, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below count whole tables, so a row left by the previous case would pass for
        // one of this case. Nothing else clears the deliveries, which are expected to go with
        // their notifications.
        m_pool->exec("DELETE FROM notifications");
        // A fresh settings row carries the schema's default rule list.
        m_pool->exec("DELETE FROM business_settings WHERE business_id = $1", {m_business});
        m_pool->exec("INSERT INTO business_settings (business_id) VALUES ($1)", {m_business});
        if (c.rules) {
            setRules(*c.rules);
        }
        Create(*m_pool, c.event);
        EXPECT_EQ(notifications(), c.stored ? 1 : 0);
        EXPECT_EQ(deliveries().empty(), !c.stored);
    }
}

TEST_F(EventsTest, DeliveriesGoToActiveDevicesOfMembersWhoMayViewTheModule) {
    setRules({"sales.created", "stock.low_stock", "finance.transaction_created"});
    using Deliveries = std::vector<std::pair<std::string, std::string>>;
    // The user ids are generated by the database, so their order is unknown when the table is
    // written; sorting gives the expected list the order that `deliveries` returns.
    auto sorted = [](Deliveries d) {
        std::sort(d.begin(), d.end());
        return d;
    };
    struct Case {
        std::string key, module;
        Deliveries want;
    };
    // Providers follow from the platform: android gives fcm, windows gives wns and macos gives
    // apns. No member holds a finance permission, so the last case shows that the owner is told
    // without one and that nobody else is.
    const std::vector<Case> cases = {
        // The owner's two active devices, the cashier who may view pos (a
        // platform without a provider of its own keeps its name).
        {"sales.created", "pos", sorted({{m_owner, "fcm"}, {m_owner, "wns"}, {m_cashier, "linux"}})},
        // Editing stock does not mean viewing it.
        {"stock.low_stock", "stock", sorted({{m_owner, "fcm"}, {m_owner, "wns"}, {m_storeman, "apns"}})},
        {"finance.transaction_created", "finance", sorted({{m_owner, "fcm"}, {m_owner, "wns"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        m_pool->exec("DELETE FROM notifications");
        Create(*m_pool, event(c.key, c.module));
        EXPECT_EQ(notifications(), 1);
        EXPECT_EQ(deliveries(), c.want);
    }
}

// Text fields are stored trimmed, and the fields that may be left out get a defined value: no
// actor becomes NULL, an empty route stays an empty text and an empty payload becomes "{}".
TEST_F(EventsTest, StoresTheEventAsGiven) {
    Event withPayload = event("sales.created", "pos", " Sale created ");
    withPayload.Body = " Receipt SAL-00001 ";
    withPayload.Route = " pos:sale:1 ";
    withPayload.Payload = json::Object{{"sale_id", "1"}, {"total", 2500}};
    Create(*m_pool, withPayload);

    Event bare = event("sales.created", "pos");
    bare.ActorUserID = "";
    Create(*m_pool, bare);

    auto rows = m_pool->exec("SELECT actor_user_id::text, event_key, module, title, body, route, payload::text "
                             "FROM notifications ORDER BY created_at, title DESC");
    ASSERT_EQ(rows.size(), 2u);
    // Read as an optional because the column can be NULL, as it is for the second event.
    EXPECT_EQ(rows[0].get<std::optional<std::string>>(0), m_owner);
    EXPECT_EQ(rows[0].get<std::string>(1), "sales.created");
    EXPECT_EQ(rows[0].get<std::string>(2), "pos");
    EXPECT_EQ(rows[0].get<std::string>(3), "Sale created");
    EXPECT_EQ(rows[0].get<std::string>(4), "Receipt SAL-00001");
    EXPECT_EQ(rows[0].get<std::string>(5), "pos:sale:1");
    // Parsed on both sides, so the spacing and key order of the database's text form do not affect
    // the comparison.
    EXPECT_EQ(json::parse(rows[0].get<std::string>(6)), json::parse(R"({"sale_id":"1","total":2500})"));
    EXPECT_FALSE(rows[1].get<std::optional<std::string>>(0).has_value());
    EXPECT_EQ(rows[1].get<std::string>(5), "");
    EXPECT_EQ(rows[1].get<std::string>(6), "{}");
}

TEST_F(EventsTest, FailureIsLoggedAndNeverThrown) {
    Event broken = event("sales.created", "pos");
    // Passes the required-field check, which does not look at the actor, and fails only when the
    // statement runs. The logged error therefore starts with "insert notification: ".
    broken.ActorUserID = "not-a-user-id";
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(Create(*m_pool, broken));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("notification event failed key=sales.created business=" + m_business +
                       " error=insert notification: "),
              std::string::npos)
        << log;
    // Nothing of the event is left behind.
    EXPECT_EQ(notifications(), 0);
    EXPECT_TRUE(deliveries().empty());

    // A dropped event (rule not enabled) logs nothing.
    ::testing::internal::CaptureStderr();
    // A key outside the default rules: being dropped is a normal outcome, so the captured output
    // must be empty.
    Create(*m_pool, event("sales.edited", "pos"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(EventsTest, InTransactionEventsCommitWithTheWriteAndNeverFailIt) {
    // Makes one ordinary write, adds the events to the same transaction and commits on request.
    // Without the commit, `tx` leaves scope and the work is rolled back.
    auto writeWith = [&](const std::vector<Event>& events, bool commit) {
        db::Tx tx = m_pool->begin();
        // The label serves as a marker that `written` reads afterwards from outside the
        // transaction, to tell whether the write itself took effect.
        tx.exec("UPDATE business_settings SET currency_label = 'written' WHERE business_id = $1", {m_business});
        for (const Event& e : events) {
            CreateInTx(tx, e);
        }
        if (commit) {
            tx.commit();
        }
    };
    auto written = [&] {
        return m_pool->exec("SELECT currency_label = 'written' FROM business_settings WHERE business_id = $1",
                            {m_business})[0]
            .get<bool>(0);
    };

    // Rolled back: neither the write nor its event is stored.
    writeWith({event("sales.created", "pos")}, false);
    EXPECT_FALSE(written());
    EXPECT_EQ(notifications(), 0);

    // A failing event between two good ones is undone alone and logged; the
    // write and the other events commit.
    Event broken = event("sales.created", "pos", "Broken");
    broken.ActorUserID = "not-a-user-id";
    ::testing::internal::CaptureStderr();
    // `CreateInTx` only hands its statement to the transaction, and a failure appears during the
    // commit. The capture therefore spans the whole call, and the broken event stands in the
    // middle to show that the one before and the one after both survive.
    writeWith({event("sales.created", "pos", "First"), broken, event("stock.low_stock", "stock", "Third")}, true);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("notification event failed key=sales.created business=" + m_business +
                       " error=insert notification: "),
              std::string::npos)
        << log;
    EXPECT_TRUE(written());
    auto titles = m_pool->exec("SELECT string_agg(title, ',' ORDER BY title) FROM notifications");
    EXPECT_EQ(titles[0].get<std::string>(0), "First,Third");
    // For sales.created two devices of the owner and one of the cashier, for stock.low_stock two
    // of the owner and one of the storeman; the broken event adds none.
    EXPECT_EQ(deliveries().size(), 6u); // three for each stored event
}

TEST_F(EventsTest, AsyncEventIsRaisedInTheBackground) {
    CreateAsync(m_pool, event("sales.created", "pos"));
    // The call returns before the event is stored, so the test polls. Notification and deliveries
    // commit together, so once three deliveries are visible the notification is too. Waiting for
    // at least three and then checking for exactly three also catches a surplus.
    veltmark::testing::eventually([&] { return deliveries().size() >= 3; });
    EXPECT_EQ(notifications(), 1);
    EXPECT_EQ(deliveries().size(), 3u);
}

} // namespace
} // namespace veltmark::notifications::events
