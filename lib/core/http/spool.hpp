#pragma once

// What the server keeps of a connection's traffic outside its memory: the
// rest of an answer that its client has not taken yet, and a request body
// beyond its first part, each in an unnamed temporary file. Inside the http
// library only.

#include "lib/core/http/business_account.hpp"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veltmark::http {

class SpoolClaim;

/// The room that answers waiting for their clients take in temporary files,
/// counted in bytes: what each answer really spooled and has not sent yet,
/// and what it reserved for what it may still have to spool. Each owner (a
/// business, or the peer address of an answer that belongs to none) is sure
/// of `shareBytes` of it, and all owners together hold at most `totalBytes`.
///
/// A whole answer knows its length before its header: it reserves what it may
/// have to spool, within its owner's share, and gives back what it did not
/// need once the socket took its part. A list sent as it is written holds
/// what its writer gave and its client has not taken (`SpoolClaim::hold`),
/// within its owner's share, past it in the idle room beside a share kept
/// free; with no room, its writer pauses until its client has taken what it
/// holds. An answer written whole before it goes out cannot know its
/// length: it is spooled whole before its header goes, and while it is being
/// written its owner counts at least its whole share against the total, so
/// that what others spool meanwhile never leaves it without room within that
/// share; past the share it takes the room no one holds, as long as a share
/// stays free for an owner who comes. One that runs out of room before its
/// end is answered 503, never cut. Once written, the owner counts what it
/// really holds. Every answer gives back its spooled bytes as its client
/// takes them.
///
/// Room an owner holds past its share is lent: when another owner needs room
/// within its own share and the spool has none, the lenders' answers past
/// their shares whose clients read nothing give way (each is cut, and its
/// room comes back at once), never an answer whose client reads. While room
/// lent is still held by answers being read or written, a newcomer may wait
/// for it (`roomForList`); while newcomers wait, an answer going out as it
/// is written holds no more than its part of the spool (the spool divided
/// among those answers and the newcomers) unless its client took all it
/// held, so that the room its client frees goes to them.
class SpoolShares : public std::enable_shared_from_this<SpoolShares> {
public:
    /// Each owner's ledger lives in its account in `ledger`, beside what it
    /// holds of the other shared resources.
    SpoolShares(std::uint64_t totalBytes, std::uint64_t shareBytes,
                std::shared_ptr<BusinessLedger> ledger = std::make_shared<BusinessLedger>());

    /// A whole answer's hold with `bytes` reserved; null when they do not
    /// fit in its owner's share or in the whole spool.
    std::shared_ptr<SpoolClaim> reserve(const std::string& owner, std::uint64_t bytes);
    /// A streamed answer's hold, its writing under way until
    /// `SpoolClaim::written`; null when the spool has no room for its
    /// owner's whole share, or, for an owner whose share has less than
    /// `least` left, no room for `least` more beside a share kept free.
    std::shared_ptr<SpoolClaim> stream(const std::string& owner, std::uint64_t least);

    /// Whether a list of `owner` (see `stream`) would find room now: `Now`
    /// (there is room, or unread answers lent past their shares hold it and
    /// give way once the list begins), `Later` (the owner is within its
    /// share, and room lent to others is held by answers still read or
    /// written: it comes back as they go), or `Never` (no room lent: nothing
    /// to wait for). Cuts nothing. When the answer is `Later` and `onRoom`
    /// is given, it is called once (on no lock, on the thread that made the
    /// change) when room comes back that may be enough, when an answer lent
    /// room stalls so that it may give way, or when no room is lent any
    /// more; it is held weakly, so that dropping it ends the wait.
    enum class Room { Now, Later, Never };
    using RoomWaiter = std::shared_ptr<std::function<void()>>;
    /// With `refused` (the list found no room once its turn came, nothing of
    /// it sent), the answer is `Later` whenever `onRoom` is given, and
    /// `onRoom` is called once room given back leaves enough free for it;
    /// `MayLookAtOnce`: `Now` when that much is free already. Once called,
    /// the room it was woken for stays promised to it while `onRoom` is
    /// held (until its first piece holds it): later wakes leave it free, and
    /// answers going out hold no more than their part.
    enum class Refused { No, MayLookAtOnce, Waits };
    Room roomForList(const std::string& owner, std::uint64_t least, const RoomWaiter& onRoom = nullptr,
                     Refused refused = Refused::No);
    /// A wake for `roomForList` that calls `onRoom`. Once every hold of it
    /// is gone after it waited (its list's first piece held, its wait over,
    /// its client gone), those still waiting are judged again: the room it
    /// was promised, and its part of the spool, may now be theirs.
    RoomWaiter newcomerWake(std::function<void()> onRoom);

    std::uint64_t shareBytes() const { return m_shareBytes; }
    std::uint64_t totalBytes() const { return m_totalBytes; }

    struct Use {
        std::uint64_t spooled = 0;   ///< held, not yet sent (a whole answer's file in whole blocks)
        std::uint64_t reserved = 0;  ///< bytes reserved, not yet spooled
        std::uint64_t committed = 0; ///< counted against the total
        std::size_t owners = 0;      ///< owners with an answer under way
        std::size_t writing = 0;     ///< streamed answers being written
    };
    Use use() const;

private:
    friend class SpoolClaim;
    using Account = BusinessAccount::AnswerSpool;

    /// What the account counts against the total.
    std::uint64_t weight(const Account& account) const {
        return account.writing > 0 ? std::max(m_shareBytes, account.bytes) : account.bytes;
    }
    /// Sets the account's bytes and writers when they fit in its share (or,
    /// `pastShare`, in the idle room beside a share kept free) and the total;
    /// false, changing nothing, when not. Call with the mutex held.
    bool changeLocked(Account& account, std::uint64_t bytes, std::size_t writing, bool pastShare = false);
    /// Whether `changeLocked` would set them.
    bool fitsLocked(const Account& account, std::uint64_t bytes, std::size_t writing, bool pastShare) const;
    /// Whether the claim's answer may hold `bytes` more now, behind what the
    /// lists of its owner waiting before it were promised: within the share
    /// or the idle room, or within its share by taking back room lent. With
    /// `cuts`, that room is taken back: the cuts go there (`reclaimLocked`).
    bool holdFitsLocked(const SpoolClaim& claim, const Account& account, std::uint64_t bytes,
                        std::vector<std::function<void()>>* cuts = nullptr);
    /// Whether the claim's answer, going out as it is written, would hold
    /// more than its part of the spool with `bytes` more while newcomers wait
    /// for room: the spool divided among the answers going out and them. One
    /// whose client took all it held (all but what it keeps) may always hold
    /// more.
    bool pastItsPartLocked(const SpoolClaim& claim, std::uint64_t bytes) const;
    /// What the owner's answers waiting for room before `claim` (all of
    /// them when it waits for none) still want: each of one owner is served
    /// in the order it began to wait.
    std::uint64_t aheadLocked(const SpoolClaim& claim) const;
    /// Whether the account may hold `bytes` with `writing` writers past its
    /// share: the total has room for them and a share more.
    bool idleRoomLocked(const Account& account, std::uint64_t bytes, std::size_t writing) const;
    /// What the account counts past its share.
    std::uint64_t lentOf(std::uint64_t weight) const { return weight > m_shareBytes ? weight - m_shareBytes : 0; }
    /// The account of the claim's owner when the claim may give way to
    /// `account`: its client has stalled unread, and its owner is another
    /// past its share (once it gave back `given` bytes).
    Account* lenderLocked(const SpoolClaim& claim, const Account& account, std::uint64_t given = 0);
    /// Cuts unread answers that others hold past their shares until the
    /// total has room for `account` to count `after`; their cuts, to be run
    /// once the mutex is released, go to `cuts`. True when there is room.
    /// Without `cuts`, only tells whether there would be, cutting nothing.
    bool reclaimLocked(const Account& account, std::uint64_t after, std::vector<std::function<void()>>* cuts);
    /// Someone waiting for room. A newcomer (`roomForList`): woken once the
    /// room no one holds reaches `need`, once an answer may give way to it,
    /// or once no room is lent. A paused list (`SpoolClaim::whenRoom`,
    /// `claim` set): woken once its `hold(bytes)` fits behind the lists of
    /// its owner that began to wait before it, as `hold` itself judges; it
    /// keeps its place, the room promised to it, until its hold takes it,
    /// it waits again, it leaves the line, or its claim goes, whether or not
    /// its wake is still held once it ran.
    struct Waiter {
        std::weak_ptr<std::function<void()>> wake;
        std::uint64_t need = 0;
        const SpoolClaim* claim = nullptr;
        std::uint64_t bytes = 0;
        bool woken = false;
        /// A newcomer refused once its turn came: woken by free room alone.
        bool refused = false;
    };
    /// Deletes a newcomer's wake; judges those waiting again when it waited.
    struct NewcomerGone {
        std::weak_ptr<SpoolShares> shares;
        bool waited = false; // under the mutex, once it is in line
        void operator()(std::function<void()>* onRoom) const;
    };
    /// Takes out the waiters whose room came into `woken`, to be called once
    /// the mutex is let go. Every change that frees room, or that lets an
    /// answer give way, calls it.
    void wakeLocked(std::vector<RoomWaiter>& woken, bool stalled = false);
    /// Forgets the claim's place among those waiting.
    void leaveLineLocked(const SpoolClaim& claim);
    /// Calls the waiters taken out.
    static void wake(const std::vector<RoomWaiter>& woken);
    /// The account of a new hold, made when the owner has none.
    Account& openLocked(const std::string& owner);
    /// The account of an owner that holds some.
    Account& accountLocked(const std::string& owner);
    /// Counts a hold more or less; the owner's account is forgotten once it
    /// holds nothing.
    void holdLocked(Account& account);
    void releaseLocked(Account& account, const std::string& owner);
    void closeLocked(const std::string& owner);

    std::uint64_t m_totalBytes;
    std::uint64_t m_shareBytes;
    std::shared_ptr<BusinessLedger> m_ledger;
    // Under the ledger's mutex.
    std::size_t m_owners = 0;      // with an answer under way
    std::uint64_t m_committed = 0; // the accounts' weights
    std::uint64_t m_spooled = 0;
    std::uint64_t m_reserved = 0;
    std::size_t m_writing = 0;
    std::uint64_t m_lent = 0; // counted past the owners' shares
    std::uint64_t m_liveLists = 0; // answers that held as they went out
    // The answers being sent that may give way.
    std::unordered_set<SpoolClaim*> m_yielding;
    std::vector<Waiter> m_waiters;
};

/// One answer's hold on its owner's account: what it spooled and reserved,
/// all given back once the hold is gone. Any thread.
class SpoolClaim {
public:
    SpoolClaim(std::shared_ptr<SpoolShares> shares, std::string owner, std::uint64_t reserved, bool writing)
        : m_shares(std::move(shares)), m_owner(std::move(owner)), m_reserved(reserved), m_writing(writing) {}
    ~SpoolClaim();
    SpoolClaim(const SpoolClaim&) = delete;
    SpoolClaim& operator=(const SpoolClaim&) = delete;

    /// Counts `bytes` more as spooled, out of the reservation first, then out
    /// of the owner's share (a streamed answer being written: then out of the
    /// idle room); false, counting nothing, when they do not fit. A streamed
    /// answer refused so is given up: what it spooled goes back at once, in
    /// the same step, so that the room it held is free for the owner's other
    /// answers before any of them asks again, and it takes nothing more.
    bool take(std::uint64_t bytes);
    /// For an answer sent as it is written: counts `bytes` more as held
    /// (sent or waiting for its client), within the owner's share or, past
    /// it, the idle room beside a share kept free; false, counting nothing
    /// and giving nothing up, when they do not fit: the answer's writer then
    /// pauses until its client has taken what it holds. Of them, `kept`
    /// stay held until the hold goes (the blocks at the ends of the answer's
    /// file): a client that took all but those took all it was sent.
    bool hold(std::uint64_t bytes, std::uint64_t kept = 0);
    /// Gives back spooled bytes that the client has taken.
    void give(std::uint64_t bytes);
    /// Gives back what is left of the reservation.
    void unreserve();
    /// The streamed answer's writer is done, whether it ended the answer or
    /// failed: its owner counts only what it holds from now on.
    void written();
    /// The answer is being sent: should its room be lent past its owner's
    /// share while its client reads nothing, `cut` (called on no lock, once)
    /// ends it, and its room comes back at once.
    void yieldTo(std::function<void()> cut);
    /// Whether the answer's client has stalled with no room for more, as its
    /// connection last looked. An answer that stalls wakes those waiting
    /// within their shares: its room may now come back to them.
    void markUnread(bool unread);
    /// For an answer sent as it is written whose `hold` found no room:
    /// `onRoom` is called once (on no lock) when `hold(bytes)` may fit, at
    /// once when it fits already. Held weakly: dropping it before it is
    /// called ends the wait. Once called, the room stays promised to the
    /// answer, before its owner's lists that began to wait after it, until
    /// its `hold` takes it, it waits again, it leaves the line or the hold
    /// goes.
    void whenRoom(std::uint64_t bytes, const SpoolShares::RoomWaiter& onRoom);
    /// The answer waits for room no more (it ended): what it was promised
    /// passes on to those waiting behind it.
    void leaveLine();

private:
    friend class SpoolShares;
    /// Gives back all the answer holds, for good. Call with the mutex held.
    void revokeLocked(SpoolShares::Account& account);

    std::shared_ptr<SpoolShares> m_shares;
    std::string m_owner;
    std::atomic<bool> m_unread{false};
    std::function<void()> m_cut;
    // Under the shares' mutex.
    std::uint64_t m_spooled = 0;
    std::uint64_t m_kept = 0; // of m_spooled, held until the hold goes
    std::uint64_t m_reserved;
    bool m_writing;
    bool m_refused = false;
    // Whether it held anything yet: an answer's first piece, before its
    // header, is not kept behind its owner's paused lists.
    bool m_heldOnce = false;
};

/// The room that request bodies may take in temporary files, all together,
/// so that clients that stop halfway never fill the disk, with an account
/// per sender: a business takes more than a sixteenth of it only while no
/// other holds any and a sixteenth stays free for one that comes, and gives
/// what it holds past its sixteenth back when another needs it. Each
/// sender's bytes count in its account in `ledger`.
std::shared_ptr<BusinessAccounts>
makeBodySpool(std::uint64_t totalBytes, std::shared_ptr<BusinessLedger> ledger = std::make_shared<BusinessLedger>());

/// The room one request body holds in the body spool, taken in steps as its
/// bytes come, so that a body holds little more than what has come of it;
/// given back once it is gone.
class BodyRoom {
public:
    static constexpr std::uint64_t kStepBytes = 64 * 1024;

    /// `most`: what the body may ever need (its length past the memory
    /// part); none for a chunked body.
    BodyRoom(std::shared_ptr<BusinessAccounts> spool, std::string owner, std::optional<std::uint64_t> most)
        : m_hold(std::move(spool), std::move(owner)), m_most(most) {}

    /// Makes the room at least `bytes`, up to the next step (never past
    /// `most`); false, taking nothing, when the sender's account may not
    /// grow so far.
    bool cover(std::uint64_t bytes);
    std::uint64_t bytes() const { return m_hold.amount(); }
    /// The body's hold on its sender's account, for giving way and waiting
    /// for room.
    AccountHold& hold() { return m_hold; }

private:
    AccountHold m_hold;
    std::optional<std::uint64_t> m_most;
};

/// The block in which the disk holds a spool file: what a file holds is
/// counted in whole blocks, and only whole blocks can be given back before
/// the file goes.
inline constexpr std::uint64_t kSpoolBlockBytes = 4096;
/// The whole blocks that `bytes` from a block's start take on disk.
constexpr std::uint64_t spoolBlocks(std::uint64_t bytes) {
    return (bytes + kSpoolBlockBytes - 1) / kSpoolBlockBytes * kSpoolBlockBytes;
}
/// What a file holds on disk past the bytes of it not yet taken, at most:
/// the block those bytes begin in, which holds bytes taken too, and the
/// block they end in, which it keeps for the bytes still to come.
inline constexpr std::uint64_t kSpoolEdgeBytes = 2 * kSpoolBlockBytes;

/// An unnamed temporary file that only grows, gone once destroyed. An
/// answer's file counts the blocks it holds on disk against its hold on the
/// spool (`chargeTo`) until its client has taken them whole (`taken`); a
/// request body's file stays within the room its `BodyRoom` holds.
class SpoolFile {
public:
    SpoolFile() = default;
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    /// Appends the bytes; gives their offset. Throws when the file cannot be
    /// made or written, or the budget would be passed.
    std::uint64_t append(std::string_view bytes);
    /// Reads back `size` bytes from `offset` into `out`; false when it cannot.
    bool read(std::uint64_t offset, std::size_t size, std::string& out) const;
    bool read(std::uint64_t offset, std::size_t size, char* into) const;
    std::uint64_t size() const { return m_size; }
    /// Makes the file now, if not yet; false when none can be made.
    bool ready();
    /// Counts the file's bytes against the answer's hold on the spool. Call
    /// before the first append.
    void chargeTo(std::shared_ptr<SpoolClaim> claim) { m_claim = std::move(claim); }
    /// The bytes from `offset`, the next of the file not yet taken, went to
    /// the client: the whole blocks they free on disk are given back, to the
    /// system and to the hold. A file never holds more than the bytes not
    /// yet taken and `kSpoolEdgeBytes`.
    void taken(std::uint64_t offset, std::size_t size);
    /// What the file holds on disk, in bytes of whole blocks.
    std::uint64_t allocated() const;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    /// The end of what the client took, and the start of the blocks not yet
    /// given back (a block's start).
    std::uint64_t m_taken = 0;
    std::uint64_t m_freed = 0;
    std::shared_ptr<SpoolClaim> m_claim;
};

/// A request body as Beast's parser fills it: the first `kMemoryBytes` in
/// memory, the rest in a spool file within the room the body holds in the
/// body spool (`spoolWithin`), so that a client that stops in the middle of a
/// large body holds little of the server's memory while it is waited for. A
/// body whose rest finds no room (or no file) is refused, never held in
/// memory: the parser fails with `no_space_on_device`.
struct HeldBody {
    static constexpr std::size_t kMemoryBytes = 64 * 1024;

    class value_type {
    public:
        std::uint64_t size() const { return m_memory.size() + (m_file ? m_file->size() : 0); }
        void reserve(std::size_t bytes) { m_memory.reserve(bytes); }
        /// The room that the body's rest may take in the body spool.
        void spoolWithin(std::shared_ptr<BodyRoom> room) { m_room = std::move(room); }
        /// False when the bytes find no room.
        bool append(std::string_view bytes);
        /// The whole body as one text; throws when the file cannot be read.
        std::string take();

    private:
        std::string m_memory;
        std::unique_ptr<SpoolFile> m_file;
        std::shared_ptr<BodyRoom> m_room;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : m_body(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
            if (length) {
                m_body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, kMemoryBytes)));
            }
            ec = {};
        }

        template <class Buffers>
        std::size_t put(const Buffers& buffers, boost::beast::error_code& ec) {
            std::size_t bytes = 0;
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                if (!m_body.append({static_cast<const char*>(buffer.data()), buffer.size()})) {
                    ec = boost::system::errc::make_error_code(boost::system::errc::no_space_on_device);
                    return bytes;
                }
                bytes += buffer.size();
            }
            ec = {};
            return bytes;
        }

        void finish(boost::beast::error_code& ec) { ec = {}; }

    private:
        value_type& m_body;
    };
};

/// What a TCP socket's system knows of its peer's receive window.
enum class PeerWindow {
    Open,
    Shut,     // the peer has room for nothing more
    ShutLong, // and has made none since the system first probed it (one
              // retransmission time, 200 ms at least)
    Unknown,  // the system does not tell
};

/// What a TCP socket's system knows of its peer, in one look.
struct PeerState {
    /// The bytes of the data sent that the peer acknowledged so far; 0
    /// where the system does not tell.
    std::uint64_t acked = 0;
    PeerWindow window = PeerWindow::Unknown;
};
PeerState peerState(int socket);

} // namespace veltmark::http
