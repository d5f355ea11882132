#pragma once

// Registers the Purchasing and Suppliers sections' pages with the shell.

class PageRegistry;

void registerPurchasingPages(PageRegistry& registry);
