#pragma once

// The three ways a receipt reaches its printer. Each call opens, sends and
// closes; failures meant for the user are `ThermalPrinterException`s.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace printer_transport {

/// The host and port of a "tcp://" or "net://" address.
struct NetworkTarget {
    QString host;
    /// As written, or 9100 when missing or not a number.
    qint64 port = 9100;
};
NetworkTarget parseNetworkAddress(const QString& address);

/// Raw bytes over TCP: connect, write everything, close.
QCoro::Task<void> writeNetwork(QByteArray bytes, QString address);
/// A raw job on the spooler's queue `printerName`; a started job that fails
/// is cancelled.
void writeRaw(const QByteArray& bytes, const QString& jobName, const QString& printerName);
/// The spooler job on the paired printer; any failure gives one message.
void writeBluetooth(const QByteArray& bytes, const QString& printerName, const QString& jobName,
                    const QString& address);

} // namespace printer_transport
