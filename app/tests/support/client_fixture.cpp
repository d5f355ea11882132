#include "app/tests/support/client_fixture.hpp"

QStringList topLevelKeys(const QByteArray& json) {
    // A small scanner: keys are the strings at depth 1 that a ':' follows.
    QStringList keys;
    int depth = 0;
    bool inString = false;
    QByteArray current;
    bool escaped = false;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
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
