/*
 * Creates the shared API clients on first use and keeps them.
 */
#include "app/shared/shell/page_context.hpp"

const AppClients& AppClients::instance() {
    static const AppClients clients;
    return clients;
}
