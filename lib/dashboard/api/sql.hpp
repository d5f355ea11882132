#pragma once

// The 19 read-only statements of one dashboard summary, sent together as one
// batch in one snapshot. `$1` is always the business. Time stamps compare
// with the period's instants; the ledger's `transaction_date` with the
// calendar dates of those instants.

#include <string_view>

namespace veltmark::dashboard::sql {

/// Opens the snapshot that every query of the batch reads.
inline constexpr std::string_view kBeginSnapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
inline constexpr std::string_view kEndSnapshot = "COMMIT";

/// 1. Sales total and count of [S, E) ($2, $3) and of [P, S) ($4).
inline constexpr std::string_view kSalesKpis = R"sql(
SELECT COALESCE(sum(total_amount) FILTER (WHERE created_at >= $2::timestamptz), 0)::float8,
       count(*) FILTER (WHERE created_at >= $2::timestamptz),
       COALESCE(sum(total_amount) FILTER (WHERE created_at < $2::timestamptz), 0)::float8,
       count(*) FILTER (WHERE created_at < $2::timestamptz)
FROM sales
WHERE business_id = $1 AND created_at >= $4::timestamptz AND created_at < $3::timestamptz
)sql";

/// 2. Expenses of the dates [S, E) ($2, $3) and [P, S) ($4).
inline constexpr std::string_view kExpenseKpis = R"sql(
SELECT COALESCE(sum(abs(amount)) FILTER (WHERE transaction_date >= $2::date), 0)::float8,
       COALESCE(sum(abs(amount)) FILTER (WHERE transaction_date < $2::date), 0)::float8
FROM finance_transactions
WHERE business_id = $1 AND status <> 'Deleted' AND lower(transaction_type) = 'expense'
  AND transaction_date >= $4::date AND transaction_date < $3::date
)sql";

/// 3. The year month by month: $2 the thirteen month starts (text[]), $3 and
/// $4 the first dates of the year and of the next.
inline constexpr std::string_view kYearlySeries = R"sql(
WITH bounds AS (SELECT $2::timestamptz[] AS b),
revenue AS (
    SELECT width_bucket(s.created_at, bounds.b) AS m, sum(s.total_amount) AS v
    FROM sales AS s, bounds
    WHERE s.business_id = $1 AND s.created_at >= bounds.b[1] AND s.created_at < bounds.b[13]
    GROUP BY 1
),
expenses AS (
    SELECT extract(month FROM transaction_date)::int AS m, sum(abs(amount)) AS v
    FROM finance_transactions
    WHERE business_id = $1 AND status <> 'Deleted' AND lower(transaction_type) = 'expense'
      AND transaction_date >= $3::date AND transaction_date < $4::date
    GROUP BY 1
)
SELECT months.m, COALESCE(revenue.v, 0)::float8, COALESCE(expenses.v, 0)::float8
FROM generate_series(1, 12) AS months (m)
LEFT JOIN revenue ON revenue.m = months.m
LEFT JOIN expenses ON expenses.m = months.m
ORDER BY months.m
)sql";

/// 4. The five best-selling products of [S, E), with their share of all units.
inline constexpr std::string_view kTopProducts = R"sql(
WITH lines AS (
    SELECT si.item_name AS name, COALESCE(st.category, '') AS category, sum(si.quantity) AS units
    FROM sales AS s
    JOIN sale_items AS si ON si.sale_id = s.id AND si.business_id = s.business_id
    LEFT JOIN stock_items AS st ON st.id = si.stock_item_id AND st.business_id = si.business_id
    WHERE s.business_id = $1 AND s.created_at >= $2::timestamptz AND s.created_at < $3::timestamptz
    GROUP BY 1, 2
),
total AS (SELECT COALESCE(sum(units), 0) AS units FROM lines)
SELECT lines.name, lines.category, lines.units::float8,
       CASE WHEN total.units > 0 THEN (lines.units / total.units)::float8 ELSE 0 END
FROM lines, total
ORDER BY lines.units DESC, lines.name ASC, lines.category ASC
LIMIT 5
)sql";

/// 5. Active stock: count, valuation, low and out of stock.
inline constexpr std::string_view kStock = R"sql(
SELECT count(*),
       COALESCE(sum(quantity * cost_price), 0)::float8,
       count(*) FILTER (WHERE quantity > 0 AND quantity <= low_stock_threshold),
       count(*) FILTER (WHERE quantity <= 0)
FROM stock_items
WHERE business_id = $1 AND status = 'active'
)sql";

/// 6. The five largest categories of active stock.
inline constexpr std::string_view kStockCategories = R"sql(
SELECT COALESCE(NULLIF(category, ''), 'Uncategorized') AS label, count(*) AS n
FROM stock_items
WHERE business_id = $1 AND status = 'active'
GROUP BY 1
ORDER BY n DESC, label ASC
LIMIT 5
)sql";

/// 7. The ledger of the dates [S, E) ($2, $3).
inline constexpr std::string_view kFinance = R"sql(
SELECT count(*),
       COALESCE(sum(amount) FILTER (WHERE lower(transaction_type) = 'income'), 0)::float8,
       COALESCE(sum(abs(amount)) FILTER (WHERE lower(transaction_type) = 'expense'), 0)::float8,
       COALESCE(sum(amount) FILTER (WHERE lower(transaction_type) = 'receivable'), 0)::float8,
       COALESCE(sum(amount) FILTER (WHERE lower(transaction_type) = 'payable'), 0)::float8
FROM finance_transactions
WHERE business_id = $1 AND status <> 'Deleted' AND transaction_date >= $2::date AND transaction_date < $3::date
)sql";

/// 8. The same rows by their type as stored.
inline constexpr std::string_view kFinanceTypes = R"sql(
SELECT transaction_type, count(*) AS n
FROM finance_transactions
WHERE business_id = $1 AND status <> 'Deleted' AND transaction_date >= $2::date AND transaction_date < $3::date
GROUP BY transaction_type
ORDER BY n DESC, transaction_type ASC
)sql";

/// 9. Orders of [S, E) and what they cost; pending orders of any date.
inline constexpr std::string_view kPurchasing = R"sql(
SELECT
    (SELECT count(*) FROM purchase_orders
     WHERE business_id = $1 AND created_at >= $2::timestamptz AND created_at < $3::timestamptz),
    (SELECT COALESCE(sum(po.delivery_fee + COALESCE(
                (SELECT sum(i.quantity * i.unit_cost) FROM purchase_order_items AS i
                 WHERE i.purchase_order_id = po.id AND i.business_id = po.business_id), 0)), 0)::float8
     FROM purchase_orders AS po
     WHERE po.business_id = $1 AND po.created_at >= $2::timestamptz AND po.created_at < $3::timestamptz),
    (SELECT count(*) FROM purchase_orders
     WHERE business_id = $1 AND status IN ('Draft', 'Ordered', 'Partial'))
)sql";

/// 10. Orders of [S, E) by status.
inline constexpr std::string_view kPurchaseStatuses = R"sql(
SELECT status, count(*) AS n
FROM purchase_orders
WHERE business_id = $1 AND created_at >= $2::timestamptz AND created_at < $3::timestamptz
GROUP BY status
ORDER BY n DESC, status ASC
)sql";

/// 11. The five most recently changed pending orders.
inline constexpr std::string_view kPendingPurchases = R"sql(
SELECT COALESCE(NULLIF(po.reference, ''), 'PO-' || left(po.id::text, 8)),
       po.supplier_name,
       (po.delivery_fee + COALESCE(
            (SELECT sum(i.quantity * i.unit_cost) FROM purchase_order_items AS i
             WHERE i.purchase_order_id = po.id AND i.business_id = po.business_id), 0))::float8,
       po.status
FROM purchase_orders AS po
WHERE po.business_id = $1 AND po.status IN ('Draft', 'Ordered', 'Partial')
ORDER BY po.updated_at DESC, po.id DESC
LIMIT 5
)sql";

/// 12. Customers not archived; new ones of [S, E).
inline constexpr std::string_view kCustomers = R"sql(
SELECT count(*),
       count(*) FILTER (WHERE status = 'Active'),
       count(*) FILTER (WHERE customer_type = 'VIP'),
       count(*) FILTER (WHERE created_at >= $2::timestamptz AND created_at < $3::timestamptz)
FROM customers
WHERE business_id = $1 AND status <> 'Archived'
)sql";

/// 13. The average sale of [S, E).
inline constexpr std::string_view kAverageSpend = R"sql(
SELECT COALESCE(avg(total_amount), 0)::float8
FROM sales
WHERE business_id = $1 AND created_at >= $2::timestamptz AND created_at < $3::timestamptz
)sql";

/// 14. The five largest sources of customers not archived.
inline constexpr std::string_view kCustomerSources = R"sql(
SELECT COALESCE(NULLIF(source, ''), 'Unknown') AS label, count(*) AS n
FROM customers
WHERE business_id = $1 AND status <> 'Archived'
GROUP BY 1
ORDER BY n DESC, label ASC
LIMIT 5
)sql";

/// 15. Suppliers not archived.
inline constexpr std::string_view kSuppliers = R"sql(
SELECT count(*), count(*) FILTER (WHERE status = 'Active'), COALESCE(sum(opening_balance), 0)::float8
FROM suppliers
WHERE business_id = $1 AND status <> 'Archived'
)sql";

/// 16. The four suppliers owed most.
inline constexpr std::string_view kTopSuppliers = R"sql(
SELECT name, opening_balance::float8
FROM suppliers
WHERE business_id = $1 AND status <> 'Archived'
ORDER BY opening_balance DESC, name ASC
LIMIT 4
)sql";

/// 17. Employees not archived; the payroll of the active ones.
inline constexpr std::string_view kEmployees = R"sql(
SELECT count(*), count(*) FILTER (WHERE status = 'Active'),
       COALESCE(sum(salary) FILTER (WHERE status = 'Active'), 0)::float8
FROM employees
WHERE business_id = $1 AND status <> 'Archived'
)sql";

/// 18. Employees not archived by department.
inline constexpr std::string_view kDepartments = R"sql(
SELECT COALESCE(NULLIF(department, ''), 'Unassigned') AS label, count(*) AS n
FROM employees
WHERE business_id = $1 AND status <> 'Archived'
GROUP BY 1
ORDER BY n DESC, label ASC
)sql";

/// 19. The six newest sales of [S, E) with their payment methods.
inline constexpr std::string_view kRecentSales = R"sql(
SELECT s.receipt_number,
       COALESCE(NULLIF(s.customer_name, ''), 'Walk-in'),
       COALESCE((SELECT string_agg(DISTINCT p.method, ', ' ORDER BY p.method)
                 FROM sale_payments AS p
                 WHERE p.sale_id = s.id AND p.business_id = s.business_id), ''),
       s.total_amount::float8,
       s.payment_status,
       s.created_at
FROM sales AS s
WHERE s.business_id = $1 AND s.created_at >= $2::timestamptz AND s.created_at < $3::timestamptz
ORDER BY s.created_at DESC, s.id DESC
LIMIT 6
)sql";

} // namespace veltmark::dashboard::sql
