/*
 * Checks what a client call sent to the stub server. verifyRoute compares the request's method,
 * target and fixed credentials, then where the write identity travels, then the body's keys.
 * topLevelKeys reads those from the raw text, so their order as sent counts; a parsed QJsonObject
 * would sort them. A failed QCOMPARE or QVERIFY returns from verifyRoute at once, so its later
 * checks are skipped while the calling test runs on, marked as failed.
 */
#include "app/tests/support/client_fixture.hpp"

QStringList topLevelKeys(const QByteArray& json) {
    // A small scanner: keys are the strings at depth 1 that a ':' follows.
    QStringList keys;
    // Objects and arrays both add to the depth: {"a":{"b":1},"c":["d"]} yields a and c, since b
    // and d sit at depth 2.
    int depth = 0;
    bool inString = false;
    QByteArray current;
    bool escaped = false;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the string.
            if (escaped) {
                escaped = false;
                current += c;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                int j = i + 1;
                while (j < json.size() && json[j] == ' ') {
                    ++j;
                }
                if (depth == 1 && j < json.size() && json[j] == ':') {
                    keys.append(QString::fromUtf8(current));
                }
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return keys;
}

#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

void verifyRoute(const StubRequest& request, const QByteArray& method, const QByteArray& target,
                 const QString& identity, const QStringList& bodyKeys) {
    static const QRegularExpression requestId(QStringLiteral("^req-[0-9a-f]{32}$"));
    static const QRegularExpression deviceId(QStringLiteral("^device-[0-9a-f]{32}$"));
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, target);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("x-business-id"), QByteArray("biz"));
    if (identity == QLatin1String("headers")) {
        QVERIFY(requestId.match(QString::fromLatin1(request.header("x-request-id"))).hasMatch());
        QVERIFY(deviceId.match(QString::fromLatin1(request.header("x-device-id"))).hasMatch());
    } else {
        // Any identity but "headers", so "body" too, must leave both headers out.
        QVERIFY(!request.hasHeader("x-request-id"));
        QVERIFY(!request.hasHeader("x-device-id"));
    }
    if (identity == QLatin1String("body")) {
        QVERIFY(requestId.match(request.json().value("request_id").toString()).hasMatch());
        QVERIFY(deviceId.match(request.json().value("device_id").toString()).hasMatch());
    }
    // No expected keys means no bytes at all: a body of {} fails here.
    if (bodyKeys.isEmpty()) {
        QVERIFY2(request.body.isEmpty(), request.body.constData());
    } else {
        QCOMPARE(topLevelKeys(request.body), bodyKeys);
    }
}
