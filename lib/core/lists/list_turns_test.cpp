// List turns: a business gets at most its own turns, all businesses together
// at most the share, of which one is kept for short lists (last answered
// short, or the first of a business with none running and none known long),
// and what is known of one business's lists no other can push out (what is
// known of businesses is bounded, those that listed least recently are
// forgotten first); a freed turn goes to the business served least, and
// within a business to its own people before senders not known to it; a
// list that waits is called back (it holds no thread), and one that waits
// past the limit is told so as a pool wait that ran out; one whose client
// left leaves its line at once, and a business past its bound of waiting
// requests is refused at once. The turns of other requests keep a share of their own
// for the requests that name no business; a business takes the turns that
// no one else wants but a reserve, and a freed turn goes to the waiting
// business holding the fewest. Long work never takes the reserve, and a
// business is sure of its share of short requests beside its long work.

#include "lib/core/lists/list_turns.hpp"

#include "lib/core/database/database.hpp"
#include "lib/core/http/spool.hpp"
#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace veltmark;
using namespace std::chrono_literals;

namespace {

/// Lists that asked for turns, in the order they got them.
class Grants {
public:
    explicit Grants(lists::ListTurns& turns) : m_turns(turns) {}
    /// Gives back every turn held, and the turns those pass on to lists
    /// still waiting, until none is held.
    ~Grants() {
        for (;;) {
            decltype(m_held) held;
            {
                std::lock_guard lock(m_mutex);
                held.swap(m_held);
            }
            if (held.empty()) {
                return;
            }
        }
    }

    /// A list (its path) of the business asks for its turn; `name` tells it
    /// apart.
    void ask(const std::string& business, const std::string& name, std::string_view list = "/api/ledger",
             bool known = true, lists::Work work = lists::Work::kShort) {
        m_turns.enter(
            business, list,
            [this, name](std::shared_ptr<lists::Turn> turn) {
                std::lock_guard lock(m_mutex);
                m_order.push_back(name);
                m_held.emplace_back(name, std::move(turn));
            },
            known, work);
    }
    /// The list gives its turn back.
    void finish(const std::string& name) {
        std::shared_ptr<lists::Turn> turn;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_held.begin(); it != m_held.end(); ++it) {
                if (it->first == name) {
                    turn = std::move(it->second);
                    m_held.erase(it);
                    break;
                }
            }
        }
        ASSERT_TRUE(turn) << name << " holds no turn";
    }
    std::vector<std::string> order() {
        std::lock_guard lock(m_mutex);
        return m_order;
    }

private:
    lists::ListTurns& m_turns;
    std::mutex m_mutex;
    std::vector<std::string> m_order;
    std::vector<std::pair<std::string, std::shared_ptr<lists::Turn>>> m_held;
};

using Order = std::vector<std::string>;

TEST(ListTurns, OneBusinessGetsAtMostItsTurnsAndOthersPassIt) {
    lists::ListTurns turns(3, 10, 1h);
    Grants grants(turns);
    for (const char* name : {"a1", "a2", "a3", "a4", "a5"}) {
        grants.ask("shop a", name);
    }
    grants.ask("shop b", "b1");
    EXPECT_EQ(grants.order(), (Order{"a1", "a2", "a3", "b1"}));
    EXPECT_EQ(turns.stats().running, 4);
    EXPECT_EQ(turns.stats().waiting, 2);

    grants.finish("a2");
    EXPECT_EQ(grants.order(), (Order{"a1", "a2", "a3", "b1", "a4"}));
    grants.finish("b1");
    EXPECT_EQ(grants.order().size(), 5u) << "another business's turn is not shop a's";
}

TEST(ListTurns, ListsOfSendersNotKnownToTheBusinessWaitBehindItsOwn) {
    lists::ListTurns turns(1, 10, 1h);
    Grants grants(turns);
    grants.ask("shop a", "a1");
    grants.ask("shop a", "stranger1", "/api/ledger", false);
    grants.ask("shop a", "stranger2", "/api/ledger", false);
    grants.ask("shop a", "a2");
    grants.ask("shop a", "a3");
    grants.ask("shop a", "stranger3", "/api/ledger", false);
    for (const char* name : {"a1", "a2", "a3", "stranger1", "stranger2"}) {
        grants.finish(name);
    }
    EXPECT_EQ(grants.order(), (Order{"a1", "a2", "a3", "stranger1", "stranger2", "stranger3"}));
}

TEST(ListTurns, AllBusinessesTogetherGetAtMostTheShareLessTheTurnKeptForShortLists) {
    lists::ListTurns turns(3, 3, 1h);
    Grants grants(turns);
    grants.ask("shop a", "a1");
    grants.ask("shop b", "b1");
    grants.ask("shop c", "c1");
    EXPECT_EQ(grants.order(), (Order{"a1", "b1"}));

    // A larger share, set at start-up, lets the waiting list in at once.
    turns.configure(4, 1h);
    EXPECT_EQ(grants.order(), (Order{"a1", "b1", "c1"}));
    EXPECT_EQ(turns.stats().overall, 4);
}

TEST(ListTurns, AListLastAnsweredShortTakesTheTurnKeptForItAndALongOneDoesNot) {
    lists::ListTurns turns(3, 3, 1h);
    Grants grants(turns);
    grants.ask("shop a", "a1");
    grants.ask("shop a", "a2");
    grants.ask("shop a", "a3");
    turns.learn("shop b", "/api/customers", true);
    grants.ask("shop b", "b short 1", "/api/customers");
    grants.ask("shop b", "b short 2", "/api/customers");
    grants.ask("shop b", "b ledger");
    EXPECT_EQ(grants.order(), (Order{"a1", "a2", "b short 1"}));

    // The short list's turn goes to the next short list, not to a long one
    // that waited longer.
    grants.finish("b short 1");
    EXPECT_EQ(grants.order(), (Order{"a1", "a2", "b short 1", "b short 2"}));
    // A list that was long once more waits as a long one.
    turns.learn("shop b", "/api/customers", false);
    grants.ask("shop b", "b long now", "/api/customers");
    grants.finish("b short 2");
    EXPECT_EQ(grants.order().size(), 4u);
    // A long list's turn goes to the business served least.
    grants.finish("a1");
    EXPECT_EQ(grants.order().back(), "b ledger");
}

TEST(ListTurns, AShortListPassesItsBusinesssLongOnesThatCannotStart) {
    lists::ListTurns turns(3, 3, 1h);
    Grants grants(turns);
    grants.ask("shop a", "a1");
    grants.ask("shop a", "a2");
    grants.ask("shop b", "b ledger");
    turns.learn("shop b", "/api/customers", true);
    turns.learn("shop c", "/api/customers", true);
    grants.ask("shop c", "c short", "/api/customers");
    grants.ask("shop b", "b short", "/api/customers");
    EXPECT_EQ(grants.order(), (Order{"a1", "a2", "c short"}));
    grants.finish("c short");
    EXPECT_EQ(grants.order(), (Order{"a1", "a2", "c short", "b short"}));
    grants.finish("b short");
    grants.finish("a2");
    EXPECT_EQ(grants.order().back(), "b ledger");
}

TEST(ListTurns, TheFirstListsOfABusinessNewToTheTurnsTakeATurnKeptForThem) {
    // Of four turns: two for any list, one for a business's first lists, one
    // for short lists.
    lists::ListTurns turns(3, 4, 1h);
    Grants grants(turns);
    turns.learn("shop a", "/api/ledger", false);
    turns.learn("shop b", "/api/ledger", false);
    grants.ask("shop a", "a1");
    grants.ask("shop b", "b1");
    grants.ask("shop a", "a2");
    // A shop that never listed: its lists take the kept turn one at a time.
    grants.ask("shop c", "c customers", "/api/customers");
    grants.ask("shop c", "c suppliers", "/api/suppliers");
    // A list known short still has the turn kept for short ones.
    turns.learn("shop d", "/api/customers", true);
    grants.ask("shop d", "d customers", "/api/customers");
    EXPECT_EQ(grants.order(), (Order{"a1", "b1", "c customers", "d customers"}));
    turns.learn("shop c", "/api/customers", true);
    grants.finish("c customers");
    EXPECT_EQ(grants.order().back(), "c suppliers");

    // Once one of its lists was long, its lists not known short wait as
    // long ones; one known short does not.
    turns.learn("shop c", "/api/suppliers", false);
    grants.ask("shop c", "c items", "/api/items");
    grants.finish("c suppliers");
    EXPECT_EQ(grants.order().back(), "c suppliers");
    grants.ask("shop c", "c customers again", "/api/customers");
    EXPECT_EQ(grants.order().back(), "c customers again");
}

TEST(ListTurns, ABusinessWhoseListsWaitedPastTheLimitHasNoTurnForFirstLists) {
    lists::ListTurns turns(1, 4, 1ms);
    Grants grants(turns);
    turns.learn("shop b", "/api/ledger", false);
    turns.learn("shop c", "/api/ledger", false);
    grants.ask("shop a", "a1");
    // Shop a's second list waits past the limit behind its first.
    std::promise<std::shared_ptr<lists::Turn>> told;
    turns.enter("shop a", "/api/ledger", [&](std::shared_ptr<lists::Turn> turn) { told.set_value(std::move(turn)); });
    ASSERT_TRUE(told.get_future().get()->expired());
    grants.finish("a1");
    grants.ask("shop b", "b1");
    grants.ask("shop c", "c1");
    EXPECT_EQ(grants.order(), (Order{"a1", "b1", "c1"}));
    // The turns for any list are taken: shop a's next list is not a first
    // one; shop d's is.
    std::promise<std::shared_ptr<lists::Turn>> again;
    turns.enter("shop a", "/api/ledger", [&](std::shared_ptr<lists::Turn> turn) { again.set_value(std::move(turn)); });
    EXPECT_TRUE(again.get_future().get()->expired());
    grants.ask("shop d", "d1");
    EXPECT_EQ(grants.order().back(), "d1");
}

TEST(ListTurns, WhatOneBusinessListsNeverPushesOutWhatIsKnownOfAnother) {
    lists::ListTurns turns(3, 2, 1h);
    Grants grants(turns);
    turns.learn("shop b", "/api/ledger", false);
    turns.learn("shop b", "/api/customers", true);
    // Shop a lists the movements of more made-up items than can be kept.
    for (int i = 0; i <= 10000; ++i) {
        turns.learn("shop a", "/api/stock/items/" + std::to_string(i) + "/movements", true);
    }
    turns.learn("shop a", "/api/ledger", false);
    grants.ask("shop a", "a ledger");
    grants.ask("shop b", "b ledger");
    grants.ask("shop b", "b customers", "/api/customers");
    EXPECT_EQ(grants.order(), (Order{"a ledger", "b customers"}));
}

TEST(ListTurns, WhatIsKnownOfBusinessesIsBoundedAndThoseThatListedLeastRecentlyAreForgotten) {
    // Of four turns: two for any list, one for a business's first lists, one
    // for short lists.
    lists::ListTurns turns(3, 4, 1h);
    Grants grants(turns);
    turns.learn("shop old", "/api/ledger", false);
    for (std::size_t i = 0; i < lists::ListTurns::kBusinessesKnown; ++i) {
        turns.learn("shop " + std::to_string(i), "/api/ledger", false);
    }
    const std::string last = "shop " + std::to_string(lists::ListTurns::kBusinessesKnown - 1);
    const std::string before = "shop " + std::to_string(lists::ListTurns::kBusinessesKnown - 2);
    grants.ask(last, "last");
    grants.ask(before, "before");
    // Both turns for any list are taken: a business still known to list
    // long waits; the forgotten one's list is a new business's first.
    grants.ask("shop " + std::to_string(lists::ListTurns::kBusinessesKnown - 3), "known");
    grants.ask("shop old", "old");
    EXPECT_EQ(grants.order(), (Order{"last", "before", "old"}));
}

TEST(ListTurns, RequestsNamingNoBusinessHaveAShareOfTheirOwn) {
    lists::ListTurns turns(lists::ListTurns::Requests{}, 2, 2, 1h);
    Grants grants(turns);
    for (const char* name : {"a1", "a2", "a3"}) {
        grants.ask("shop a", name, "");
    }
    grants.ask("shop b", "b1", "");
    for (const char* name : {"sign-in 1", "sign-in 2", "sign-in 3"}) {
        grants.ask("", name, "");
    }
    EXPECT_EQ(grants.order(), (Order{"a1", "a2", "sign-in 1", "sign-in 2"}));
    EXPECT_EQ(turns.stats().running, 2);
    // No turn is kept for short requests, and a freed one goes to the
    // business with the fewest running.
    grants.finish("a1");
    EXPECT_EQ(grants.order().back(), "b1");
    grants.finish("sign-in 1");
    EXPECT_EQ(grants.order().back(), "sign-in 3");
}

TEST(ListTurns, ABusinessTakesTheIdleTurnsButAReserveAndGivesWayToOthers) {
    // Each step asks for a turn ("+name", the business is the name's first
    // letter, "" for a request naming none; a name ending in "*" is long
    // work) or gives one back ("-name").
    struct Case {
        const char* name;
        int overall;
        int share;
        int reserve;
        std::vector<std::string> steps;
        Order granted;
    };
    const std::vector<Case> cases{
        {"a business alone takes every turn but the reserve", 10, 2, 2,
         {"+a1", "+a2", "+a3", "+a4", "+a5", "+a6", "+a7", "+a8", "+a9"},
         {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}},
        {"one who comes then takes its share from the reserve at once", 10, 2, 2,
         {"+a1", "+a2", "+a3", "+a4", "+a5", "+a6", "+a7", "+a8", "+b1", "+b2", "+b3"},
         {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "b1", "b2"}},
        {"a business past its share never takes the reserve", 4, 1, 1,
         {"+a1", "+a2", "+a3", "+b1", "+b2", "+a4", "-a1", "+c1"},
         {"a1", "a2", "a3", "b1", "c1"}},
        {"a freed turn goes to the waiting business holding the fewest", 4, 1, 0,
         {"+a1", "+a2", "+a3", "+a4", "+b1", "+a5", "+b2", "-a1", "-a2", "-a3"},
         {"a1", "a2", "a3", "a4", "b1", "b2", "a5"}},
        {"a business gets its share again as soon as it asks", 4, 2, 0,
         {"+a1", "+a2", "+a3", "+a4", "+b1", "+a5", "-a1", "+b2", "-a2"},
         {"a1", "a2", "a3", "a4", "b1", "b2"}},
        {"with a reserve of the pool less a share, shares bind whoever waits", 8, 2, 6,
         {"+a1", "+a2", "+a3", "+b1"},
         {"a1", "a2", "b1"}},
        {"the requests naming no business keep to their own share", 10, 2, 2,
         {"+1", "+2", "+3", "+a1"},
         {"1", "2", "a1"}},
        {"the strangers' turns count against what a business past its share takes", 8, 2, 2,
         {"+1", "+2", "+a1", "+a2", "+a3", "+a4", "+a5"},
         {"1", "2", "a1", "a2", "a3", "a4"}},
        {"a shop alone is sure of its share of sales beside its imports past its share", 10, 2, 2,
         {"+a1*", "+a2*", "+a3*", "+a4*", "+a5*", "+a6*", "+a7*", "+a8*", "+a9*", "+a10", "+a11", "+a12", "-a10"},
         {"a1*", "a2*", "a3*", "a4*", "a5*", "a6*", "a7*", "a8*", "a10", "a11", "a12"}},
        {"long work never takes the reserve, whoever asks, and a sale passes it", 10, 2, 2,
         {"+a1*", "+a2*", "+a3*", "+a4*", "+a5*", "+a6*", "+a7*", "+a8*", "+b1*", "+b2", "+c1", "-a1*", "-b2", "-c1"},
         {"a1*", "a2*", "a3*", "a4*", "a5*", "a6*", "a7*", "a8*", "b2", "c1", "b1*"}},
        {"a freed turn goes to one who comes before the lender's long work", 6, 1, 1,
         {"+a1*", "+a2*", "+a3*", "+a4*", "+a5*", "+a6", "+a7*", "+b1*", "-a1*", "-a2*", "-a3*"},
         {"a1*", "a2*", "a3*", "a4*", "a5*", "a6", "b1*", "a7*"}},
        {"with a reserve of the pool less a share, long work keeps a share free", 8, 2, 6,
         {"+a1*", "+a2*", "+a3*", "+b1*", "+b2", "+b3"},
         {"a1*", "a2*", "b1*", "b2", "b3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lists::ListTurns turns(lists::ListTurns::Requests{}, c.share, c.overall, 1h, c.reserve);
        Grants grants(turns);
        for (const std::string& step : c.steps) {
            const std::string name = step.substr(1);
            const std::string business = std::isalpha(static_cast<unsigned char>(name[0])) ? name.substr(0, 1) : "";
            if (step[0] == '+') {
                grants.ask(business, name, "", true, name.back() == '*' ? lists::Work::kLong : lists::Work::kShort);
            } else {
                grants.finish(name);
            }
        }
        EXPECT_EQ(grants.order(), c.granted);
    }
}

TEST(ListTurns, AFreedTurnGoesToTheBusinessServedLeast) {
    // One list at a time. Shop a came first with three lists, then b and c.
    // A freed turn goes to the business with the fewest lists running, then
    // to the one served least since it began waiting, then to the one whose
    // next list came first: b and c go before a's second list, and d, which
    // comes last, before b's second and a's third.
    lists::ListTurns turns(3, 1, 1h);
    Grants grants(turns);
    grants.ask("shop a", "a1");
    grants.ask("shop a", "a2");
    grants.ask("shop a", "a3");
    grants.ask("shop b", "b1");
    grants.ask("shop c", "c1");
    grants.ask("shop b", "b2");
    for (const char* name : {"a1", "b1", "c1"}) {
        grants.finish(name);
    }
    grants.ask("shop d", "d1");
    for (const char* name : {"a2", "d1", "b2", "a3"}) {
        grants.finish(name);
    }
    EXPECT_EQ(grants.order(), (Order{"a1", "b1", "c1", "a2", "d1", "b2", "a3"}));
    EXPECT_EQ(turns.stats().running, 0);
    EXPECT_EQ(turns.stats().waiting, 0);
}

TEST(ListTurns, AListThatWaitsPastTheLimitIsToldTheServerIsBusy) {
    lists::ListTurns turns(1, 10, 1ms);
    auto held = turns.enterAndWait("shop a", "/api/ledger");

    std::promise<std::shared_ptr<lists::Turn>> told;
    turns.enter("shop a", "/api/ledger", [&](std::shared_ptr<lists::Turn> turn) { told.set_value(std::move(turn)); });
    EXPECT_TRUE(told.get_future().get()->expired());
    EXPECT_EQ(turns.stats().waiting, 0);

    const std::uint64_t before = db::expiredConnectionWaits();
    EXPECT_THROW(turns.enterAndWait("shop a", "/api/ledger"), db::DbError);
    EXPECT_EQ(db::expiredConnectionWaits(), before + 1);

    // The expired waits took nothing: the turn given back is free.
    held.reset();
    EXPECT_FALSE(turns.enterAndWait("shop a", "/api/ledger")->expired());
}

// A list that paused while its reader took its answer carries on in its
// turn however long that takes: past the wait it is still in line, in its
// place, and a list that came after it and waited as long is refused.
TEST(ListTurns, AListThatCarriesOnWaitsForItsTurnPastTheLimit) {
    lists::ListTurns turns(1, 10, 1ms);
    auto held = turns.enterAndWait("shop a", "/api/ledger");

    std::promise<std::shared_ptr<lists::Turn>> carriedOn;
    turns.enterAgain("shop a", "/api/ledger",
                     [&](std::shared_ptr<lists::Turn> turn) { carriedOn.set_value(std::move(turn)); });
    // Came later, so its wait ends later than the first one's would.
    std::promise<std::shared_ptr<lists::Turn>> told;
    turns.enter("shop a", "/api/ledger", [&](std::shared_ptr<lists::Turn> turn) { told.set_value(std::move(turn)); });
    EXPECT_TRUE(told.get_future().get()->expired());
    EXPECT_EQ(turns.stats().waiting, 1) << "the list carrying on was dropped";

    auto turn = carriedOn.get_future();
    held.reset();
    ASSERT_EQ(turn.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the freed turn was not given";
    EXPECT_FALSE(turn.get()->expired());
    EXPECT_EQ(turns.stats().waiting, 0);
}

// The waits' ends are kept by one thread, which sleeps until the earliest
// and is woken only for an earlier one: a wait that ends after one that left
// its line still ends, and so does one that comes when the thread has none.
TEST(ListTurns, AWaitEndsAfterTheOneBeforeItLeftItsLine) {
    lists::ListTurns turns(1, 10, 20ms);
    auto held = turns.enterAndWait("shop a", "/api/ledger");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the thread's first waits" : "after it had none");
        http::Withdraw leaves = turns.enter("shop a", "/api/ledger", [](const std::shared_ptr<lists::Turn>&) {});
        leaves();
        std::promise<std::shared_ptr<lists::Turn>> told;
        turns.enter("shop a", "/api/ledger",
                    [&](std::shared_ptr<lists::Turn> turn) { told.set_value(std::move(turn)); });
        EXPECT_TRUE(told.get_future().get()->expired());
        EXPECT_EQ(turns.stats().waiting, 0);
    }
}

// A freed turn goes down the line of lists whose clients left (each call
// lets its turn go at once) one after another, never one inside another: the
// stack does not grow with the waiters gone, and the one that stays gets it.
TEST(ListTurns, ATurnPassedOnByListsWhoseClientsLeftGrowsNoStack) {
    constexpr int kGone = 2000;
    lists::ListTurns turns(1, 10, 1h);
    auto held = turns.enterAndWait("shop a", "/api/ledger");
    int depth = 0;
    int deepest = 0;
    int called = 0;
    for (int i = 0; i < kGone; ++i) {
        turns.enterAgain("shop a", "/api/ledger", [&](std::shared_ptr<lists::Turn> turn) {
            ++called;
            deepest = std::max(deepest, ++depth);
            turn.reset(); // its client left: the turn goes straight back
            --depth;
        });
    }
    std::shared_ptr<lists::Turn> kept;
    turns.enterAgain("shop a", "/api/ledger", [&](std::shared_ptr<lists::Turn> turn) { kept = std::move(turn); });
    held.reset();
    EXPECT_EQ(called, kGone);
    EXPECT_EQ(deepest, 1) << "each list gone granted the next inside its own call";
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->expired());
    EXPECT_EQ(turns.stats().waiting, 0);
}

// A request whose client left while it waited leaves its line at once,
// neither its turn nor its wait's end coming first: it is called back with
// an expired turn, what its call held goes, the count of waiting requests
// drops to those that stay, and the turn goes to the next that stays. Taking
// out a request already granted does nothing.
TEST(ListTurns, ARequestWithdrawnLeavesItsLineAtOnce) {
    constexpr int kGone = 50;
    for (const bool ofLists : {true, false}) {
        SCOPED_TRACE(ofLists ? "list turns" : "request turns");
        auto turns = ofLists ? std::make_unique<lists::ListTurns>(1, 10, 1h)
                             : std::make_unique<lists::ListTurns>(lists::ListTurns::Requests{}, 1, 1, 1h);
        auto held = turns->enterAndWait("shop a", "/api/ledger");
        auto holding = std::make_shared<int>(0);
        int refused = 0;
        std::vector<http::Withdraw> leave;
        for (int i = 0; i < kGone; ++i) {
            leave.push_back(turns->enter("shop a", "/api/ledger", [&, holding](std::shared_ptr<lists::Turn> turn) {
                refused += turn->expired() ? 1 : 0;
            }));
            ASSERT_TRUE(leave.back()) << "a waiting request can be taken out";
        }
        std::shared_ptr<lists::Turn> kept;
        http::Withdraw keptLeaves =
            turns->enter("shop a", "/api/ledger", [&](std::shared_ptr<lists::Turn> turn) { kept = std::move(turn); });
        EXPECT_EQ(turns->stats().waiting, kGone + 1);
        EXPECT_EQ(holding.use_count(), kGone + 1);

        for (auto& withdraw : leave) {
            withdraw();
        }
        EXPECT_EQ(refused, kGone);
        EXPECT_EQ(turns->stats().waiting, 1);
        EXPECT_EQ(holding.use_count(), 1) << "what the requests gone held stayed";
        leave.front()(); // once more: nothing left to take out
        EXPECT_EQ(refused, kGone);

        held.reset();
        ASSERT_TRUE(kept) << "the turn did not go to the request that stayed";
        EXPECT_FALSE(kept->expired());
        keptLeaves(); // granted already
        EXPECT_FALSE(kept->expired());
        EXPECT_EQ(turns->stats().running, 1);
        EXPECT_EQ(turns->stats().waiting, 0);
    }
}

// A business may have only so many requests waiting: past that bound one
// more is refused at once (an expired turn that says so), while the senders
// not known to the business have a bound of their own and another business
// still waits in its line. A request that leaves gives its place back.
TEST(ListTurns, ABusinessPastItsBoundOfWaitingRequestsIsRefusedAtOnce) {
    lists::ListTurns turns(1, 1, 1h);
    const int bound = turns.waitingBound();
    EXPECT_EQ(bound, lists::ListTurns::kLeastWaiting);
    std::vector<std::shared_ptr<lists::Turn>> told;
    std::vector<http::Withdraw> leave;
    auto held = turns.enterAndWait("shop a", "/api/ledger");
    auto ask = [&](const char* business, bool known) {
        http::Withdraw withdraw = turns.enter(
            business, "/api/ledger", [&](std::shared_ptr<lists::Turn> turn) { told.push_back(std::move(turn)); },
            known);
        if (withdraw) {
            leave.push_back(withdraw);
        }
    };
    for (int i = 0; i < bound; ++i) {
        ask("shop a", true);
        ask("shop a", false);
    }
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(turns.stats().waiting, 2 * bound);

    struct Case {
        const char* business;
        bool known;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{{"shop a", true, true}, {"shop a", false, true}, {"shop b", true, false}}) {
        told.clear();
        ask(c.business, c.known);
        ASSERT_EQ(told.size(), c.refused ? 1u : 0u) << c.business << (c.known ? "" : ", a stranger");
        if (c.refused) {
            EXPECT_TRUE(told.front()->expired());
            EXPECT_TRUE(told.front()->crowded());
        }
    }
    told.clear();
    leave.front()();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told.front()->crowded()) << "a request taken out is not refused as one past the bound";
    told.clear();
    ask("shop a", true);
    EXPECT_TRUE(told.empty()) << "the place given back was not taken";
    EXPECT_EQ(turns.stats().waiting, 2 * bound + 1);

    for (auto& withdraw : leave) {
        withdraw();
    }
    EXPECT_EQ(turns.stats().waiting, 0);
}

// A list refused past the wait lets go of what its call held (a paused
// list's answer, whose hold on the spool takes the ledger's lock as it goes)
// with no lock of the turns held.
TEST(ListTurns, WhatARefusedListHeldGoesWithNoLockHeld) {
    auto ledger = std::make_shared<http::BusinessLedger>();
    auto spool = std::make_shared<http::SpoolShares>(1 << 20, 1 << 16, ledger);
    auto turns = std::make_unique<lists::ListTurns>(1, 10, 1ms, ledger);
    auto held = turns->enterAndWait("shop a", "/api/ledger");

    struct Answer {
        std::shared_ptr<http::SpoolClaim> claim;
        std::promise<void> gone;
        ~Answer() {
            claim.reset();
            gone.set_value();
        }
    };
    auto answer = std::make_shared<Answer>();
    answer->claim = spool->reserve("business shop a", 0);
    ASSERT_TRUE(answer->claim);
    std::future<void> gone = answer->gone.get_future();
    auto told = std::make_shared<std::promise<bool>>();
    std::future<bool> expired = told->get_future();
    turns->enter("shop a", "/api/ledger", [answer = std::move(answer), told](std::shared_ptr<lists::Turn> turn) {
        told->set_value(turn->expired());
    });
    EXPECT_TRUE(expired.get());
    if (gone.wait_for(veltmark::testing::kEventLimit) != std::future_status::ready) {
        ADD_FAILURE() << "the refused list's answer never went: the turns' timer holds the ledger's lock";
        // The timer thread waits on the lock for good: what it uses stays.
        (void)turns.release();
        (void)new std::shared_ptr(std::move(held));
        (void)new std::shared_ptr(std::move(spool));
        (void)new std::shared_ptr(std::move(ledger));
        return;
    }
    EXPECT_EQ(spool->use().owners, 0u);
    held.reset();
    EXPECT_EQ(turns->stats().running, 0);
}

// What a business holds of the turns is a field of its one account, beside
// what it holds of the spools: kept while a list runs or waits, and the
// account forgotten once the business holds nothing.
TEST(ListTurns, ABusinessAccountHoldsItsTurnsWhileItsListsRunOrWait) {
    auto ledger = std::make_shared<http::BusinessLedger>();
    lists::ListTurns turns(1, 10, 1h, ledger);
    auto held = [&]() -> std::optional<http::BusinessAccount> {
        std::lock_guard lock(ledger->mutex());
        const http::BusinessAccount* account = ledger->findLocked(http::lineAccount("shop a"));
        return account != nullptr ? std::optional(*account) : std::nullopt;
    };
    Grants grants(turns);
    grants.ask("shop a", "a1");
    grants.ask("shop a", "a2");
    ASSERT_TRUE(held());
    EXPECT_EQ(held()->listTurns.running, 1);
    EXPECT_EQ(held()->listTurns.waiting, 1u);
    auto body = std::make_unique<http::AccountHold>(http::makeBodySpool(1600, ledger), "business shop a");
    ASSERT_TRUE(body->growTo(100));
    grants.finish("a1");
    ASSERT_TRUE(held());
    EXPECT_EQ(held()->listTurns.running, 1);
    EXPECT_EQ(held()->listTurns.waiting, 0u);
    grants.finish("a2");
    ASSERT_TRUE(held()) << "kept while its body holds some";
    EXPECT_TRUE(held()->listTurns.empty());
    body.reset();
    EXPECT_FALSE(held());
}

TEST(ListTurns, ShareOfThePool) {
    struct Case {
        int configured;
        int pool;
        int share;
    };
    for (const Case& c : std::vector<Case>{{0, 10, 5}, {0, 2, 1}, {0, 1, 1}, {-3, 7, 3}, {4, 10, 4}, {20, 10, 10}}) {
        EXPECT_EQ(lists::listShare(c.configured, c.pool), c.share) << c.configured << " of " << c.pool;
    }
    for (const Case& c : std::vector<Case>{{0, 10, 2}, {0, 3, 1}, {0, 20, 5}, {-1, 8, 2}, {3, 10, 3}, {20, 10, 10}}) {
        EXPECT_EQ(lists::businessShare(c.configured, c.pool), c.share) << c.configured << " of " << c.pool;
    }
    // The reserve: the share when not configured, at most the pool less one.
    for (const Case& c : std::vector<Case>{{0, 10, 2}, {0, 1, 0}, {0, 2, 1}, {-1, 8, 2}, {5, 10, 5}, {20, 10, 9}}) {
        EXPECT_EQ(lists::reserveShare(c.configured, c.pool, lists::businessShare(0, c.pool)), c.share)
            << c.configured << " of " << c.pool;
    }
}

} // namespace
