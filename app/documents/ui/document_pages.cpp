/*
 * Registers a factory for the documents page kind, which builds a page from its context.
 */
#include "app/documents/ui/document_pages.hpp"

#include "app/documents/ui/pages/documents.hpp"
#include "app/shared/shell/page_registry.hpp"

void registerDocumentPages(PageRegistry& registry) {
    registry.add(PageKind::DocumentsPage, [](const PageContext& c) { return new documents_ui::DocumentsPage(c); });
}
