/*
 * Asks CUPS for the print queues on a worker thread and tests network printers by opening a TCP
 * connection and dropping it again. Both are coroutines, so the calling thread's event loop keeps
 * running while they wait. The batch probe is built on the single one and shares its time limit.
 */
#include "app/settings/ui/printer_discovery.hpp"

#include "app/shared/utils/printer_transports.hpp"

#include <QTcpSocket>
#include <QThread>

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroThread>

#include <cups/cups.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace settings_ui {

// With queues "b", "a" and a default "z", the result is "z", "a", "b". Upper case sorts before
// lower case, and full ties keep their incoming order.
QList<SystemPrinter> sortPrinters(QList<SystemPrinter> printers) {
    std::stable_sort(printers.begin(), printers.end(), [](const SystemPrinter& a, const SystemPrinter& b) {
        if (a.isDefault != b.isDefault) {
            return a.isDefault;
        }
        return a.name.compare(b.name) < 0;
    });
    return printers;
}

QCoro::Task<QList<SystemPrinter>> listSystemPrinters() {
    // Shared by the worker and the coroutine. No lock is needed, because the coroutine reads the
    // list only after the thread has finished.
    auto found = std::make_shared<QList<SystemPrinter>>();
    // libcups blocks while it asks the scheduler.
    std::unique_ptr<QThread> worker(QThread::create([found] {
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        for (int i = 0; i < count; ++i) {
            const cups_dest_t& dest = dests[i];
            // An instance is a saved set of options for a queue, so skipping it leaves one entry
            // per queue.
            if (dest.instance != nullptr) {
                continue;
            }
            const char* uri = cupsGetOption("device-uri", dest.num_options, dest.options);
            if (uri == nullptr) {
                uri = cupsGetOption("printer-uri-supported", dest.num_options, dest.options);
            }
            found->append({QString::fromUtf8(dest.name), uri != nullptr ? QString::fromUtf8(uri) : QString::fromUtf8(dest.name),
                           dest.is_default != 0});
        }
        cupsFreeDests(count, dests);
    }));
    worker->start();
    co_await qCoro(worker.get()).waitForFinished();
    co_return sortPrinters(*found);
}

QCoro::Task<bool> probePrinter(QString address, int timeoutMs) {
    const printer_transport::NetworkTarget target = printer_transport::parseNetworkAddress(address);
    // Checked before the cast to quint16, where 65536 would wrap to 0.
    if (target.host.isEmpty() || target.port <= 0 || target.port > 65535) {
        co_return false;
    }
    QTcpSocket socket;
    const bool connected =
        co_await qCoro(socket).connectToHost(target.host, static_cast<quint16>(target.port), QIODevice::ReadWrite,
                                             QAbstractSocket::AnyIPProtocol, std::chrono::milliseconds(timeoutMs));
    socket.abort();
    co_return connected;
}

namespace {

int g_scanProbeLimitForTesting = 0;

} // namespace

int scanProbeLimitMs() {
    return g_scanProbeLimitForTesting > 0 ? g_scanProbeLimitForTesting : 1000;
}

void setScanProbeLimitForTesting(int timeoutMs) {
    g_scanProbeLimitForTesting = timeoutMs;
}

QCoro::Task<QList<bool>> probePrinters(QStringList addresses, int timeoutMs) {
    std::vector<QCoro::Task<bool>> probes;
    for (const QString& address : addresses) {
        // A QCoro task starts running when it is created, so all probes overlap: three silent
        // addresses at 1000 ms take about one second, not three.
        probes.push_back(probePrinter(address, timeoutMs));
    }
    QList<bool> answers;
    // Awaiting in list order keeps answer i with address i, whichever probe ends first.
    for (QCoro::Task<bool>& probe : probes) {
        answers.append(co_await std::move(probe));
    }
    co_return answers;
}

} // namespace settings_ui
