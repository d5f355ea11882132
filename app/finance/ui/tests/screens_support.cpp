#include "app/finance/ui/tests/screens_support.hpp"

#include "app/core/backend/backend_process_manager.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTcpServer>
#include <QXmlStreamReader>

#include <zip.h>

namespace screens_test {

namespace {

QByteArray entry(zip_t* archive, const char* name) {
    zip_file_t* file = zip_fopen(archive, name, 0);
    if (file == nullptr) {
        return {};
    }
    QByteArray out;
    char buffer[8192];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<qsizetype>(n));
    }
    zip_fclose(file);
    return out;
}

} // namespace

bool ScreensFixture::start(const QString& email, const QString& businessName, QString* error) {
    AppFonts::load();
    m_home = std::make_unique<TestHome>();
    BackendProcessManager::resetForTesting();
    m_backend = std::make_unique<RealBackend>(*m_home);
    if (!m_backend->start(error)) {
        return false;
    }
    m_owner = m_backend->createMember(email, businessName);
    return true;
}

void ScreensFixture::stop() {
    closeWindows();
    m_backend.reset();
    m_home.reset();
}

PageContext ScreensFixture::context(PageKind kind, OptionalId id) const {
    PageContext ctx;
    ctx.kind = kind;
    ctx.accessToken = m_owner.token;
    ctx.businessId = m_owner.businessId;
    ctx.standalone = false;
    ctx.recordId = std::move(id);
    return ctx;
}

void ScreensFixture::closeWindows() {
    qDeleteAll(m_windows);
    m_windows.clear();
}

FinanceTransactionDraft ledgerEntry(QString type, double amount, QString category, QString description, QString status,
                                    QString account, std::optional<QDate> day, QString counterparty, QString reference) {
    FinanceTransactionDraft d;
    d.type = std::move(type);
    d.amount = amount;
    d.category = std::move(category);
    d.description = std::move(description);
    d.status = std::move(status);
    d.account = std::move(account);
    if (day) {
        d.transactionDate = QDateTime(*day, QTime(0, 0));
    }
    d.counterparty = std::move(counterparty);
    d.reference = std::move(reference);
    return d;
}

EmployeeDraft staffMember(QString name, QString role, QString department, QString status, double salary, QString phone) {
    EmployeeDraft d;
    d.fullName = std::move(name);
    d.phone = std::move(phone);
    d.role = std::move(role);
    d.department = std::move(department);
    d.status = std::move(status);
    d.salary = salary;
    return d;
}

int deadPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

QWidget* ScreensFixture::showInWindow(QWidget* page, int width) {
    auto* window = new QWidget;
    window->resize(width, 800);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(page);
    window->show();
    return window;
}

QStringList toasts(const QWidget* page) {
    QStringList out;
    for (const TopToastBanner* banner : page->window()->findChildren<TopToastBanner*>()) {
        out.append(banner->message());
    }
    return out;
}

void clearToasts(const QWidget* page) {
    for (TopToastBanner* banner : page->window()->findChildren<TopToastBanner*>()) {
        banner->setParent(nullptr);
        banner->deleteLater();
    }
}

QString newestExport(const QString& prefix, const QString& extension) {
    const QFileInfoList files = QDir(ExportHelper::downloadsFolder())
                                    .entryInfoList({prefix + QStringLiteral("_*.") + extension}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

QList<QStringList> sheetRows(const QString& path) {
    int error = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return {};
    }
    QStringList shared;
    QXmlStreamReader strings(entry(archive, "xl/sharedStrings.xml"));
    while (!strings.atEnd()) {
        strings.readNext();
        if (strings.isStartElement() && strings.name() == QLatin1String("si")) {
            shared << QString();
        } else if (strings.isStartElement() && strings.name() == QLatin1String("t")) {
            shared.last() += strings.readElementText();
        }
    }
    QMap<int, QMap<int, QString>> cells;
    QXmlStreamReader sheet(entry(archive, "xl/worksheets/sheet1.xml"));
    static const QRegularExpression kRef(QStringLiteral("^([A-Z]+)(\\d+)$"));
    int row = 0;
    int column = 0;
    QString kind;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement()) {
            continue;
        }
        if (sheet.name() == QLatin1String("c")) {
            const auto match = kRef.match(sheet.attributes().value(QStringLiteral("r")).toString());
            row = match.captured(2).toInt();
            column = match.captured(1).at(0).unicode() - 'A';
            kind = sheet.attributes().value(QStringLiteral("t")).toString();
        } else if (sheet.name() == QLatin1String("v")) {
            const QString v = sheet.readElementText();
            cells[row][column] = kind == QLatin1String("s") ? shared.value(v.toInt()) : v;
        }
    }
    zip_close(archive);
    QList<QStringList> rows;
    const int last = cells.isEmpty() ? 0 : cells.lastKey();
    for (int r = 1; r <= last; ++r) {
        QStringList line;
        for (auto it = cells[r].cbegin(); it != cells[r].cend(); ++it) {
            while (line.size() < it.key()) {
                line.append(QString());
            }
            line.append(it.value());
        }
        rows.append(line);
    }
    return rows;
}

} // namespace screens_test
