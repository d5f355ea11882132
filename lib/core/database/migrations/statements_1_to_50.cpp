/*
 * Supplies the first fifty schema statements as SQL text: the tables and indexes that the later
 * statements alter, fill or refer to. Order matters, because a foreign key needs its target table
 * to exist: users and businesses come first, stock items before their movements, and suppliers and
 * stock items before purchase orders and their lines. Nearly all statements use IF NOT EXISTS, so
 * a repeated run passes over what is already there; the one DELETE removes whatever rows match it
 * at that moment. Deleting a business cascades to its rows here, while deleting a user only clears
 * the link on employees and stock movements.
 */
#include "lib/core/database/migrations/statements.hpp"

namespace veltmark::db::migrations {

// Adds exactly fifty entries to the end of the list. `migrationStatements()` calls it first, on an
// empty list, and then checks for a size of 50, so one statement more or less here ends in a
// `std::logic_error` before the next group is added. A new statement therefore belongs at the end
// of the last group, where no existing position shifts. The views point into string literals,
// which live as long as the program, so they stay valid after this call; text built at run time
// would not, unless something else kept it alive.
void appendStatements1To50(std::vector<std::string_view>& list) {
    // Inserting at the end keeps the written order, so in the joined list the entry marked 13 sits
    // at index 12; the numbers are plain comments and must be kept in step by hand. CREATE TABLE
    // IF NOT EXISTS skips an existing table whole, whatever its columns. A column added only to
    // the CREATE text would thus never reach an older database, which is why 20, 26, 41 and 42 add
    // columns that the CREATE already lists. In 10, emails differing only in letter case clash
    // within a business, but empty emails and archived employees are exempt. In 13, an employee
    // without a user never matches.
    list.insert(list.end(), {
        // ---- Extension: gen_random_uuid() fills every id ------------------
        /* 1 */ R"sql(CREATE EXTENSION IF NOT EXISTS pgcrypto)sql",

        // ---- Users and businesses -----------------------------------------
        /* 2 */ R"sql(CREATE TABLE IF NOT EXISTS users (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            email TEXT NOT NULL UNIQUE,
            full_name TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL DEFAULT 'active',
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 3 */ R"sql(CREATE TABLE IF NOT EXISTS businesses (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            name TEXT NOT NULL,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 4 */ R"sql(ALTER TABLE businesses ADD COLUMN IF NOT EXISTS access_pin_hash TEXT NOT NULL DEFAULT '')sql",
        /* 5 */ R"sql(ALTER TABLE businesses ADD COLUMN IF NOT EXISTS pin_enabled BOOLEAN NOT NULL DEFAULT FALSE)sql",

        // ---- Memberships and their permissions ----------------------------
        /* 6 */ R"sql(CREATE TABLE IF NOT EXISTS business_memberships (
            user_id UUID NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            role TEXT NOT NULL,
            status TEXT NOT NULL DEFAULT 'active',
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            PRIMARY KEY (user_id, business_id)
        ))sql",
        /* 7 */ R"sql(CREATE TABLE IF NOT EXISTS business_membership_permissions (
            user_id UUID NOT NULL,
            business_id UUID NOT NULL,
            module TEXT NOT NULL,
            action TEXT NOT NULL,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            PRIMARY KEY (user_id, business_id, module, action),
            FOREIGN KEY (user_id, business_id)
                REFERENCES business_memberships(user_id, business_id) ON DELETE CASCADE
        ))sql",
        /* 8 */ R"sql(CREATE INDEX IF NOT EXISTS idx_business_membership_permissions_lookup
            ON business_membership_permissions (user_id, business_id, module, action))sql",

        // ---- Employees ----------------------------------------------------
        /* 9 */ R"sql(CREATE TABLE IF NOT EXISTS employees (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            user_id UUID REFERENCES users(id) ON DELETE SET NULL,
            full_name TEXT NOT NULL,
            phone TEXT NOT NULL DEFAULT '',
            email TEXT NOT NULL DEFAULT '',
            address TEXT NOT NULL DEFAULT '',
            role TEXT NOT NULL DEFAULT '',
            department TEXT NOT NULL DEFAULT '',
            salary NUMERIC(14, 2) NOT NULL DEFAULT 0,
            notes TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL DEFAULT 'Active',
            can_login BOOLEAN NOT NULL DEFAULT FALSE,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 10 */ R"sql(CREATE UNIQUE INDEX IF NOT EXISTS idx_employees_business_email_unique
            ON employees (business_id, lower(email))
            WHERE email <> '' AND status <> 'Archived')sql",
        /* 11 */ R"sql(CREATE INDEX IF NOT EXISTS idx_employees_business_status ON employees (business_id, status))sql",
        /* 12 */ R"sql(CREATE INDEX IF NOT EXISTS idx_employees_business_department
            ON employees (business_id, department)
            WHERE status <> 'Archived')sql",
        // The owner's own employee row of one exact shape; any other row stays.
        /* 13 */ R"sql(DELETE FROM employees AS e
            USING business_memberships AS bm
            WHERE bm.business_id = e.business_id
              AND bm.user_id = e.user_id
              AND bm.role = 'owner'
              AND e.role = 'Owner'
              AND e.department = 'Admin'
              AND e.can_login
              AND e.phone = ''
              AND e.address = ''
              AND e.notes = ''
              AND e.salary = 0)sql",

        // ---- Sign-in codes and sessions -----------------------------------
        /* 14 */ R"sql(CREATE TABLE IF NOT EXISTS otp_challenges (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            email TEXT NOT NULL,
            mode TEXT NOT NULL,
            code_hash TEXT NOT NULL,
            full_name TEXT NOT NULL DEFAULT '',
            business_name TEXT NOT NULL DEFAULT '',
            expires_at TIMESTAMPTZ NOT NULL,
            consumed_at TIMESTAMPTZ,
            attempt_count INTEGER NOT NULL DEFAULT 0,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 15 */ R"sql(CREATE INDEX IF NOT EXISTS idx_otp_challenges_email_created ON otp_challenges (email, created_at DESC))sql",
        /* 16 */ R"sql(CREATE TABLE IF NOT EXISTS sessions (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            user_id UUID NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            token_hash TEXT NOT NULL UNIQUE,
            expires_at TIMESTAMPTZ NOT NULL,
            revoked_at TIMESTAMPTZ,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 17 */ R"sql(CREATE INDEX IF NOT EXISTS idx_sessions_token_hash ON sessions (token_hash))sql",
        /* 18 */ R"sql(CREATE INDEX IF NOT EXISTS idx_sessions_user_id ON sessions (user_id))sql",

        // ---- Stock items and movements ------------------------------------
        // Quantities start as INTEGER here and become NUMERIC(14, 3) further down.
        /* 19 */ R"sql(CREATE TABLE IF NOT EXISTS stock_items (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            name TEXT NOT NULL,
            brand TEXT NOT NULL DEFAULT '',
            category TEXT NOT NULL DEFAULT '',
            tracking_type TEXT NOT NULL DEFAULT 'bulk',
            cost_price NUMERIC(14, 2) NOT NULL DEFAULT 0,
            selling_price NUMERIC(14, 2) NOT NULL DEFAULT 0,
            quantity INTEGER NOT NULL DEFAULT 0,
            low_stock_threshold INTEGER NOT NULL DEFAULT 0,
            image_name TEXT NOT NULL DEFAULT '',
            image_data TEXT NOT NULL DEFAULT '',
            notes TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL DEFAULT 'active',
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 20 */ R"sql(ALTER TABLE stock_items ADD COLUMN IF NOT EXISTS image_data TEXT NOT NULL DEFAULT '')sql",
        /* 21 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_items_business_status ON stock_items (business_id, status))sql",
        /* 22 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_items_business_category ON stock_items (business_id, category))sql",
        /* 23 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_items_business_active_updated
            ON stock_items (business_id, updated_at DESC, created_at DESC)
            WHERE status = 'active')sql",
        /* 24 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_items_business_active_category_updated
            ON stock_items (business_id, category, updated_at DESC, created_at DESC)
            WHERE status = 'active')sql",
        /* 25 */ R"sql(CREATE TABLE IF NOT EXISTS stock_movements (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            item_id UUID NOT NULL REFERENCES stock_items(id) ON DELETE CASCADE,
            created_by UUID REFERENCES users(id) ON DELETE SET NULL,
            movement_type TEXT NOT NULL,
            quantity_delta INTEGER NOT NULL,
            cost_price NUMERIC(14, 2) NOT NULL DEFAULT 0,
            selling_price NUMERIC(14, 2) NOT NULL DEFAULT 0,
            serials TEXT[] NOT NULL DEFAULT '{}'::TEXT[],
            notes TEXT NOT NULL DEFAULT '',
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 26 */ R"sql(ALTER TABLE stock_movements ADD COLUMN IF NOT EXISTS serials TEXT[] NOT NULL DEFAULT '{}'::TEXT[])sql",
        /* 27 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_movements_item_created ON stock_movements (item_id, created_at DESC))sql",
        /* 28 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_movements_business_item_delta
            ON stock_movements (business_id, item_id, quantity_delta))sql",
        /* 29 */ R"sql(CREATE INDEX IF NOT EXISTS idx_stock_movements_business_item_created
            ON stock_movements (business_id, item_id, created_at DESC))sql",

        // ---- Customers ----------------------------------------------------
        /* 30 */ R"sql(CREATE TABLE IF NOT EXISTS customers (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            customer_since DATE NOT NULL DEFAULT CURRENT_DATE,
            customer_type TEXT NOT NULL DEFAULT 'Retail',
            name TEXT NOT NULL,
            phone TEXT NOT NULL,
            email TEXT NOT NULL DEFAULT '',
            company TEXT NOT NULL DEFAULT '',
            source TEXT NOT NULL DEFAULT '',
            address TEXT NOT NULL DEFAULT '',
            credit_limit NUMERIC(14, 2) NOT NULL DEFAULT 0,
            opening_balance NUMERIC(14, 2) NOT NULL DEFAULT 0,
            notes TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL DEFAULT 'Active',
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 31 */ R"sql(CREATE INDEX IF NOT EXISTS idx_customers_business_status ON customers (business_id, status))sql",
        /* 32 */ R"sql(CREATE INDEX IF NOT EXISTS idx_customers_business_source ON customers (business_id, source))sql",
        /* 33 */ R"sql(CREATE INDEX IF NOT EXISTS idx_customers_business_updated ON customers (business_id, updated_at DESC))sql",

        // ---- Suppliers ----------------------------------------------------
        /* 34 */ R"sql(CREATE TABLE IF NOT EXISTS suppliers (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            supplier_since DATE NOT NULL DEFAULT CURRENT_DATE,
            supplier_type TEXT NOT NULL DEFAULT 'Local',
            name TEXT NOT NULL,
            contact_person TEXT NOT NULL DEFAULT '',
            phone TEXT NOT NULL,
            email TEXT NOT NULL DEFAULT '',
            category TEXT NOT NULL DEFAULT '',
            address TEXT NOT NULL DEFAULT '',
            tax_id TEXT NOT NULL DEFAULT '',
            payment_terms TEXT NOT NULL DEFAULT '',
            opening_balance NUMERIC(14, 2) NOT NULL DEFAULT 0,
            notes TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL DEFAULT 'Active',
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 35 */ R"sql(CREATE INDEX IF NOT EXISTS idx_suppliers_business_status ON suppliers (business_id, status))sql",
        /* 36 */ R"sql(CREATE INDEX IF NOT EXISTS idx_suppliers_business_category ON suppliers (business_id, category))sql",
        /* 37 */ R"sql(CREATE INDEX IF NOT EXISTS idx_suppliers_business_updated ON suppliers (business_id, updated_at DESC))sql",
        /* 38 */ R"sql(CREATE INDEX IF NOT EXISTS idx_suppliers_business_opening_balance
            ON suppliers (business_id, opening_balance DESC)
            WHERE status <> 'Archived')sql",

        // ---- Purchase orders, their lines and payments --------------------
        /* 39 */ R"sql(CREATE TABLE IF NOT EXISTS purchase_orders (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            supplier_id UUID REFERENCES suppliers(id) ON DELETE SET NULL,
            supplier_name TEXT NOT NULL,
            reference TEXT NOT NULL DEFAULT '',
            expected_date DATE,
            delivery_fee NUMERIC(14, 2) NOT NULL DEFAULT 0,
            notes TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL DEFAULT 'Draft',
            payment_status TEXT NOT NULL DEFAULT 'Unpaid',
            received_at TIMESTAMPTZ,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 40 */ R"sql(CREATE TABLE IF NOT EXISTS purchase_order_items (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            purchase_order_id UUID NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
            stock_item_id UUID REFERENCES stock_items(id) ON DELETE SET NULL,
            item_name TEXT NOT NULL,
            brand TEXT NOT NULL DEFAULT '',
            category TEXT NOT NULL DEFAULT '',
            tracking_type TEXT NOT NULL DEFAULT 'bulk',
            quantity INTEGER NOT NULL,
            unit_cost NUMERIC(14, 2) NOT NULL DEFAULT 0,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 41 */ R"sql(ALTER TABLE purchase_order_items ADD COLUMN IF NOT EXISTS brand TEXT NOT NULL DEFAULT '')sql",
        /* 42 */ R"sql(ALTER TABLE purchase_order_items ADD COLUMN IF NOT EXISTS tracking_type TEXT NOT NULL DEFAULT 'bulk')sql",
        /* 43 */ R"sql(CREATE TABLE IF NOT EXISTS purchase_order_payments (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            purchase_order_id UUID NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
            payment_date DATE,
            method TEXT NOT NULL DEFAULT '',
            reference TEXT NOT NULL DEFAULT '',
            amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 44 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_orders_business_status ON purchase_orders (business_id, status))sql",
        /* 45 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_orders_business_updated ON purchase_orders (business_id, updated_at DESC))sql",
        /* 46 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_orders_business_created ON purchase_orders (business_id, created_at DESC))sql",
        /* 47 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_orders_business_pending_updated
            ON purchase_orders (business_id, updated_at DESC)
            WHERE status IN ('Draft', 'Ordered', 'Partial'))sql",
        /* 48 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_order_items_order ON purchase_order_items (purchase_order_id))sql",
        /* 49 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_order_items_order_business
            ON purchase_order_items (purchase_order_id, business_id))sql",
        /* 50 */ R"sql(CREATE INDEX IF NOT EXISTS idx_purchase_order_payments_order ON purchase_order_payments (purchase_order_id))sql",
    });
}

} // namespace veltmark::db::migrations
