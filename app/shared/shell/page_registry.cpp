/*
 * Maps each page kind to a factory in one process-wide table, which add() fills and build() reads.
 */
#include "app/shared/shell/page_registry.hpp"

#include "app/shared/shell/section_page.hpp"

PageRegistry& PageRegistry::instance() {
    static PageRegistry registry;
    return registry;
}

void PageRegistry::add(PageKind kind, PageFactory factory) {
    // Adding a kind again replaces its earlier factory.
    m_factories.insert(static_cast<int>(kind), std::move(factory));
}

bool PageRegistry::has(PageKind kind) const {
    return m_factories.contains(static_cast<int>(kind));
}

QWidget* PageRegistry::build(const PageContext& context) const {
    // An empty factory, or one that returns null, also ends at the placeholder, so the result is
    // never null.
    if (const auto it = m_factories.constFind(static_cast<int>(context.kind)); it != m_factories.cend() && *it) {
        if (QWidget* page = (*it)(context)) {
            return page;
        }
    }
    return new PlaceholderPage(context);
}

void PageRegistry::clear() {
    m_factories.clear();
}
