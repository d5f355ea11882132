#pragma once

// What the printer selector asks of the computer: the print queues of the
// system's scheduler (CUPS), default first, read off the UI thread; and
// whether network printers answer on their port within a second.

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace settings_ui {

struct SystemPrinter {
    QString name;
    /// The queue's device address as the scheduler reports it.
    QString url;
    bool isDefault = false;
};

/// Default printers first, then by name in character-code order.
QList<SystemPrinter> sortPrinters(QList<SystemPrinter> printers);
/// The scheduler's queues, sorted; empty when it cannot be asked.
QCoro::Task<QList<SystemPrinter>> listSystemPrinters();

/// Whether a TCP connection to the printer's address opens within `timeoutMs`.
QCoro::Task<bool> probePrinter(QString address, int timeoutMs = 1000);
/// Probes every address at once; one answer per address, in order.
QCoro::Task<QList<bool>> probePrinters(QStringList addresses, int timeoutMs = 1000);

/// How long the selector's network scan gives each address: a second, or
/// what a test that is not about that limit set (0 gives the second back).
int scanProbeLimitMs();
void setScanProbeLimitForTesting(int timeoutMs);

} // namespace settings_ui
