#pragma once

// Which widget the shell builds for each kind of page. The screens of each
// feature register their pages once at start (see app/main.cpp); a kind
// without a registered page shows a `PlaceholderPage` with its title.

#include "app/shared/shell/page_context.hpp"

#include <QHash>
#include <QWidget>

#include <functional>

/// Builds a page for a context. A page that derives from `SectionPage`
/// receives new arguments in place when the shell rebuilds it under the same key.
using PageFactory = std::function<QWidget*(const PageContext& context)>;

class PageRegistry {
public:
    static PageRegistry& instance();

    void add(PageKind kind, PageFactory factory);
    bool has(PageKind kind) const;
    /// The registered page for the context's kind, else a placeholder.
    QWidget* build(const PageContext& context) const;
    /// Forgets every registration (tests).
    void clear();

private:
    QHash<int, PageFactory> m_factories;
};
