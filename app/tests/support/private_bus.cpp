/*
 * Starts the program again under dbus-run-session, which gives it a session bus of its own; the
 * environment variable marks that second run, where the function returns false and the caller goes
 * on.
 */
#include "app/tests/support/private_bus.hpp"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

#include <vector>

bool rerunOnPrivateBus(int argc, char* argv[], int* exitCode) {
    if (qEnvironmentVariable("VELTMARK_PRIVATE_BUS") == QLatin1String("1")) {
        return false;
    }
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty()) {
        qWarning("dbus-run-session is missing: skipped");
        *exitCode = 0;
        return true;
    }
    qputenv("VELTMARK_PRIVATE_BUS", "1");
    const QByteArray path = runner.toLocal8Bit();
    std::vector<char*> args{const_cast<char*>(path.constData()), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    // execv needs the null at the end, and it returns just when it fails, so what follows it is
    // the failure path.
    args.push_back(nullptr);
    ::execv(path.constData(), args.data());
    *exitCode = 1;
    return true;
}
