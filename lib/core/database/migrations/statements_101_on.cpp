#include "lib/core/database/migrations/statements.hpp"

namespace veltmark::db::migrations {

// The code backfills number the records that still have no code, per
// business, in order of creation, with a fixed prefix whatever the business's
// prefix setting is; numbers past 99999 keep all their digits. The counter
// backfills that follow each of them lift a counter still at 1 or below to one
// past the number of the business's records of that kind.

void appendStatements101On(std::vector<std::string_view>& list) {
    list.insert(list.end(), {
        // ---- Record codes and their counters ------------------------------
        /* 101 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS purchase_prefix TEXT NOT NULL DEFAULT 'PO')sql",
        /* 102 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS next_purchase_number INTEGER NOT NULL DEFAULT 1)sql",
        /* 103 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS customer_prefix TEXT NOT NULL DEFAULT 'CUS')sql",
        /* 104 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS next_customer_number INTEGER NOT NULL DEFAULT 1)sql",
        /* 105 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS supplier_prefix TEXT NOT NULL DEFAULT 'SUP')sql",
        /* 106 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS next_supplier_number INTEGER NOT NULL DEFAULT 1)sql",
        /* 107 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS employee_prefix TEXT NOT NULL DEFAULT 'EMP')sql",
        /* 108 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS next_employee_number INTEGER NOT NULL DEFAULT 1)sql",

        // Purchase orders
        /* 109 */ R"sql(ALTER TABLE purchase_orders ADD COLUMN IF NOT EXISTS order_number TEXT NOT NULL DEFAULT '')sql",
        /* 110 */ R"sql(UPDATE purchase_orders AS r
            SET order_number = 'PO-' || lpad(n.position::TEXT, GREATEST(5, length(n.position::TEXT)), '0')
            FROM (
                SELECT id, row_number() OVER (PARTITION BY business_id ORDER BY created_at, id) AS position
                FROM purchase_orders
                WHERE order_number IS NULL OR order_number = ''
            ) AS n
            WHERE r.id = n.id)sql",
        /* 111 */ R"sql(UPDATE business_settings AS s
            SET next_purchase_number = c.next_number
            FROM (
                SELECT bs.business_id,
                       (SELECT count(*) FROM purchase_orders AS r WHERE r.business_id = bs.business_id) + 1 AS next_number
                FROM business_settings AS bs
                WHERE bs.next_purchase_number <= 1
            ) AS c
            WHERE s.business_id = c.business_id AND s.next_purchase_number <> c.next_number)sql",

        // Customers
        /* 112 */ R"sql(ALTER TABLE customers ADD COLUMN IF NOT EXISTS customer_code TEXT NOT NULL DEFAULT '')sql",
        /* 113 */ R"sql(UPDATE customers AS r
            SET customer_code = 'CUS-' || lpad(n.position::TEXT, GREATEST(5, length(n.position::TEXT)), '0')
            FROM (
                SELECT id, row_number() OVER (PARTITION BY business_id ORDER BY created_at, id) AS position
                FROM customers
                WHERE customer_code IS NULL OR customer_code = ''
            ) AS n
            WHERE r.id = n.id)sql",
        /* 114 */ R"sql(UPDATE business_settings AS s
            SET next_customer_number = c.next_number
            FROM (
                SELECT bs.business_id,
                       (SELECT count(*) FROM customers AS r WHERE r.business_id = bs.business_id) + 1 AS next_number
                FROM business_settings AS bs
                WHERE bs.next_customer_number <= 1
            ) AS c
            WHERE s.business_id = c.business_id AND s.next_customer_number <> c.next_number)sql",

        // Suppliers
        /* 115 */ R"sql(ALTER TABLE suppliers ADD COLUMN IF NOT EXISTS supplier_code TEXT NOT NULL DEFAULT '')sql",
        /* 116 */ R"sql(UPDATE suppliers AS r
            SET supplier_code = 'SUP-' || lpad(n.position::TEXT, GREATEST(5, length(n.position::TEXT)), '0')
            FROM (
                SELECT id, row_number() OVER (PARTITION BY business_id ORDER BY created_at, id) AS position
                FROM suppliers
                WHERE supplier_code IS NULL OR supplier_code = ''
            ) AS n
            WHERE r.id = n.id)sql",
        /* 117 */ R"sql(UPDATE business_settings AS s
            SET next_supplier_number = c.next_number
            FROM (
                SELECT bs.business_id,
                       (SELECT count(*) FROM suppliers AS r WHERE r.business_id = bs.business_id) + 1 AS next_number
                FROM business_settings AS bs
                WHERE bs.next_supplier_number <= 1
            ) AS c
            WHERE s.business_id = c.business_id AND s.next_supplier_number <> c.next_number)sql",

        // Employees
        /* 118 */ R"sql(ALTER TABLE employees ADD COLUMN IF NOT EXISTS employee_code TEXT NOT NULL DEFAULT '')sql",
        /* 119 */ R"sql(UPDATE employees AS r
            SET employee_code = 'EMP-' || lpad(n.position::TEXT, GREATEST(5, length(n.position::TEXT)), '0')
            FROM (
                SELECT id, row_number() OVER (PARTITION BY business_id ORDER BY created_at, id) AS position
                FROM employees
                WHERE employee_code IS NULL OR employee_code = ''
            ) AS n
            WHERE r.id = n.id)sql",
        /* 120 */ R"sql(UPDATE business_settings AS s
            SET next_employee_number = c.next_number
            FROM (
                SELECT bs.business_id,
                       (SELECT count(*) FROM employees AS r WHERE r.business_id = bs.business_id) + 1 AS next_number
                FROM business_settings AS bs
                WHERE bs.next_employee_number <= 1
            ) AS c
            WHERE s.business_id = c.business_id AND s.next_employee_number <> c.next_number)sql",

        // Stock items
        /* 121 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS item_prefix TEXT NOT NULL DEFAULT 'ITM')sql",
        /* 122 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS next_item_number INTEGER NOT NULL DEFAULT 1)sql",
        /* 123 */ R"sql(ALTER TABLE stock_items ADD COLUMN IF NOT EXISTS item_code TEXT NOT NULL DEFAULT '')sql",
        /* 124 */ R"sql(UPDATE stock_items AS r
            SET item_code = 'ITM-' || lpad(n.position::TEXT, GREATEST(5, length(n.position::TEXT)), '0')
            FROM (
                SELECT id, row_number() OVER (PARTITION BY business_id ORDER BY created_at, id) AS position
                FROM stock_items
                WHERE item_code IS NULL OR item_code = ''
            ) AS n
            WHERE r.id = n.id)sql",
        /* 125 */ R"sql(UPDATE business_settings AS s
            SET next_item_number = c.next_number
            FROM (
                SELECT bs.business_id,
                       (SELECT count(*) FROM stock_items AS r WHERE r.business_id = bs.business_id) + 1 AS next_number
                FROM business_settings AS bs
                WHERE bs.next_item_number <= 1
            ) AS c
            WHERE s.business_id = c.business_id AND s.next_item_number <> c.next_number)sql",

        // ---- Quantities with three decimals (whole numbers keep their value)
        /* 126 */ R"sql(ALTER TABLE sale_items ALTER COLUMN quantity TYPE NUMERIC(14, 3))sql",
        /* 127 */ R"sql(ALTER TABLE stock_items ALTER COLUMN quantity TYPE NUMERIC(14, 3))sql",
        /* 128 */ R"sql(ALTER TABLE stock_items ALTER COLUMN low_stock_threshold TYPE NUMERIC(14, 3))sql",
        /* 129 */ R"sql(ALTER TABLE stock_movements ALTER COLUMN quantity_delta TYPE NUMERIC(14, 3))sql",
        /* 130 */ R"sql(ALTER TABLE purchase_order_items ALTER COLUMN quantity TYPE NUMERIC(14, 3))sql",
        /* 131 */ R"sql(ALTER TABLE document_items ALTER COLUMN quantity TYPE NUMERIC(14, 3))sql",

        // ---- API keys of outside shops (stored as digests only) -----------
        /* 132 */ R"sql(CREATE TABLE IF NOT EXISTS api_keys (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            name TEXT NOT NULL DEFAULT 'Storefront Key',
            key_prefix TEXT NOT NULL DEFAULT 'vlt_pk_live_',
            key_hash TEXT NOT NULL UNIQUE,
            key_type TEXT NOT NULL DEFAULT 'publishable',
            permissions TEXT[] NOT NULL DEFAULT ARRAY['storefront.read', 'storefront.orders']::TEXT[],
            last_used_at TIMESTAMPTZ,
            revoked_at TIMESTAMPTZ,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 133 */ R"sql(CREATE INDEX IF NOT EXISTS idx_api_keys_hash ON api_keys (key_hash) WHERE revoked_at IS NULL)sql",
        /* 134 */ R"sql(CREATE INDEX IF NOT EXISTS idx_api_keys_business ON api_keys (business_id, key_type))sql",

        // ---- Sales: channel, notes and shipping address (storefront orders)
        /* 135 */ R"sql(ALTER TABLE sales ADD COLUMN IF NOT EXISTS channel TEXT NOT NULL DEFAULT 'pos')sql",
        /* 136 */ R"sql(ALTER TABLE sales ADD COLUMN IF NOT EXISTS notes TEXT NOT NULL DEFAULT '')sql",
        /* 137 */ R"sql(ALTER TABLE sales ADD COLUMN IF NOT EXISTS shipping_address TEXT NOT NULL DEFAULT '')sql",

        // ---- Later additions ----------------------------------------------
        // Lines and payments keep the order in which they were sent: rows
        // written by one save share one creation time, so readers order by
        // `position` first.
        /* 138 */ R"sql(ALTER TABLE sale_items ADD COLUMN IF NOT EXISTS position INTEGER NOT NULL DEFAULT 0)sql",
        /* 139 */ R"sql(ALTER TABLE sale_payments ADD COLUMN IF NOT EXISTS position INTEGER NOT NULL DEFAULT 0)sql",
        /* 140 */ R"sql(ALTER TABLE purchase_order_items ADD COLUMN IF NOT EXISTS position INTEGER NOT NULL DEFAULT 0)sql",
        /* 141 */ R"sql(ALTER TABLE purchase_order_payments ADD COLUMN IF NOT EXISTS position INTEGER NOT NULL DEFAULT 0)sql",
        /* 142 */ R"sql(ALTER TABLE document_items ADD COLUMN IF NOT EXISTS position INTEGER NOT NULL DEFAULT 0)sql",
        /* 143 */ R"sql(ALTER TABLE document_payments ADD COLUMN IF NOT EXISTS position INTEGER NOT NULL DEFAULT 0)sql",
        // Finance numbers are read as 64-bit values; the counter must hold them.
        /* 144 */ R"sql(ALTER TABLE finance_transaction_sequences ALTER COLUMN next_number TYPE BIGINT)sql",
        // Stock reads of one business that must not scan its other items:
        // the storefront's newest-first pages, its lookups by item code, and
        // the import's lookup by name.
        /* 145 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_items_business_active_created
            ON stock_items (business_id, created_at DESC) WHERE status = 'active')sql",
        /* 146 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_items_business_active_code
            ON stock_items (business_id, item_code) WHERE status = 'active')sql",
        /* 147 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_items_business_active_lower_name
            ON stock_items (business_id, lower(name)) WHERE status = 'active')sql",
        // The number of a ledger row: all the digits of its `transaction_no`
        // read together, when they fit in 64 bits. Indexed per business so
        // the next "FIN-" number is one index lookup, not a scan of the ledger.
        /* 148 */ R"sql(CREATE OR REPLACE FUNCTION ledger_number(transaction_no TEXT) RETURNS BIGINT
            LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
            AS $fn$ SELECT CASE WHEN length(regexp_replace(transaction_no, '[^0-9]', '', 'g')) BETWEEN 1 AND 18
                               THEN regexp_replace(transaction_no, '[^0-9]', '', 'g')::bigint END $fn$)sql",
        /* 149 */ R"sql(CREATE INDEX IF NOT EXISTS idx_finance_transactions_business_number
            ON finance_transactions (business_id, ledger_number(transaction_no)))sql",
        // Documents of one business without scanning the others': the list of
        // live documents newest first, and the lines and payments of one
        // business's documents in their order, the lines with their
        // quantities for the list's item counts.
        /* 150 */ R"sql(CREATE INDEX IF NOT EXISTS idx_documents_business_live_created
            ON documents (business_id, created_at DESC) WHERE status <> 'Deleted')sql",
        /* 151 */ R"sql(CREATE INDEX IF NOT EXISTS idx_document_items_business_document
            ON document_items (business_id, document_id, position) INCLUDE (quantity))sql",
        /* 152 */ R"sql(CREATE INDEX IF NOT EXISTS idx_document_payments_business_document
            ON document_payments (business_id, document_id, position))sql",
        // The serials a stock movement names, as keys of its business
        // ("<business>:<serial in lower case>"), indexed so that the check of
        // incoming serials reads only that business's movements naming them.
        /* 153 */ R"sql(CREATE OR REPLACE FUNCTION stock_serial_keys(business UUID, serials TEXT[]) RETURNS TEXT[]
            LANGUAGE sql IMMUTABLE PARALLEL SAFE
            AS $fn$ SELECT COALESCE(array_agg(business::text || ':' || lower(s)), '{}'::text[])
                    FROM unnest(serials) AS s $fn$)sql",
        /* 154 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_movements_serial_keys
            ON stock_movements USING gin (stock_serial_keys(business_id, serials)))sql",
        // The purchase order list sums one business's lines and payments by
        // order without reading other businesses' rows.
        /* 155 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_order_items_business_order
            ON purchase_order_items (business_id, purchase_order_id))sql",
        /* 156 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_order_payments_business_order
            ON purchase_order_payments (business_id, purchase_order_id))sql",
        // What every start does with the ledger must cost next to nothing
        // however long the ledger grows: the stock rows by the record they
        // book (for statement 100), and the finance counters raised past the
        // highest number in use from the index by number, one lookup per
        // business (as statement 99 does by reading every row).
        /* 157 */ R"sql(CREATE INDEX IF NOT EXISTS idx_finance_transactions_stock_record
            ON finance_transactions (source_record_id) WHERE source = 'stock')sql",
        /* 158 */ R"sql(INSERT INTO finance_transaction_sequences AS seq (business_id, next_number, updated_at)
            SELECT b.id, COALESCE(used.highest, 0) + 1, now()
            FROM businesses AS b
            CROSS JOIN LATERAL (
                SELECT max(ledger_number(ft.transaction_no)) AS highest
                FROM finance_transactions AS ft
                WHERE ft.business_id = b.id
            ) AS used
            ON CONFLICT (business_id) DO UPDATE
            SET next_number = EXCLUDED.next_number, updated_at = now()
            WHERE seq.next_number < EXCLUDED.next_number)sql",
        // Every long list in its whole order, unique to a row, over the rows
        // it lists: its first rows come straight from the index without a
        // sort of the rest, and a list that carries on after a row starts
        // the index at that row.
        /* 159 */ R"sql(CREATE INDEX IF NOT EXISTS idx_finance_transactions_business_live_order
            ON finance_transactions (business_id, transaction_date DESC, created_at DESC, id DESC)
            WHERE status <> 'Deleted')sql",
        /* 160 */ R"sql(CREATE INDEX IF NOT EXISTS idx_customers_business_live_order
            ON customers (business_id, updated_at DESC, created_at DESC, id DESC) WHERE status <> 'Archived')sql",
        /* 161 */ R"sql(CREATE INDEX IF NOT EXISTS idx_suppliers_business_live_order
            ON suppliers (business_id, updated_at DESC, created_at DESC, id DESC) WHERE status <> 'Archived')sql",
        /* 162 */ R"sql(CREATE INDEX IF NOT EXISTS idx_employees_business_live_order
            ON employees (business_id, updated_at DESC, created_at DESC, id DESC) WHERE status <> 'Archived')sql",
        /* 163 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_orders_business_live_order
            ON purchase_orders (business_id, updated_at DESC, created_at DESC, id DESC) WHERE status <> 'Deleted')sql",
        /* 164 */ R"sql(CREATE INDEX IF NOT EXISTS idx_documents_business_live_order
            ON documents (business_id, created_at DESC, id DESC) WHERE status <> 'Deleted')sql",
        /* 165 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_items_business_active_order
            ON stock_items (business_id, updated_at DESC, created_at DESC, id DESC) WHERE status = 'active')sql",
        /* 166 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_movements_business_item_order
            ON stock_movements (business_id, item_id, created_at DESC, id DESC))sql",
        /* 167 */ R"sql(CREATE INDEX IF NOT EXISTS idx_sales_business_order ON sales (business_id, created_at DESC, id DESC))sql",
        /* 168 */ R"sql(CREATE INDEX IF NOT EXISTS idx_pos_templates_business_order
            ON pos_templates (business_id, updated_at DESC, created_at DESC, id DESC))sql",
    });
}

} // namespace veltmark::db::migrations
