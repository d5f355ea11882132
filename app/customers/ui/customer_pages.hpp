#pragma once

// Registers the Customers section's pages with the shell.

class PageRegistry;

void registerCustomerPages(PageRegistry& registry);
