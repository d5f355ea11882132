#pragma once

// A private home whose active_port names a scripted stub server, so every
// client call of the test reaches the stub, and waits for its answer as long
// as a test waits for an event (a test of the limits sets its own).

#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/tests/support/event_wait.hpp"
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
        api::setTimeLimitsForTesting(kEventWait, kEventWait);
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
