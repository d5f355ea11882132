#include "lib/core/http/spool.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace veltmark::http {
namespace {

/// An unnamed temporary file, gone once closed; -1 when none can be made.
int openSpoolFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
#endif
    std::string path = folder + "/veltmark-spool.XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(path.c_str());
    }
    return fd;
}

/// Asks the answers chosen to give way, once the ledger's lock is let go.
void giveWay(const std::vector<std::function<void()>>& cuts) {
    for (const auto& cut : cuts) {
        if (cut) {
            cut();
        }
    }
}

} // namespace

SpoolShares::SpoolShares(std::uint64_t totalBytes, std::uint64_t shareBytes, std::shared_ptr<BusinessLedger> ledger)
    : m_totalBytes(std::max<std::uint64_t>(1, totalBytes)),
      m_shareBytes(std::max<std::uint64_t>(1, std::min(shareBytes, m_totalBytes))), m_ledger(std::move(ledger)) {}

bool SpoolShares::idleRoomLocked(const Account& account, std::uint64_t bytes, std::size_t writing) const {
    const std::uint64_t others = m_committed - weight(account);
    const std::uint64_t after = weight(Account{bytes, writing, account.holds});
    return others + after <= m_totalBytes && m_totalBytes - others - after >= m_shareBytes;
}

bool SpoolShares::fitsLocked(const Account& account, std::uint64_t bytes, std::size_t writing, bool pastShare) const {
    const std::uint64_t before = weight(account);
    const std::uint64_t after = weight(Account{bytes, writing, account.holds});
    if (bytes > account.bytes && bytes > m_shareBytes && !(pastShare && idleRoomLocked(account, bytes, writing))) {
        return false;
    }
    return !(after > before && m_committed - before + after > m_totalBytes);
}

bool SpoolShares::changeLocked(Account& account, std::uint64_t bytes, std::size_t writing, bool pastShare) {
    if (!fitsLocked(account, bytes, writing, pastShare)) {
        return false;
    }
    const std::uint64_t before = weight(account);
    const std::uint64_t after = weight(Account{bytes, writing, account.holds});
    m_committed = m_committed - before + after;
    m_lent = m_lent - lentOf(before) + lentOf(after);
    account.bytes = bytes;
    account.writing = writing;
    return true;
}

SpoolShares::Account& SpoolShares::openLocked(const std::string& owner) {
    return m_ledger->openLocked(owner).answerSpool;
}

SpoolShares::Account& SpoolShares::accountLocked(const std::string& owner) {
    return m_ledger->findLocked(owner)->answerSpool;
}

void SpoolShares::holdLocked(Account& account) {
    if (account.holds++ == 0) {
        ++m_owners;
    }
}

void SpoolShares::releaseLocked(Account& account, const std::string& owner) {
    if (--account.holds == 0) {
        --m_owners;
    }
    closeLocked(owner);
}

void SpoolShares::closeLocked(const std::string& owner) {
    m_ledger->closeLocked(owner);
}

SpoolShares::Account* SpoolShares::lenderLocked(const SpoolClaim& claim, const Account& account,
                                               std::uint64_t given) {
    if (!claim.m_unread.load(std::memory_order_relaxed) || claim.m_spooled + claim.m_reserved == 0) {
        return nullptr;
    }
    BusinessAccount* held = m_ledger->findLocked(claim.m_owner);
    if (held == nullptr || &held->answerSpool == &account) {
        return nullptr;
    }
    const Account& lender = held->answerSpool;
    const std::uint64_t left = lender.bytes - std::min(lender.bytes, given);
    return weight(Account{left, lender.writing, lender.holds}) <= m_shareBytes ? nullptr : &held->answerSpool;
}

bool SpoolShares::reclaimLocked(const Account& account, std::uint64_t after,
                                std::vector<std::function<void()>>* cuts) {
    // Without cuts, the same choices are made on paper: what each lender
    // would have given, and the claims chosen.
    std::vector<std::pair<const Account*, std::uint64_t>> given;
    std::vector<const SpoolClaim*> chosenOnes;
    std::uint64_t committed = m_committed;
    auto givenBy = [&](const Account* lender) -> std::uint64_t& {
        for (auto& [of, bytes] : given) {
            if (of == lender) {
                return bytes;
            }
        }
        return given.emplace_back(lender, 0).second;
    };
    while (committed - weight(account) + after > m_totalBytes) {
        // The unread answer that holds the most, of an owner past its share.
        SpoolClaim* chosen = nullptr;
        Account* lender = nullptr;
        for (SpoolClaim* claim : m_yielding) {
            if (cuts == nullptr && std::find(chosenOnes.begin(), chosenOnes.end(), claim) != chosenOnes.end()) {
                continue;
            }
            const BusinessAccount* of = m_ledger->findLocked(claim->m_owner);
            const std::uint64_t gave = cuts != nullptr || of == nullptr ? 0 : givenBy(&of->answerSpool);
            Account* from = lenderLocked(*claim, account, gave);
            if (from != nullptr && (chosen == nullptr || claim->m_spooled + claim->m_reserved >
                                                             chosen->m_spooled + chosen->m_reserved)) {
                chosen = claim;
                lender = from;
            }
        }
        if (chosen == nullptr) {
            return false;
        }
        if (cuts != nullptr) {
            chosen->revokeLocked(*lender);
            cuts->push_back(std::move(chosen->m_cut));
            committed = m_committed;
            continue;
        }
        std::uint64_t& gave = givenBy(lender);
        const std::uint64_t before = weight(Account{lender->bytes - gave, lender->writing, lender->holds});
        gave += chosen->m_spooled + chosen->m_reserved;
        const std::uint64_t left = lender->bytes - std::min(lender->bytes, gave);
        committed -= before - weight(Account{left, lender->writing, lender->holds});
        chosenOnes.push_back(chosen);
    }
    return true;
}

std::uint64_t SpoolShares::aheadLocked(const SpoolClaim& claim) const {
    std::uint64_t ahead = 0;
    for (const Waiter& waiter : m_waiters) {
        if (waiter.claim == &claim) {
            break;
        }
        if (waiter.claim != nullptr && waiter.claim->m_owner == claim.m_owner && !waiter.claim->m_refused &&
            (waiter.woken || !waiter.wake.expired())) {
            ahead += waiter.bytes;
        }
    }
    return ahead;
}

bool SpoolShares::holdFitsLocked(const SpoolClaim& claim, const Account& account, std::uint64_t bytes,
                                 std::vector<std::function<void()>>* cuts) {
    if (claim.m_refused) {
        return false;
    }
    if (pastItsPartLocked(claim, bytes)) {
        return false;
    }
    // An answer's first piece goes before its owner's paused lists: its
    // header waits for no one.
    const std::uint64_t after = account.bytes + (claim.m_heldOnce ? aheadLocked(claim) : 0) + bytes;
    return fitsLocked(account, after, account.writing, true) ||
           (after <= m_shareBytes && reclaimLocked(account, weight(Account{after, account.writing, account.holds}),
                                                   cuts));
}

bool SpoolShares::pastItsPartLocked(const SpoolClaim& claim, std::uint64_t bytes) const {
    if (m_waiters.empty() || !claim.m_heldOnce || claim.m_spooled <= claim.m_kept) {
        return false;
    }
    const auto newcomers = static_cast<std::uint64_t>(std::count_if(
        m_waiters.begin(), m_waiters.end(),
        [](const Waiter& waiter) { return waiter.claim == nullptr && !waiter.wake.expired(); }));
    return newcomers > 0 && claim.m_spooled + bytes > m_totalBytes / (m_liveLists + newcomers);
}

void SpoolShares::leaveLineLocked(const SpoolClaim& claim) {
    std::erase_if(m_waiters, [&](const Waiter& waiter) { return waiter.claim == &claim; });
}

std::shared_ptr<SpoolClaim> SpoolShares::reserve(const std::string& owner, std::uint64_t bytes) {
    std::vector<std::function<void()>> cuts;
    std::shared_ptr<SpoolClaim> claim;
    {
        std::lock_guard lock(m_ledger->mutex());
        Account& account = openLocked(owner);
        // An owner within its share takes back room lent to others.
        const std::uint64_t after = weight(Account{account.bytes + bytes, account.writing, account.holds});
        const bool withinShare = account.bytes + bytes <= m_shareBytes;
        if (changeLocked(account, account.bytes + bytes, account.writing) ||
            (withinShare && reclaimLocked(account, after, &cuts) &&
             changeLocked(account, account.bytes + bytes, account.writing))) {
            holdLocked(account);
            m_reserved += bytes;
            claim = std::make_shared<SpoolClaim>(shared_from_this(), owner, bytes, false);
        } else {
            closeLocked(owner);
        }
    }
    giveWay(cuts);
    return claim;
}

std::shared_ptr<SpoolClaim> SpoolShares::stream(const std::string& owner, std::uint64_t least) {
    std::vector<std::function<void()>> cuts;
    std::shared_ptr<SpoolClaim> claim;
    {
        std::lock_guard lock(m_ledger->mutex());
        Account& account = openLocked(owner);
        // Within its share an owner's list needs room for the whole share,
        // taken back from others' loans if need be; past it, room for `least`
        // more in what no one holds, beside a share kept free for others.
        const bool withinShare = account.bytes + least <= m_shareBytes;
        const std::uint64_t after = weight(Account{account.bytes, account.writing + 1, account.holds});
        const bool fits =
            withinShare ? changeLocked(account, account.bytes, account.writing + 1) ||
                              (reclaimLocked(account, after, &cuts) &&
                               changeLocked(account, account.bytes, account.writing + 1))
                        : idleRoomLocked(account, account.bytes + least, account.writing + 1) &&
                              changeLocked(account, account.bytes, account.writing + 1);
        if (fits) {
            holdLocked(account);
            ++m_writing;
            claim = std::make_shared<SpoolClaim>(shared_from_this(), owner, 0, true);
        } else {
            closeLocked(owner);
        }
    }
    giveWay(cuts);
    return claim;
}

SpoolShares::Room SpoolShares::roomForList(const std::string& owner, std::uint64_t least, const RoomWaiter& onRoom,
                                           Refused refused) {
    std::lock_guard lock(m_ledger->mutex());
    Account& account = openLocked(owner);
    const std::uint64_t after = weight(Account{account.bytes, account.writing + 1, account.holds});
    Room room = Room::Never; // past its share, it borrows only what is idle
    const bool withinShare = account.bytes + least <= m_shareBytes;
    if (withinShare) {
        // The room is taken back only once the list has begun, for the
        // owner its guards admitted.
        room = reclaimLocked(account, after, nullptr) ? Room::Now
               : m_lent > lentOf(weight(account))     ? Room::Later
                                                      : Room::Never;
    }
    // A newcomer in line wakes those behind it once it goes.
    auto inLine = [&](Waiter waiter) {
        m_waiters.push_back(std::move(waiter));
        if (auto* gone = std::get_deleter<NewcomerGone>(onRoom)) {
            gone->waited = true;
        }
    };
    if (refused != Refused::No && onRoom != nullptr) {
        // It found none once its turn came: it waits for room to be given
        // back, enough for it beside a share kept free when it is past its
        // own. Room freed before it came to wait (its own first piece's, say)
        // lets it look again at once, once.
        // Such a list goes out as it is written, and needs room for its first
        // pieces alone, not for a share as one written whole does.
        const std::uint64_t need = least + (withinShare ? 0 : m_shareBytes);
        const std::uint64_t free = m_totalBytes - std::min(m_totalBytes, m_committed);
        if (refused == Refused::MayLookAtOnce && free >= need) {
            room = Room::Now;
        } else {
            inLine(Waiter{onRoom, need, nullptr, 0, false, true});
            room = Room::Later;
        }
    } else if (room == Room::Later && onRoom != nullptr) {
        inLine(Waiter{onRoom, after - weight(account)});
    }
    closeLocked(owner);
    return room;
}

SpoolShares::RoomWaiter SpoolShares::newcomerWake(std::function<void()> onRoom) {
    return RoomWaiter(new std::function<void()>(std::move(onRoom)), NewcomerGone{weak_from_this()});
}

void SpoolShares::NewcomerGone::operator()(std::function<void()>* onRoom) const {
    delete onRoom;
    const std::shared_ptr<SpoolShares> spool = waited ? shares.lock() : nullptr;
    if (spool == nullptr) {
        return;
    }
    // Dropped on no lock: every hold of a wake is let go outside the mutex.
    std::vector<RoomWaiter> woken;
    {
        std::lock_guard lock(spool->m_ledger->mutex());
        spool->wakeLocked(woken);
    }
    wake(woken);
}

void SpoolShares::wakeLocked(std::vector<RoomWaiter>& woken, bool stalled) {
    // Room free is promised to the newcomers woken for it, one after
    // another, so that one room wakes no more of them than it may hold.
    std::uint64_t free = m_totalBytes - std::min(m_totalBytes, m_committed);
    // In the order they began to wait: a paused list is judged as its hold
    // will be, behind what its owner's lists before it were promised, so
    // that the room of one owner goes round its lists in turn, and a wake
    // never depends on what the account looked like when the wait began.
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        Waiter& waiter = *it;
        // A paused list woken keeps the room promised to it once its wake
        // has run, while it waits for its turn to take it: it leaves the
        // line by its hold, by waiting again, or by going.
        const bool promised = waiter.claim != nullptr && waiter.woken;
        if ((waiter.wake.expired() && !promised) || (waiter.claim != nullptr && waiter.claim->m_refused)) {
            // Its list is gone or cut: what it was promised passes on to
            // those behind it, judged next.
            it = m_waiters.erase(it);
            continue;
        }
        if (waiter.claim == nullptr && waiter.woken) {
            // A newcomer woken keeps the room it was woken for until its
            // first piece holds it, its wait ends or it goes.
            free -= std::min(free, waiter.need);
            ++it;
            continue;
        }
        bool room = false;
        if (waiter.claim != nullptr) {
            if (waiter.woken) {
                ++it; // keeps its place until its hold takes its room
                continue;
            }
            const BusinessAccount* held = m_ledger->findLocked(waiter.claim->m_owner);
            room = held != nullptr && holdFitsLocked(*waiter.claim, held->answerSpool, waiter.bytes);
        } else {
            const bool fits = free >= waiter.need;
            room = fits || (!waiter.refused && (stalled || m_lent == 0));
            if (fits) {
                free -= waiter.need;
            }
        }
        if (!room) {
            ++it;
            continue;
        }
        // Only a wake taken out is held strongly here: one that stays may
        // be the last hold of its call, which must never go under the lock.
        if (RoomWaiter wake = waiter.wake.lock()) {
            woken.push_back(std::move(wake));
        }
        waiter.woken = true;
        ++it;
    }
}

void SpoolShares::wake(const std::vector<RoomWaiter>& woken) {
    for (const RoomWaiter& onRoom : woken) {
        (*onRoom)();
    }
}

SpoolShares::Use SpoolShares::use() const {
    std::lock_guard lock(m_ledger->mutex());
    return Use{m_spooled, m_reserved, m_committed, m_owners, m_writing};
}

SpoolClaim::~SpoolClaim() {
    std::vector<SpoolShares::RoomWaiter> woken;
    {
        std::lock_guard lock(m_shares->m_ledger->mutex());
        m_shares->m_yielding.erase(this);
        m_shares->leaveLineLocked(*this);
        m_shares->m_liveLists -= m_heldOnce ? 1 : 0;
        BusinessAccount* held = m_shares->m_ledger->findLocked(m_owner);
        if (held == nullptr) {
            return;
        }
        SpoolShares::Account& account = held->answerSpool;
        m_shares->m_spooled -= m_spooled;
        m_shares->m_reserved -= m_reserved;
        m_shares->m_writing -= m_writing ? 1 : 0;
        m_shares->changeLocked(account, account.bytes - m_spooled - m_reserved,
                               account.writing - (m_writing ? 1 : 0));
        m_shares->releaseLocked(account, m_owner);
        m_shares->wakeLocked(woken);
    }
    SpoolShares::wake(woken);
}

bool SpoolClaim::take(std::uint64_t bytes) {
    std::vector<SpoolShares::RoomWaiter> woken;
    {
        std::lock_guard lock(m_shares->m_ledger->mutex());
        SpoolShares::Account& account = m_shares->accountLocked(m_owner);
        if (m_refused) {
            return false;
        }
        const std::uint64_t fromReserve = std::min(bytes, m_reserved);
        const std::uint64_t more = bytes - fromReserve;
        if (more == 0 || m_shares->changeLocked(account, account.bytes + more, account.writing, m_writing)) {
            m_reserved -= fromReserve;
            m_shares->m_reserved -= fromReserve;
            m_spooled += bytes;
            m_shares->m_spooled += bytes;
            return true;
        }
        if (m_writing) {
            // Lists of one owner written at once would otherwise all run out
            // of room together, each refused before another gave any back.
            // The room it gave back wakes those waiting for it.
            m_refused = true;
            m_shares->m_spooled -= m_spooled;
            m_shares->changeLocked(account, account.bytes - m_spooled, account.writing);
            m_spooled = 0;
            m_kept = 0;
            m_shares->wakeLocked(woken);
        }
    }
    SpoolShares::wake(woken);
    return false;
}

bool SpoolClaim::hold(std::uint64_t bytes, std::uint64_t kept) {
    std::vector<std::function<void()>> cuts;
    bool held = false;
    {
        std::lock_guard lock(m_shares->m_ledger->mutex());
        SpoolShares::Account& account = m_shares->accountLocked(m_owner);
        // Within its share an owner takes back room lent to others. Its
        // lists go in the order they began to wait: one that holds has room
        // for those of its owner waiting before it too.
        held = m_shares->holdFitsLocked(*this, account, bytes, &cuts) &&
               m_shares->changeLocked(account, account.bytes + bytes, account.writing, true);
        if (held) {
            m_spooled += bytes;
            m_kept += std::min(kept, bytes);
            m_shares->m_spooled += bytes;
            m_shares->m_liveLists += m_heldOnce ? 0 : 1;
            m_heldOnce = true;
            m_shares->leaveLineLocked(*this);
        }
    }
    giveWay(cuts);
    return held;
}

void SpoolClaim::give(std::uint64_t bytes) {
    std::vector<SpoolShares::RoomWaiter> woken;
    {
        std::lock_guard lock(m_shares->m_ledger->mutex());
        SpoolShares::Account& account = m_shares->accountLocked(m_owner);
        const std::uint64_t given = std::min(bytes, m_spooled);
        m_spooled -= given;
        m_shares->m_spooled -= given;
        m_shares->changeLocked(account, account.bytes - given, account.writing);
        m_shares->wakeLocked(woken);
    }
    SpoolShares::wake(woken);
}

void SpoolClaim::unreserve() {
    std::vector<SpoolShares::RoomWaiter> woken;
    {
        std::lock_guard lock(m_shares->m_ledger->mutex());
        SpoolShares::Account& account = m_shares->accountLocked(m_owner);
        m_shares->m_reserved -= m_reserved;
        m_shares->changeLocked(account, account.bytes - m_reserved, account.writing);
        m_reserved = 0;
        m_shares->wakeLocked(woken);
    }
    SpoolShares::wake(woken);
}

void SpoolClaim::written() {
    std::vector<SpoolShares::RoomWaiter> woken;
    {
        std::lock_guard lock(m_shares->m_ledger->mutex());
        if (!m_writing) {
            return;
        }
        SpoolShares::Account& account = m_shares->accountLocked(m_owner);
        m_writing = false;
        --m_shares->m_writing;
        m_shares->changeLocked(account, account.bytes, account.writing - 1);
        m_shares->wakeLocked(woken);
    }
    SpoolShares::wake(woken);
}

void SpoolClaim::markUnread(bool unread) {
    const bool was = m_unread.exchange(unread, std::memory_order_relaxed);
    if (!unread || was) {
        return;
    }
    // Under the mutex, so that a waiter that registered after looking at
    // this answer is woken, and one that looks after it sees it stalled.
    std::vector<SpoolShares::RoomWaiter> woken;
    {
        std::lock_guard lock(m_shares->m_ledger->mutex());
        m_shares->wakeLocked(woken, true);
    }
    SpoolShares::wake(woken);
}

void SpoolClaim::whenRoom(std::uint64_t bytes, const SpoolShares::RoomWaiter& onRoom) {
    bool now = false;
    {
        // Judged as `hold` judges, under the same lock as every change that
        // frees room, each of which wakes it (`wakeLocked`). A list that
        // waited before keeps its place in its owner's line.
        std::lock_guard lock(m_shares->m_ledger->mutex());
        SpoolShares::Account& account = m_shares->accountLocked(m_owner);
        auto& waiters = m_shares->m_waiters;
        auto placed = std::find_if(waiters.begin(), waiters.end(),
                                   [&](const SpoolShares::Waiter& waiter) { return waiter.claim == this; });
        if (placed == waiters.end()) {
            placed = waiters.insert(waiters.end(), SpoolShares::Waiter{{}, 0, this, bytes, false});
        }
        placed->wake = onRoom;
        placed->bytes = bytes;
        placed->woken = false;
        now = m_refused || m_shares->holdFitsLocked(*this, account, bytes);
        if (now) {
            // Called at once, it keeps its place until its hold.
            placed->woken = true;
        }
    }
    if (now) {
        (*onRoom)();
    }
}

void SpoolClaim::leaveLine() {
    std::vector<SpoolShares::RoomWaiter> woken;
    {
        std::lock_guard lock(m_shares->m_ledger->mutex());
        const std::size_t before = m_shares->m_waiters.size();
        m_shares->leaveLineLocked(*this);
        if (m_shares->m_waiters.size() != before) {
            m_shares->wakeLocked(woken);
        }
    }
    SpoolShares::wake(woken);
}

void SpoolClaim::yieldTo(std::function<void()> cut) {
    // A cut set before goes once the lock is let go.
    std::function<void()> replaced;
    std::lock_guard lock(m_shares->m_ledger->mutex());
    if (m_writing || m_refused) {
        return;
    }
    replaced = std::exchange(m_cut, std::move(cut));
    m_shares->m_yielding.insert(this);
}

void SpoolClaim::revokeLocked(SpoolShares::Account& account) {
    m_shares->m_yielding.erase(this);
    m_refused = true;
    m_shares->m_spooled -= m_spooled;
    m_shares->m_reserved -= m_reserved;
    m_shares->changeLocked(account, account.bytes - m_spooled - m_reserved, account.writing);
    m_spooled = 0;
    m_kept = 0;
    m_reserved = 0;
}

bool SpoolFile::ready() {
    if (m_fd < 0) {
        m_fd = openSpoolFile();
    }
    return m_fd >= 0;
}

SpoolFile::~SpoolFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    // An answer's hold gives its bytes back once it is gone; a body's room
    // goes back with its BodyRoom.
}

std::uint64_t SpoolFile::append(std::string_view bytes) {
    // The blocks the file grows by on disk: the last block it had holds
    // bytes already.
    const std::uint64_t offset = m_size;
    const std::uint64_t blocks = spoolBlocks(offset + bytes.size()) - spoolBlocks(offset);
    if (m_claim) {
        if (!m_claim->take(blocks)) {
            throw std::runtime_error("the client reads too slowly to hold the rest of the answer");
        }
    }
    auto fail = [&](const char* why) {
        if (m_claim) {
            m_claim->give(blocks);
        }
        throw std::runtime_error(why);
    };
    if (m_fd < 0 && (m_fd = openSpoolFile()) < 0) {
        fail("cannot hold the rest of the answer: no temporary file");
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail("cannot hold the rest of the answer: the temporary file is full");
        }
        done += static_cast<std::size_t>(n);
    }
    m_size = offset + bytes.size();
    return offset;
}

void SpoolFile::taken(std::uint64_t offset, std::size_t size) {
    // Only what was taken from the file's start on, without a gap, is let go.
    if (offset <= m_taken) {
        m_taken = std::max(m_taken, offset + size);
    }
    // The block that holds the end of what was taken holds bytes not taken,
    // or keeps room for those still to come.
    const std::uint64_t free = m_taken / kSpoolBlockBytes * kSpoolBlockBytes;
    if (free <= m_freed) {
        return;
    }
    const std::uint64_t freed = free - m_freed;
    // Where the system cannot free a part of a file, the room comes back
    // with the whole file; the hold counts it as given back all the same.
    if (m_fd >= 0) {
        ::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_freed),
                    static_cast<off_t>(freed));
    }
    m_freed = free;
    if (m_claim) {
        m_claim->give(freed);
    }
}

std::uint64_t SpoolFile::allocated() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

bool SpoolFile::read(std::uint64_t offset, std::size_t size, char* into) const {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pread(m_fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SpoolFile::read(std::uint64_t offset, std::size_t size, std::string& out) const {
    out.resize(size);
    return read(offset, size, out.data());
}

std::shared_ptr<BusinessAccounts> makeBodySpool(std::uint64_t totalBytes, std::shared_ptr<BusinessLedger> ledger) {
    const std::uint64_t share = std::max<std::uint64_t>(1, totalBytes / 16);
    return std::make_shared<BusinessAccounts>(totalBytes, share, share, std::move(ledger),
                                              &BusinessAccount::bodySpoolBytes);
}

bool BodyRoom::cover(std::uint64_t bytes) {
    std::uint64_t wanted = (bytes + kStepBytes - 1) / kStepBytes * kStepBytes;
    if (m_most) {
        wanted = std::min(wanted, std::max(bytes, *m_most));
    }
    return m_hold.growTo(wanted);
}

bool HeldBody::value_type::append(std::string_view bytes) {
    if (!m_file) {
        // The memory part is filled first, to the byte.
        const std::size_t head = std::min(bytes.size(), kMemoryBytes - std::min(kMemoryBytes, m_memory.size()));
        m_memory.append(bytes.substr(0, head));
        bytes.remove_prefix(head);
        if (bytes.empty()) {
            return true;
        }
    }
    // The rest goes to the file, within the body's room.
    const std::uint64_t inFile = m_file ? m_file->size() : 0;
    if (!m_room || !m_room->cover(inFile + bytes.size())) {
        return false;
    }
    try {
        if (!m_file) {
            m_file = std::make_unique<SpoolFile>();
        }
        m_file->append(bytes);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string HeldBody::value_type::take() {
    std::string body = std::move(m_memory);
    m_memory.clear();
    if (m_file) {
        const std::size_t head = body.size();
        const auto inFile = static_cast<std::size_t>(m_file->size());
        body.resize(head + inFile);
        if (!m_file->read(0, inFile, body.data() + head)) {
            throw std::runtime_error("the request body's temporary file could not be read");
        }
        m_file.reset();
    }
    m_room.reset();
    return body;
}

PeerState peerState(int socket) {
    PeerState state;
#if defined(TCP_INFO)
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
        return state;
    }
    if (size >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
        state.acked = info.tcpi_bytes_acked;
    }
    if (size >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
        // The probes of a shut window back off until it opens.
        state.window = info.tcpi_snd_wnd != 0 ? PeerWindow::Open
                       : info.tcpi_backoff > 0 ? PeerWindow::ShutLong
                                               : PeerWindow::Shut;
    }
#endif
    (void)socket;
    return state;
}

} // namespace veltmark::http
