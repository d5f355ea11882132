#pragma once

// The small base of the pages the shell builds inside a section: it keeps the
// page's context, runs the first load when the page is first shown and a new
// load when the token or the business changes, and numbers the loads so an
// answer that arrives for an older load (or another business) is dropped.
// When the token or the business changes, the page first forgets what it
// loaded (forgetLoaded()), so no row or total of the business before shows
// while the new one loads or after its load fails:
//
//     void CustomerPage::load() { fetch(); }
//
//     QCoro::Task<void> CustomerPage::fetch() {
//         const quint64 generation = beginLoad();
//         const PageContext ctx = context();
//         QPointer self(this);
//         auto customers = co_await ctx.clients->customers.listCustomers(ctx.accessToken, ctx.businessId);
//         if (!self || !isCurrentLoad(generation)) co_return;
//         ...
//     }

#include "app/shared/shell/page_context.hpp"

#include <QWidget>

class SectionPage : public QWidget {
    Q_OBJECT
public:
    explicit SectionPage(PageContext context, QWidget* parent = nullptr);

    const PageContext& context() const { return m_context; }
    /// The shell rebuilt the section under the same key: new arguments for
    /// this page, which keeps its own state. A new token or business reloads.
    void setContext(PageContext context);

protected:
    /// Loads the page's data; called when the page is first shown and when
    /// the token or the business changes while it is shown.
    virtual void load() {}
    /// The token or the business changed: drop every record and figure
    /// loaded for the one before and draw the page empty. Runs before
    /// contextChanged() and the new load; every list page overrides it.
    virtual void forgetLoaded() {}
    /// The arguments changed (other than by a reload); `previous` is the old context.
    virtual void contextChanged(const PageContext& previous) { Q_UNUSED(previous); }

    /// Starts a new load and gives its number.
    quint64 beginLoad() { return ++m_loadGeneration; }
    /// No newer load started and the token and business are still those of
    /// the load's start.
    bool isCurrentLoad(quint64 generation) const { return generation == m_loadGeneration; }

    void showEvent(QShowEvent* event) override;

private:
    PageContext m_context;
    quint64 m_loadGeneration = 0;
    bool m_loaded = false;
};

/// The page of a section whose screens are not part of this build: an empty
/// page that carries the section's title.
class PlaceholderPage : public SectionPage {
    Q_OBJECT
public:
    explicit PlaceholderPage(PageContext context, QWidget* parent = nullptr);

protected:
    void contextChanged(const PageContext& previous) override;
    void paintEvent(QPaintEvent* event) override;
};
