#pragma once

// What the finance and employee screen tests share: pages shown in a window
// of a given width, the toasts that window shows, the newest export of a
// kind in the Downloads folder, and the rows of an exported workbook.

#include "app/employee/api/employee_models.hpp"
#include "app/finance/api/finance_models.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/test_home.hpp"

#include <QDate>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace screens_test {

/// A real server on a fresh database with one signed-in owner, and the
/// windows of the pages a test case opened.
class ScreensFixture {
public:
    /// Why the real back end cannot run here; empty when it can.
    static QString unavailableReason() { return RealBackend::unavailableReason(); }
    /// Loads the fonts, starts the server and signs the owner in; false with
    /// `error` set when the server does not start.
    bool start(const QString& email, const QString& businessName, QString* error);
    void stop();

    /// The context the shell would hand a page of `kind` for the owner.
    PageContext context(PageKind kind, OptionalId id = std::nullopt) const;
    /// Shows a new page of the context in its own window, `width` px wide.
    template <class Page>
    Page* open(PageContext ctx, int width = 1280) {
        auto* page = new Page(std::move(ctx));
        m_windows.append(showInWindow(page, width));
        return page;
    }
    /// The window of the page opened last, no longer closed by `closeWindows`.
    QWidget* takeLastWindow() { return m_windows.takeLast(); }
    void closeWindows();

    TestHome& home() { return *m_home; }
    RealBackend& backend() { return *m_backend; }
    const RealBackend::Owner& owner() const { return m_owner; }

private:
    static QWidget* showInWindow(QWidget* page, int width);

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    RealBackend::Owner m_owner;
    QList<QWidget*> m_windows;
};

/// The base of the screen tests: the fixture started once for the test case
/// with an owner of `email` at "Kampala Hardware", the windows closed after
/// each test.
class ScreensTest : public QObject {
    Q_OBJECT
protected:
    explicit ScreensTest(QString email) : m_email(std::move(email)) {}

    PageContext context(PageKind kind, OptionalId id = std::nullopt) const { return m_fixture.context(kind, std::move(id)); }
    template <class Page>
    Page* open(PageContext ctx, int width = 1280) {
        return m_fixture.open<Page>(std::move(ctx), width);
    }

    ScreensFixture m_fixture;
    RealBackend::Owner m_owner;

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    QString m_email;
};

/// A manual transaction's body: Cleared in Cash unless given, on `day` when given.
FinanceTransactionDraft ledgerEntry(QString type, double amount, QString category, QString description,
                                    QString status = QStringLiteral("Cleared"), QString account = QStringLiteral("Cash"),
                                    std::optional<QDate> day = std::nullopt, QString counterparty = {},
                                    QString reference = {});
/// An employee's body with the required name, phone and role.
EmployeeDraft staffMember(QString name, QString role, QString department, QString status = QStringLiteral("Active"),
                          double salary = 0, QString phone = QStringLiteral("+256 700 000111"));
/// A port on which nothing listens.
int deadPort();

/// The messages of the toasts shown over the window of `page`, oldest first.
QStringList toasts(const QWidget* page);
/// Removes every toast of that window.
void clearToasts(const QWidget* page);
/// The newest file of the Downloads folder whose name starts with `prefix`
/// and ends with `extension`; empty when there is none.
QString newestExport(const QString& prefix, const QString& extension);
/// The text cells of the workbook's first sheet, row by row (empty rows kept as empty lists).
QList<QStringList> sheetRows(const QString& path);

} // namespace screens_test
