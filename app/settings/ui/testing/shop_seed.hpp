#pragma once

// A shop with figures for the dashboard, made through the app's clients on a
// real back end: stock items in three categories, sales over several months
// (moved back in time in the database after they were made), expenses,
// customers, suppliers and employees.

#include "app/tests/support/real_backend.hpp"

#include <QDate>

struct SeededShop {
    RealBackend::Owner owner;
    double thisMonthRevenue = 0;
    double lastMonthRevenue = 0;
    /// A day of an earlier month with exactly one sale.
    QDate pastDay;
    double pastDayRevenue = 0;
};

/// Seeds a shop; QFAIL-style failures are thrown as std::runtime_error.
SeededShop seedShop(RealBackend& backend, const QString& email, const QString& businessName);
