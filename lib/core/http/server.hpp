#pragma once

#include "lib/core/http/router.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace veltmark::http {

class BusinessLedger;

struct ServerOptions {
    /// Threads that accept, read and write, each with an event loop of its
    /// own. The handlers of routes marked non-blocking run on them, and so
    /// does a write's handler chain while its connection is alone on a loop
    /// other than the first.
    std::size_t ioThreads = 2;
    /// Threads that run the other handler chains, which block on the
    /// database: keep it well above the database pool's size.
    std::size_t workerThreads = 64;
    std::size_t maxHeaderBytes = 64 * 1024;
    /// The most any request body may hold; below it each route's own limit
    /// (`BodyLimits`) applies.
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    /// A client that sends nothing more of a request's body for this long
    /// is cut off.
    std::chrono::milliseconds clientIdleLimit = std::chrono::seconds(30);
    /// A client whose system acknowledges nothing more of an answer for this
    /// long is cut off. A reading client's system tells of its reads only
    /// once they have freed a good part of its receive buffer: with Linux's
    /// default of 128 KB, a reader of 1 KB/s shows progress only every two
    /// minutes or so, and the limit lies beyond that.
    std::chrono::milliseconds answerIdleLimit = std::chrono::seconds(180);
    /// The least rate, in bytes a second, at which a request's header and
    /// body must arrive and an answer be taken, once `rateGrace` has passed
    /// since the transfer began: each following window of `rateGrace` must
    /// carry at least this much, else the connection is cut (a body with
    /// 408). 0: no least rate.
    std::size_t minRateBytes = 512;
    /// The grace before the least rate applies, and the window over which it
    /// is measured. A reading client's system tells of its reads in steps (up
    /// to its receive buffer), so an answer's window is as long as a reader
    /// at the least rate needs to show the biggest step seen, up to the
    /// answer's idle limit. A transfer that has made no progress for a
    /// quarter of the grace counts as stalled, and is among the first to give
    /// way to a new connection past the bounds on connections.
    std::chrono::milliseconds rateGrace = std::chrono::seconds(10);
    /// A request's header or body that has been arriving for this long below
    /// the least rate may give way to a new connection past the bounds on
    /// connections, when none has stalled: a client's first flight of bytes
    /// comes well within it. (Not a setting: tests drive it.)
    std::chrono::milliseconds arrivalJudgedAfter = std::chrono::milliseconds(200);
    /// After the last answer of a connection that closes, what the client
    /// still sends is read and dropped this long, so that it sees the answer
    /// rather than a reset. (Not a setting: tests drive it.)
    std::chrono::milliseconds lingerTime = std::chrono::seconds(2);
    /// A request refused before its body was read (its credentials, a full
    /// body spool, a body too long) has the rest of its body read and
    /// dropped, up to its declared length within its route's limit and at the
    /// least rate, so that a client that reads its answer only once it has
    /// sent the body sees it: for at most this long in all, and while no
    /// more than `refusedBodySilence` passes without a byte. Such a
    /// connection is the first to give way past the bounds on connections.
    /// (Not settings: tests drive them.)
    std::chrono::milliseconds refusedBodyTime = std::chrono::seconds(30);
    std::chrono::milliseconds refusedBodySilence = std::chrono::seconds(5);
    /// A connection's next request header must have come whole within this
    /// long of the connection's start or of the end of its last answer;
    /// else the connection is closed. Bytes that trickle in do not extend it.
    std::chrono::milliseconds headerLimit = std::chrono::seconds(30);
    /// The system's send buffer of each connection; 0: the system's own,
    /// which grows as it needs. (Not a setting: tests shrink it, so that a
    /// small answer waits for its client.)
    std::size_t sendBufferBytes = 0;
    /// The most connections held at once; 0: chosen from the process's limit
    /// of open files, with room kept for the database and spool files. A
    /// connection past it takes the place of one dropping a refused body,
    /// else of the one that has made the least progress: of those waiting for a request whose first byte has not come
    /// and those whose transfer (a header or body arriving, an answer being
    /// taken) has stalled; else one whose request arrives below the least
    /// rate or whose answer's client has long had no room for more; else the
    /// one waiting for a request longest. When there is none, it is closed at
    /// once.
    std::size_t maxConnections = 0;
    /// The most connections one peer address may hold at once; past it, its
    /// own connection that has made the least progress gives way as above, or
    /// the new one is closed. 0: no bound of its own.
    std::size_t connectionsPerAddress = 1024;
    /// The most that request bodies may hold in temporary files, all
    /// together (the first part of each is in memory), each taking room as
    /// its bytes come. A sender (its business, else its peer address) takes
    /// more than a sixteenth of it only while no other holds any and a
    /// sixteenth stays free, and what it holds past its sixteenth is lent:
    /// when another sender within its sixteenth finds no room, the lender's
    /// body that has grown longest ago (the one that trickles) is answered
    /// 503 and its room comes back, and the other's body waits for it, up to
    /// `bodyRoomWait`. A body that finds no room and none coming (for its
    /// first step, before it is read) is answered 503, and so is a body of a
    /// sender past its sixteenth that outgrows its room while another holds
    /// some.
    std::uint64_t bodySpoolBytes = 2ull << 30;
    /// How long a body may wait for room lent to another sender to come
    /// back.
    std::chrono::milliseconds bodyRoomWait = std::chrono::seconds(10);
    /// The most that the answers waiting for their clients may hold in
    /// temporary files, all together: the bytes spooled and not yet taken,
    /// what whole answers reserved for what they may still spool, and, for
    /// an owner with a streamed answer still being written, its whole share.
    std::uint64_t spoolBytes = 8ull << 30;
    /// The most of it that one business (or, for answers of no business, one
    /// peer address) may hold. An answer larger than may wait in memory, or a
    /// streamed one, is answered 503 before its header when its owner's share
    /// or the whole spool has no room for it, and a streamed one also when
    /// the room runs out before its end: a 200 is never cut for room. What an
    /// owner holds past its share is lent: an owner within its share that
    /// finds no room takes it back from others' answers past their shares
    /// whose clients have stalled with no room for more, which are cut.
    std::uint64_t spoolShareBytes = 512ull << 20;
    /// How long a list (a GET whose route has an admission of its own) of a
    /// business within its share waits, before its turn and holding nothing,
    /// for spool room lent to others that is still being read or written
    /// (what others hold past their shares unread is cut at once to make
    /// room).
    std::chrono::milliseconds spoolWait = std::chrono::seconds(10);
    /// What a list (as `spoolWait` says) must hold before its turn, beside
    /// its room: `take` gives it when the list needs it and it is free (or
    /// null when the list needs none); `wait` is true when the list needs it
    /// and none is free: then `onFree` (held weakly) is called once, on no
    /// lock, when one may be. The list waits for it as for room, up to
    /// `spoolWait`, holding nothing but its connection; past that it takes
    /// its turn without it. None: lists hold nothing before their turn.
    struct ListHold {
        bool wait = false;
        std::shared_ptr<AdmissionTicket> take;
    };
    std::function<ListHold(const Request&, const std::shared_ptr<std::function<void()>>& onFree)> listHold;
    /// The accounts the spools count each sender's holdings in, beside
    /// whatever else counts in them (the turns); a ledger of the server's own
    /// when none is given.
    std::shared_ptr<BusinessLedger> ledger = nullptr;
};

/// What the answers waiting for their clients hold of the spool at a moment.
struct SpoolUse {
    std::uint64_t spooled = 0;   ///< bytes in temporary files, not yet taken
    std::uint64_t reserved = 0;  ///< reserved by whole answers, not yet spooled
    std::uint64_t committed = 0; ///< counted against `spoolBytes`
    std::size_t owners = 0;      ///< owners with an answer holding a part
    std::size_t writing = 0;     ///< streamed answers still being written
    std::size_t paused = 0;      ///< answers sent as they are written whose writers are paused
};

/// HTTP/1.1 in clear text with keep-alive, over Boost.Beast.
class Server {
public:
    Server(const Router& router, ServerOptions options = {});
    ~Server();

    /// Binds and listens; gives the error instead of throwing. Port 0 lets
    /// the system choose.
    std::error_code listen(const std::string& address, unsigned short port);
    /// The port actually bound.
    unsigned short port() const;
    SpoolUse spoolUse() const;
    /// The bytes that request bodies hold in the body spool now.
    std::uint64_t bodySpoolHeld() const;
    /// Serves until stop() or a failure of the listening socket; gives that
    /// failure (none after stop()).
    std::error_code run();
    /// Starts serving on background threads and returns at once.
    void start();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace veltmark::http
