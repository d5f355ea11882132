/*
 * Serves one module's routes from a real server in the test process and sends requests to it as
 * signed-in callers. ModuleServer sets up the database, mounts the routes and then listens; each
 * Caller adds its own user to that database and keeps the ids and token from which it builds the
 * headers of its requests. The verb methods all end in send(), and StderrCapture stands apart, for
 * tests that look at log output.
 */
#include "lib/core/auth/api/testing/module_harness.hpp"

#include "lib/core/auth/api/test_fixtures.hpp"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace veltmark::moduletest {

namespace {

std::string uniqueEmail() {
    static std::atomic<int> counter{0};
    return "test-user-" + std::to_string(++counter) + "-" + std::to_string(::getpid()) + "@example.com";
}

} // namespace

ModuleServer::ModuleServer(MountFn mount) : m_pool(m_database.pool()) {
    // Mounting comes before listening, so no request can meet a half-filled router. The module
    // gets a default-built config, without load() or validate().
    mount(m_router, m_cfg, m_pool);
    m_server = std::make_unique<http::Server>(m_router, http::ServerOptions{});
    if (auto error = m_server->listen("127.0.0.1", 0)) {
        throw std::runtime_error("listen: " + error.message());
    }
    m_server->start();
}

ModuleServer::~ModuleServer() {
    // Handlers may still use the router and the pool, so the server stops before any member is
    // destroyed.
    m_server->stop();
}

std::string ModuleServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_server->port()) + path;
}

Caller::Caller(ModuleServer& server) : m_server(&server) {
    auto owner = authtest::createOwner(server.pool(), uniqueEmail(), "Test Shop");
    m_businessId = owner.businessId;
    m_userId = owner.user.id;
    m_token = owner.token;
}

// The business must already exist; only a user, a membership and a session are added. Callers with
// different roles in one shop come from passing another caller's businessId().
Caller::Caller(ModuleServer& server, const std::string& businessId, const std::string& role,
               const std::vector<std::string>& permissions)
    : m_server(&server), m_businessId(businessId) {
    auth::User user = authtest::createUser(server.pool(), uniqueEmail());
    authtest::addMember(server.pool(), user.id, businessId, role, permissions);
    m_userId = user.id;
    m_token = authtest::createSession(server.pool(), user.id);
}

Headers Caller::headers() const {
    return {{"Authorization", "Bearer " + m_token}, {"X-Business-ID", m_businessId}};
}

HttpResponse Caller::send(const std::string& method, const std::string& path, const std::string& body,
                          Headers extra) const {
    Headers all = headers();
    if (!body.empty()) {
        all["Content-Type"] = "application/json";
    }
    // Extra headers go in last and replace defaults of the same name: a test can pass its own
    // "Authorization" or an empty "X-Business-ID". The default content type is set only when there
    // is a body.
    for (auto& [name, value] : extra) {
        all[name] = value;
    }
    return testing::request(method, m_server->url(path), body, all);
}

HttpResponse Caller::get(const std::string& path, Headers extra) const {
    return send("GET", path, {}, std::move(extra));
}

HttpResponse Caller::post(const std::string& path, const json::Value& body, Headers extra) const {
    return send("POST", path, json::stringify(body), std::move(extra));
}

HttpResponse Caller::put(const std::string& path, const json::Value& body, Headers extra) const {
    return send("PUT", path, json::stringify(body), std::move(extra));
}

HttpResponse Caller::patch(const std::string& path, const json::Value& body, Headers extra) const {
    return send("PATCH", path, json::stringify(body), std::move(extra));
}

HttpResponse Caller::del(const std::string& path, Headers extra) const {
    return send("DELETE", path, {}, std::move(extra));
}

std::string Caller::apiKey(const std::string& keyType) const {
    return authtest::createAPIKey(m_server->pool(), m_businessId, keyType);
}

// ADD_FAILURE marks the test as failed but lets it go on, so the caller gets an empty object
// instead of an exception.
json::Object errorOf(const HttpResponse& response) {
    try {
        return response.json().at("error").as_object();
    } catch (const std::exception&) {
        ADD_FAILURE() << "not an error envelope: " << response.status << " " << response.body;
        return {};
    }
}

StderrCapture::StderrCapture() {
    // mkstemp replaces the six X characters in place, so this must be a writable array, and the
    // path is copied only after the call.
    char path[] = "/tmp/veltmark-stderr-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    m_path = path;
    // Text buffered so far belongs to the old target and must leave before descriptor 2 is
    // switched. Working on the descriptor also catches output that does not go through the stdio
    // stream.
    std::fflush(stderr);
    m_saved = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture() {
    finish();
}

// Only the first call returns text; later ones, including the destructor's, return an empty string
// and leave descriptor 2 alone. The flush comes before the switch back, so that the last buffered
// text still lands in the file.
std::string StderrCapture::finish() {
    if (m_done) {
        return {};
    }
    m_done = true;
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    std::ifstream in(m_path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(m_path.c_str());
    return text.str();
}

} // namespace veltmark::moduletest
