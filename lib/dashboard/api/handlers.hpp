/*
 * Declares the HTTP side of the dashboard, which shares ownership of the service that it asks for
 * summaries.
 */
#pragma once

#include "lib/core/http/router.hpp"
#include "lib/dashboard/api/service.hpp"

#include <memory>

namespace veltmark::dashboard {

class Handler {
public:
    explicit Handler(std::shared_ptr<Service> service);

    /// GET /api/dashboard/summary?period=&start=&end=
    void summary(http::Context& ctx);

private:
    std::shared_ptr<Service> m_service;
};

} // namespace veltmark::dashboard
