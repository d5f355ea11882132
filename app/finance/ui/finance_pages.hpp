#pragma once

// Registers the finance and employees sections' pages with the shell.

class PageRegistry;

void registerFinanceAndEmployeePages(PageRegistry& registry);
