#include "lib/core/auth/api/services/service.hpp"

#include "lib/core/auth/api/services/mailer.hpp"
#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/support/log.hpp"
#include "lib/core/support/text.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

namespace veltmark::auth {

namespace {

struct SessionCacheEntry {
    SessionResponse session;
    timefmt::TimePoint cachedAt;
};

// A failed load's error as a value: its message and kinds.
struct LoadFailure {
    std::string message;
    std::vector<const ErrorKind*> kinds;
};

// The failure being handled, as a value.
LoadFailure currentFailure() {
    try {
        throw;
    } catch (const Error& e) {
        return {e.what(), e.kinds()};
    } catch (const std::exception& e) {
        return {e.what(), {}};
    } catch (...) {
        return {"load session: unknown failure", {}};
    }
}

// A load of one session in flight; waiters read its result only after `done`.
struct SessionLoad {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    SessionResponse session;
    // Each waiter throws an error of its own made from this: one exception
    // object rethrown to them all would be read on one worker while another
    // frees it, with nothing between them but the C++ runtime's own count,
    // which ThreadSanitizer cannot see.
    std::optional<LoadFailure> failure;
    // The load failed because the server was busy (its wait for a
    // connection ran out): its waiters are told so too.
    bool busy = false;
};

// Process-wide: every copy of the service shares them. The two locks are
// never held together.
std::shared_mutex gCacheMutex;
std::unordered_map<std::string, SessionCacheEntry> gSessionCache;
// Raised (under gCacheMutex) by every drop: a load that began before a drop
// may have read the state the drop was about, so it is not cached.
std::uint64_t gCacheGeneration = 0;
std::mutex gLoadsMutex;
std::unordered_map<std::string, std::shared_ptr<SessionLoad>> gSessionLoads;

void forgetSession(const std::string& digest) {
    std::unique_lock lock(gCacheMutex);
    gSessionCache.erase(digest);
}

std::optional<SessionResponse> cachedSession(const std::string& digest, timefmt::TimePoint now) {
    std::optional<SessionCacheEntry> entry;
    {
        std::shared_lock lock(gCacheMutex);
        auto it = gSessionCache.find(digest);
        if (it != gSessionCache.end()) {
            entry = it->second;
        }
    }
    if (!entry) {
        return std::nullopt;
    }
    if (now - entry->cachedAt <= Service::kSessionCacheTtl && !(now > entry->session.expiresAt)) {
        return std::move(entry->session);
    }
    forgetSession(digest);
    return std::nullopt;
}

std::uint64_t cacheGeneration() {
    std::shared_lock lock(gCacheMutex);
    return gCacheGeneration;
}

template <typename Pred>
void dropCachedSessionsWhere(Pred matches) {
    std::unique_lock lock(gCacheMutex);
    ++gCacheGeneration;
    std::erase_if(gSessionCache, [&](const auto& entry) { return matches(entry.second.session); });
}

void cacheSession(const std::string& digest, const SessionResponse& session, timefmt::TimePoint now,
                  std::uint64_t loadedInGeneration) {
    std::unique_lock lock(gCacheMutex);
    if (gCacheGeneration != loadedInGeneration) {
        return;
    }
    if (gSessionCache.size() > Service::kSessionCacheLimit) {
        gSessionCache.clear();
    }
    gSessionCache[digest] = SessionCacheEntry{session, now};
}

// Gives the load to wait for, or null when this request leads a new one.
std::shared_ptr<SessionLoad> beginSessionLoad(const std::string& digest, std::shared_ptr<SessionLoad>& leader) {
    std::lock_guard lock(gLoadsMutex);
    auto it = gSessionLoads.find(digest);
    if (it != gSessionLoads.end()) {
        return it->second;
    }
    leader = std::make_shared<SessionLoad>();
    gSessionLoads.emplace(digest, leader);
    return nullptr;
}

SessionResponse waitForSessionLoad(const std::shared_ptr<SessionLoad>& load) {
    std::unique_lock lock(load->mutex);
    // A load that takes this long waits on a busy database: the waiter is
    // told the server is busy, as a wait for a connection would be.
    if (!load->cv.wait_for(lock, Service::kSessionLoadWait, [&] { return load->done; })) {
        db::noteExpiredWait();
        throw Error(kSessionLoadTimeout);
    }
    if (load->failure) {
        if (load->busy) {
            db::noteExpiredWait();
        }
        throw Error(load->failure->message, load->failure->kinds);
    }
    return load->session;
}

void finishSessionLoad(const std::string& digest, const std::shared_ptr<SessionLoad>& load) {
    {
        std::lock_guard lock(gLoadsMutex);
        auto it = gSessionLoads.find(digest);
        if (it != gSessionLoads.end() && it->second == load) {
            gSessionLoads.erase(it);
        }
    }
    {
        std::lock_guard lock(load->mutex);
        load->done = true;
    }
    load->cv.notify_all();
}

// The configured lifetimes, with the built-in ones for values of 0 or less.
std::chrono::minutes codeLifetime(const config::Config& cfg) {
    auto d = cfg.otpDuration();
    return d.count() > 0 ? d : std::chrono::minutes(10);
}

void requireSecret(const config::Config& cfg, std::string_view operation) {
    if (cfg.auth.otpHashSecret.empty()) {
        // The handler logs the failure with its request.
        throw Error(kHashSecretMissing).wrap(operation);
    }
}

} // namespace

std::chrono::hours sessionLifetime(const config::Config& cfg) {
    auto d = cfg.sessionDuration();
    return d.count() > 0 ? d : std::chrono::hours(168);
}

timefmt::TimePoint systemNow() {
    return timefmt::now();
}

std::size_t sessionCacheSize() {
    std::shared_lock lock(gCacheMutex);
    return gSessionCache.size();
}

namespace {

/// Applies `check` to the live cached session of an `Authorization` value;
/// false when there is none. Reads no database.
template <class Check>
bool withCachedSession(std::string_view authorization, Check check) {
    std::string token;
    try {
        token = security::bearerToken(authorization);
    } catch (...) {
        return false; // no bearer token: the handlers say so
    }
    const std::string digest = security::hashSessionToken(token);
    const timefmt::TimePoint now = systemNow();
    std::shared_lock lock(gCacheMutex);
    auto it = gSessionCache.find(digest);
    if (it == gSessionCache.end()) {
        return false;
    }
    const SessionCacheEntry& entry = it->second;
    if (now - entry.cachedAt > Service::kSessionCacheTtl || now > entry.session.expiresAt) {
        return false;
    }
    return check(entry.session);
}

} // namespace

bool cachedSessionBelongsTo(std::string_view authorization, std::string_view businessId) {
    return withCachedSession(authorization, [&](const SessionResponse& session) {
        return std::any_of(session.businesses.begin(), session.businesses.end(),
                           [&](const Business& b) { return b.id == businessId; });
    });
}

bool cachedSessionKnown(std::string_view authorization) {
    return withCachedSession(authorization, [](const SessionResponse&) { return true; });
}

std::string cachedSessionLine(std::string_view authorization, std::string_view businessId) {
    std::string line;
    withCachedSession(authorization, [&](const SessionResponse& session) {
        const bool belongs = !businessId.empty() && std::any_of(session.businesses.begin(), session.businesses.end(),
                                                                [&](const Business& b) { return b.id == businessId; });
        line = belongs ? std::string(businessId) : "user:" + session.user.id;
        return true;
    });
    return line;
}

void dropCachedSessionsOfUsers(const std::vector<std::string>& userIds) {
    dropCachedSessionsWhere([&](const SessionResponse& session) {
        return std::find(userIds.begin(), userIds.end(), session.user.id) != userIds.end();
    });
}

void dropCachedSessionsOfBusiness(std::string_view businessId) {
    dropCachedSessionsWhere([&](const SessionResponse& session) {
        return std::any_of(session.businesses.begin(), session.businesses.end(),
                           [&](const Business& b) { return b.id == businessId; });
    });
}

Service::Service(config::Config cfg, std::shared_ptr<db::Pool> pool, ClockFn clock)
    : m_cfg(std::move(cfg)), m_repo(std::move(pool)), m_now(std::move(clock)),
      m_background(BackgroundTasks::shared()) {}

SessionResponse Service::authenticate(std::string_view authorization) {
    std::string token = security::bearerToken(authorization);
    std::string digest = security::hashSessionToken(token);

    if (auto cached = cachedSession(digest, m_now())) {
        return std::move(*cached);
    }

    std::shared_ptr<SessionLoad> leader;
    if (auto running = beginSessionLoad(digest, leader)) {
        return waitForSessionLoad(running);
    }

    const std::uint64_t expiredBefore = db::expiredConnectionWaits();
    try {
        const std::uint64_t generation = cacheGeneration();
        SessionResponse session = m_repo.sessionContext(digest);
        cacheSession(digest, session, m_now(), generation);
        leader->session = session;
        finishSessionLoad(digest, leader);
        return session;
    } catch (...) {
        leader->failure = currentFailure();
        leader->busy = db::expiredConnectionWaits() != expiredBefore;
        finishSessionLoad(digest, leader);
        throw;
    }
}

Business Service::authorizeBusiness(std::string_view userId, std::string_view businessId) {
    std::string id = text::trimmed(businessId);
    if (id.empty()) {
        throw Error(kMissingBusinessId);
    }
    return m_repo.businessForUser(userId, id);
}

bool Service::hasPermission(std::string_view userId, std::string_view businessId, std::string_view module,
                            std::string_view action) {
    std::string m = text::toLower(text::trim(module));
    std::string a = text::toLower(text::trim(action));
    if (m.empty() || a.empty()) {
        throw Error(kForbidden);
    }
    return m_repo.hasPermission(userId, businessId, m, a);
}

void Service::logout(std::string_view authorization) {
    std::string token = security::bearerToken(authorization);
    std::string digest = security::hashSessionToken(token);
    forgetSession(digest);
    m_repo.revokeSession(digest);
}

OTPRequestResponse Service::requestOTP(const OTPRequest& request) {
    const auto lifetime = codeLifetime(m_cfg);
    if (!text::trim(request.honeypot).empty()) {
        return OTPRequestResponse{m_now() + lifetime, {}};
    }

    std::string email = security::normalizeEmail(request.email);
    std::string mode = security::normalizeMode(request.mode);
    if (mode == "signup" && security::isDisposableEmail(email)) {
        throw Error(kDisposableEmail);
    }
    if (!security::otpRateTracker().allow(request.clientIp, email, m_now())) {
        throw Error(kRateLimited);
    }
    if (mode.empty()) {
        throw Error(kInvalidAuthInput, "mode must be login or signup");
    }

    std::string fullName = text::trimmed(request.fullName);
    if (fullName.empty()) {
        fullName = text::trimmed(request.name);
    }
    std::string businessName = text::trimmed(request.businessName);

    if (mode == "signup") {
        if (fullName.empty()) {
            throw Error(kInvalidAuthInput, "full name is required");
        }
        if (businessName.empty()) {
            throw Error(kInvalidAuthInput, "business name is required");
        }
        if (m_repo.userOwnsBusinessNamed(email, businessName)) {
            throw Error(kUserAlreadyExists);
        }
    } else if (!m_repo.userExists(email)) {
        throw Error(kUserNotFound);
    }

    // Codes are never hashed with an empty key.
    requireSecret(m_cfg, "request otp");

    std::string code;
    try {
        code = security::generateOTP();
    } catch (...) {
        rethrowWrapped("generate otp");
    }
    const timefmt::TimePoint expiresAt = m_now() + lifetime;

    OTPChallenge challenge;
    challenge.email = email;
    challenge.mode = mode;
    challenge.codeHash = security::hashOTP(m_cfg.auth.otpHashSecret, email, code);
    challenge.fullName = fullName;
    challenge.businessName = businessName;
    challenge.expiresAt = expiresAt;
    const std::string challengeId = m_repo.createOTPChallenge(challenge);

    const bool sendsMail = mailer::emailConfigured(m_cfg);
    if (sendsMail) {
        // Nobody waits for the e-mail; a failed delivery leaves no trace. A
        // code asked for while the e-mail queue is full is refused as busy; one
        // still being sent when the service stops is not sent.
        bool queued = m_background->sendMail([cfg = m_cfg, email, code, expiresAt](const std::atomic<bool>& stop) {
            try {
                mailer::sendOTPEmail(cfg, email, code, expiresAt, &stop);
            } catch (...) {
            }
        });
        if (!queued) {
            // Not a code that silently never comes: the caller is told the
            // server is busy and asks again. The unsent code goes, so that
            // a code mailed before stays the one that signs in.
            m_repo.deleteOTPChallenge(challengeId);
            log::info("[Auth] too many sign-in e-mails are waiting; the code for {} was not sent", email);
            throw Error(kMailQueueFull);
        }
    }

    OTPRequestResponse response{expiresAt, {}};
    if (!sendsMail && !m_cfg.app.isProduction() && m_cfg.server.loopbackOnly) {
        response.debugOtp = code;
        // Outside production with no e-mail the log stands in for the mailbox,
        // so that a local sign-in can be finished from the terminal. Only a
        // server that nobody else can reach may do so: one listening on other
        // interfaces would hand any caller the code of any account.
        log::info("[Auth] e-mail is not configured; sign-in code for {} is {}", email, code);
    } else if (!sendsMail) {
        log::info("[Auth] e-mail is not configured; the code for {} was not sent", email);
    }
    return response;
}

AuthResponse Service::verifyOTP(std::string_view rawEmail, std::string_view rawCode) {
    std::string email = security::normalizeEmail(rawEmail);
    std::string code = text::trimmed(rawCode);
    if (!security::isOtpCode(code)) {
        throw Error(kInvalidOtp);
    }

    OTPChallenge challenge;
    try {
        challenge = m_repo.findLatestPendingOTP(email);
    } catch (const Error& e) {
        if (e.is(kOtpChallengeNotFound)) {
            throw Error(kInvalidOtp);
        }
        throw;
    }
    if (challenge.attemptCount >= 5) {
        throw Error(kTooManyOtpAttempts);
    }
    const timefmt::TimePoint now = m_now();
    if (now > challenge.expiresAt) {
        throw Error(kOtpExpired);
    }

    requireSecret(m_cfg, "verify otp");
    if (!security::constantTimeEquals(security::hashOTP(m_cfg.auth.otpHashSecret, email, code), challenge.codeHash)) {
        m_repo.incrementOTPAttempts(challenge.id);
        throw Error(kInvalidOtp);
    }

    auto token = security::generateSessionToken();
    const timefmt::TimePoint expiresAt = now + sessionLifetime(m_cfg);
    SignedIn signedIn = m_repo.completeVerifiedOTP(token.digest, expiresAt, challenge);
    return AuthResponse{token.token, "Bearer", expiresAt, std::move(signedIn.user), std::move(signedIn.businesses)};
}

} // namespace veltmark::auth
