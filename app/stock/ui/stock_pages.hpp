#pragma once

// The Stock section's pages, registered with the shell's page registry.

class PageRegistry;

/// Registers the list, detail, form, restock and import pages.
void registerStockPages(PageRegistry& registry);
