#pragma once

// A private home whose active_port names a scripted stub server, so every
// client call of the test reaches the stub.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/tests/support/stub_server.hpp"
#include "app/tests/support/test_home.hpp"

#include <QByteArray>
#include <QJsonDocument>
#include <QStringList>

struct ClientFixture {
    TestHome home;
    StubServer stub;

    ClientFixture() {
        BackendProcessManager::resetForTesting();
        home.writeActivePort(stub.port());
    }
};

/// The keys of a JSON object's text at its top level, in order.
QStringList topLevelKeys(const QByteArray& json);

/// Checks one request against the route a call must take: method, target
/// (path and query), where the write identity travels ("body", "headers" or
/// "none") and the body's keys in order (none expected when empty).
void verifyRoute(const StubRequest& request, const QByteArray& method, const QByteArray& target,
                 const QString& identity, const QStringList& bodyKeys);
