/*
 * Starts a real server process on a configuration file written to a temporary directory, keeps the
 * setup so that the server can be started again after a kill, and opens database pools.
 */
#include "tests/resilience/support/resilience.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace veltmark::resilience {

TestServer::TestServer(ServerSetup setup) : m_setup(std::move(setup)) {
    m_configDir = testing::makeTempDir("veltmark-config");
    std::ofstream config(m_configDir + "/config.yaml", std::ios::trunc);
    config << "app:\n  environment: development\n" << m_setup.yaml;
    // Closing flushes the file, so the server started next reads it whole.
    config.close();
    start();
}

TestServer::~TestServer() {
    m_process.reset();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_configDir, ec);
}

void TestServer::start() {
    m_process.reset();
    testing::ServerProcessOptions options;
    options.args = {"-config", m_configDir + "/config.yaml"};
    options.env = m_setup.env;
    // Set after the copy, so these two win over entries of the same name in the setup.
    options.env["DATABASE_URL"] = m_setup.databaseUrl;
    options.env["APP_ENV"] = "development";
    m_process = std::make_unique<testing::ServerProcess>(std::move(options));
}

void TestServer::kill() {
    m_process->kill(SIGKILL);
    m_process->wait(std::chrono::seconds(30));
}

std::shared_ptr<db::Pool> openPool(const std::string& url, int maxConns) {
    db::PoolOptions options;
    options.connectionString = url;
    options.maxConns = maxConns;
    options.minConns = 1;
    return db::Pool::open(std::move(options), std::chrono::seconds(30));
}

} // namespace veltmark::resilience
