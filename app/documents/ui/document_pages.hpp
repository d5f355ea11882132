#pragma once

// Registers the Documents section's page with the shell.

class PageRegistry;

void registerDocumentPages(PageRegistry& registry);
