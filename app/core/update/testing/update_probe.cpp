// Plays the desktop app in the hand-over test. Installed as `Veltmark` beside
// a copy of the updater:
//   Veltmark --hand-over ADDRESS   downloads, checks and hands over as the app
//                                  does (ends with 0 on the hand-over, 3 when
//                                  the update failed, 4 when it returned)
//   Veltmark                       what the updater starts again: appends one
//                                  line to launches.txt beside itself
#include "app/core/update/update_service.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

/// The failure is caught inside the coroutine: a throwing task would leave
/// QCoro::waitFor's loop running.
QCoro::Task<int> handOver(QString address) {
    const UpdateService updates = UpdateService::fromSettings();
    try {
        std::function<void(double)> noProgress;
        co_await updates.downloadAndApplyUpdate(address, std::move(noProgress));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "update failed: %s\n", error.what());
        co_return 3;
    }
    co_return 4;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 1) {
        QFile launches(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("launches.txt")));
        launches.open(QIODevice::Append);
        launches.write("started cwd=" + QDir::currentPath().toUtf8() + "\n");
        return 0;
    }
    if (args.size() != 3 || args[1] != QLatin1String("--hand-over")) {
        return 64;
    }
    return QCoro::waitFor(handOver(args[2]));
}
