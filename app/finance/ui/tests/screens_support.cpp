/*
 * Runs screen tests against a real back end and reads back what the pages produce. ScreensTest
 * drives the fixture through Qt Test's hooks: one start for the whole class, windows closed after
 * each test, one stop at the end. The owner created at start supplies the token and business id of
 * each page context. The free functions build request drafts, inspect the toasts of a page's
 * window and read exported workbooks.
 */
#include "app/finance/ui/tests/screens_support.hpp"

#include "app/core/backend/backend_process_manager.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/testing/xlsx_reader.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

namespace screens_test {

// The home comes first because the back end is constructed from it. After a failed start both
// objects stay in place until `stop` releases them, and the owner is not set.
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

// Tears down in reverse order of `start`, so no page outlives the back end and the back end does
// not outlive its home. Resetting an empty pointer does nothing, so this also works when `start`
// never ran.
void ScreensFixture::stop() {
    closeWindows();
    m_backend.reset();
    m_home.reset();
}

void ScreensTest::initTestCase() {
    // A skip here makes Qt Test pass over the test functions of the class, so a machine that
    // cannot run the back end reports no failures.
    if (const QString reason = ScreensFixture::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    QString error;
    QVERIFY2(m_fixture.start(m_email, QStringLiteral("Kampala Hardware"), &error), qPrintable(error));
    m_owner = m_fixture.owner();
}

void ScreensTest::cleanup() {
    m_fixture.closeWindows();
}

void ScreensTest::cleanupTestCase() {
    m_fixture.stop();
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

// Deleting a window also deletes its page, which is a child of it. Clearing the list keeps a
// second call, as `stop` makes after `cleanup`, from deleting the same windows again.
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
    // Without a day the draft keeps its own default date; with one, the entry is dated midnight
    // local time.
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
    // Port 0 lets the system pick a free port. The number is read before closing, since a closed
    // server reports port 0.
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
    // The layout makes the page a child of the window, which then owns it. The margins take 32 px,
    // so a 1280 px window leaves the page 1248 px.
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
        // Detaching takes effect at once, so `toasts` no longer finds the banner, while the
        // deletion itself waits for the event loop.
        banner->setParent(nullptr);
        banner->deleteLater();
    }
}

QString newestExport(const QString& prefix, const QString& extension) {
    // QDir::Time sorts the latest modified file first. A prefix of "sales" with the extension
    // "xlsx" matches "sales_*.xlsx".
    const QFileInfoList files = QDir(ExportHelper::downloadsFolder())
                                    .entryInfoList({prefix + QStringLiteral("_*.") + extension}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

// Row r of the sheet ends up at index r - 1: with only rows 1 and 3 present, the result has three
// lists and the middle one is empty.
QList<QStringList> sheetRows(const QString& path) {
    const xlsx::Workbook book = xlsx::readWorkbook(path);
    QList<QStringList> rows;
    const int last = book.rows.empty() ? 0 : book.rows.rbegin()->first;
    for (int r = 1; r <= last; ++r) {
        QStringList line;
        const auto found = book.rows.find(r);
        if (found != book.rows.end()) {
            for (const auto& [column, cell] : found->second) {
                // A cell without a value holds no text.
                if (cell.kind == QLatin1String("blank")) {
                    continue;
                }
                // Pads skipped columns so that a value's index equals its column key: a first
                // value under key 3 follows three empty strings. Blank cells at the end of a row
                // add nothing.
                while (line.size() < column) {
                    line.append(QString());
                }
                line.append(cell.value);
            }
        }
        rows.append(line);
    }
    return rows;
}

} // namespace screens_test
