/*
 * Delivers finished receipt bytes over a TCP socket or through a CUPS queue. writeNetwork parses
 * and checks the address, starts one NetworkDelivery and suspends until that object reports its
 * end, so the event loop must be running. writeRaw instead blocks its caller while it creates a
 * job, sends one document and finishes it, cancelling the job if a later step fails.
 * writeBluetooth is writeRaw with its failures replaced by a single message.
 */
#include "app/shared/utils/printer_transports.hpp"

#include "app/shared/utils/thermal_receipt_printer.hpp"

#include <QPointer>
#include <QTcpSocket>

#include <QCoro/QCoroSignal>

#include <cups/cups.h>

#include <memory>

namespace printer_transport {

namespace {

const QString kDefaultFailure = QStringLiteral("The connection closed before the receipt was sent.");

/// One TCP delivery: `finished` is emitted once, after a clean close or the
/// first failure.
class NetworkDelivery : public QObject {
    Q_OBJECT
public:
    explicit NetworkDelivery(QByteArray bytes) : m_bytes(std::move(bytes)) {
        connect(&m_socket, &QTcpSocket::connected, this, [this] {
            // An empty stream would give no bytesWritten signal, so the connection is closed here.
            // m_written is set before closing because the disconnected handler reads it to tell
            // success from failure.
            if (m_bytes.isEmpty()) {
                m_written = true;
                m_socket.disconnectFromHost();
                return;
            }
            m_socket.write(m_bytes);
        });
        connect(&m_socket, &QTcpSocket::bytesWritten, this, [this] {
            // The signal can come several times for one stream: after 3000 of 5000 bytes, 2000 are
            // still queued and nothing happens yet. Only an empty queue starts the close.
            if (!m_written && m_socket.bytesToWrite() == 0) {
                m_written = true;
                m_socket.disconnectFromHost();
            }
        });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
            finish(m_written ? QString() : kDefaultFailure);
        });
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // The peer closing after everything was handed over is a clean end.
            if (m_written && error == QAbstractSocket::RemoteHostClosedError) {
                finish({});
                return;
            }
            finish(m_socket.errorString().isEmpty() ? kDefaultFailure : m_socket.errorString());
        });
    }

    void start(const QString& host, quint16 port) { m_socket.connectToHost(host, port); }
    bool done() const { return m_done; }
    const QString& failure() const { return m_failure; }

signals:
    void finished();

private:
    void finish(const QString& failure) {
        if (m_done) {
            return;
        }
        // Set before abort, which can emit disconnected and enter finish again; that second call
        // then returns at once and cannot replace the first result.
        m_done = true;
        m_failure = failure;
        m_socket.abort();
        emit finished();
    }

    QByteArray m_bytes;
    QTcpSocket m_socket;
    bool m_written = false;
    bool m_done = false;
    QString m_failure;
};

/// An IPP connection to the spooler, closed when it goes out of scope.
struct CupsConnection {
    // Blocking mode with a 30-second connection timeout; the pointer is null when the scheduler
    // cannot be reached.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    ~CupsConnection() {
        if (http != nullptr) {
            httpClose(http);
        }
    }
};

// Uses its own connection, since the failed request may have left the first one in the middle of
// an exchange. If this one cannot open, the cancel is skipped and the caller still throws its own
// error.
void cancelJob(const char* printer, int job) {
    CupsConnection other;
    if (other.http != nullptr) {
        cupsCancelJob2(other.http, printer, job, 0);
    }
}

} // namespace

NetworkTarget parseNetworkAddress(const QString& address) {
    QString rest = address;
    // Prefixes are matched case-sensitively and at most one is removed.
    for (const QString& prefix : {QStringLiteral("tcp://"), QStringLiteral("net://")}) {
        if (rest.startsWith(prefix)) {
            rest = rest.mid(prefix.size());
            break;
        }
    }
    const QStringList parts = rest.split(QLatin1Char(':'));
    NetworkTarget target;
    target.host = parts.value(0).trimmed();
    if (parts.size() > 1) {
        bool ok = false;
        // Read as a 64-bit number so that 70000 stays 70000 for writeNetwork to reject and name in
        // its message. Text that is no number leaves the default 9100.
        const qint64 port = parts[1].trimmed().toLongLong(&ok);
        if (ok) {
            target.port = port;
        }
    }
    return target;
}

QCoro::Task<void> writeNetwork(QByteArray bytes, QString address) {
    const NetworkTarget target = parseNetworkAddress(address);
    if (target.host.isEmpty()) {
        throw ThermalPrinterException(QStringLiteral("Invalid network printer IP address."));
    }
    const auto failed = [&](const QString& text) {
        return ThermalPrinterException(QStringLiteral("Could not connect to network thermal printer at ") +
                                       target.host + QLatin1Char(':') + QString::number(target.port) +
                                       QStringLiteral(" (") + text + QStringLiteral(")."));
    };
    // Must come before the cast to quint16 below, which would turn 70000 into 4464 and connect to
    // the wrong port.
    if (target.port < 1 || target.port > 65535) {
        throw failed(QStringLiteral("The port is outside 1 to 65535"));
    }
    auto delivery = std::make_unique<NetworkDelivery>(std::move(bytes));
    delivery->start(target.host, static_cast<quint16>(target.port));
    // Waiting is only right while the delivery is still open: had it ended inside start, its one
    // signal would be gone and the await would not return.
    if (!delivery->done()) {
        co_await qCoro(delivery.get(), &NetworkDelivery::finished);
    }
    if (!delivery->failure().isEmpty()) {
        throw failed(delivery->failure());
    }
}

void writeRaw(const QByteArray& bytes, const QString& jobName, const QString& printerName) {
    const QByteArray name = printerName.toUtf8();
    const QByteArray title = jobName.toUtf8();
    CupsConnection connection;
    // No connection or an empty name counts as an unknown printer, without a lookup.
    cups_dest_t* dest = connection.http == nullptr || name.isEmpty()
                            ? nullptr
                            : cupsGetNamedDest(connection.http, name.constData(), nullptr);
    if (dest == nullptr) {
        throw ThermalPrinterException(QStringLiteral("Could not open printer ") + printerName + QLatin1Char('.'));
    }
    // The lookup only proves that the queue exists; later calls use its name, so the entry is
    // freed at once.
    cupsFreeDests(1, dest);
    const int job = cupsCreateJob(connection.http, name.constData(), title.constData(), 0, nullptr);
    if (job == 0) {
        throw ThermalPrinterException(QStringLiteral("Could not start ESC/POS receipt job."));
    }
    // The raw format keeps the spooler from converting the printer commands. The final 1 marks
    // this as the job's last document.
    if (cupsStartDocument(connection.http, name.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        cancelJob(name.constData(), job);
        throw ThermalPrinterException(QStringLiteral("Could not start receipt page."));
    }
    const bool written =
        cupsWriteRequestData(connection.http, bytes.constData(), static_cast<size_t>(bytes.size())) ==
        HTTP_STATUS_CONTINUE;
    // Runs even after a failed write, to end the request; either failure then cancels the job.
    const bool finished = cupsFinishDocument(connection.http, name.constData()) == IPP_STATUS_OK;
    if (!written || !finished) {
        cancelJob(name.constData(), job);
        throw ThermalPrinterException(QStringLiteral("Could not write receipt to printer."));
    }
}

void writeBluetooth(const QByteArray& bytes, const QString& printerName, const QString& jobName,
                    const QString& address) {
    // The address serves as the queue name only when no printer name is given.
    const QString spoolerName = printerName.isEmpty() ? address : printerName;
    try {
        writeRaw(bytes, jobName, spoolerName);
    } catch (...) {
        throw ThermalPrinterException(
            QStringLiteral("Bluetooth printer \"") + spoolerName +
            QStringLiteral("\" must be paired in Windows Bluetooth settings or streamed directly from the mobile app."));
    }
}

} // namespace printer_transport

#include "printer_transports.moc"
