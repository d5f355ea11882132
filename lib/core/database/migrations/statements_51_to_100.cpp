/*
 * Appends the SQL statements numbered 51 to 100 to the list of schema migrations for PostgreSQL.
 * They create tables for business settings, notifications, idempotent writes, till templates,
 * sales, documents and the finance ledger, add indexes and columns, and end with two data fixes.
 * List order matters: a foreign key, index or ALTER needs its table to exist before it runs. The
 * statements can also be run again on a database that has them already, as the schema tests do, so
 * creation is guarded by IF NOT EXISTS. New statements here must keep both properties.
 */
#include "lib/core/database/migrations/statements.hpp"

namespace veltmark::db::migrations {

// The numbers in the leading comments are positions counted from 1, so they hold only if the list
// already has 50 entries at the call and this block adds exactly 50. Other places refer to such
// positions (149, 157 and 158 in the comments below, migrateFirst(98) in
// schema_backfill_test.cpp), so an entry put in or taken out in the middle shifts the later ones.
// Each entry is a view of a string literal, which lives as long as the program, so the views stay
// valid after the return; a view of a locally built std::string would dangle.
void appendStatements51To100(std::vector<std::string_view>& list) {
    // A new column belongs both in CREATE TABLE and in an ADD COLUMN IF NOT EXISTS statement, as
    // receipt_copies does in 51 and 55, because CREATE TABLE IF NOT EXISTS leaves an existing
    // table alone. SET DEFAULT in 52 and 82 affects later inserts, not stored rows. Statement 99
    // needs the table of 98: with FIN-00042 as highest number a business gets 43, with no usable
    // number 0 + 1 = 1. Its INTEGER limit is 2147483646, so that adding one still gives
    // 2147483647, the largest value that type holds. Statement 100 casts ids to TEXT because
    // source_record_id is TEXT.
    list.insert(list.end(), {
        // ---- Business settings: profile, till, receipts and record counters
        // Every column has a default: a numbered creator may insert the row
        // with only the business id and its counter.
        /* 51 */ R"sql(CREATE TABLE IF NOT EXISTS business_settings (
            business_id UUID PRIMARY KEY REFERENCES businesses(id) ON DELETE CASCADE,
            business_name TEXT NOT NULL DEFAULT '',
            website TEXT NOT NULL DEFAULT '',
            email TEXT NOT NULL DEFAULT '',
            phone TEXT NOT NULL DEFAULT '',
            address TEXT NOT NULL DEFAULT '',
            logo_name TEXT NOT NULL DEFAULT '',
            logo_data TEXT NOT NULL DEFAULT '',
            currency_code TEXT NOT NULL DEFAULT 'UGX',
            currency_label TEXT NOT NULL DEFAULT 'UGX - Ugandan shilling',
            receipt_template_id TEXT NOT NULL DEFAULT 'branded',
            auto_print_receipts BOOLEAN NOT NULL DEFAULT FALSE,
            receipt_copies INTEGER NOT NULL DEFAULT 1,
            receipt_printer_url TEXT NOT NULL DEFAULT '',
            receipt_printer_name TEXT NOT NULL DEFAULT '',
            receipt_paper_width_mm INTEGER NOT NULL DEFAULT 80,
            receipt_prefix TEXT NOT NULL DEFAULT 'SAL',
            invoice_prefix TEXT NOT NULL DEFAULT 'INV',
            quotation_prefix TEXT NOT NULL DEFAULT 'QUO',
            next_receipt_number INTEGER NOT NULL DEFAULT 1,
            next_invoice_number INTEGER NOT NULL DEFAULT 1,
            next_quotation_number INTEGER NOT NULL DEFAULT 1,
            vat_enabled BOOLEAN NOT NULL DEFAULT FALSE,
            vat_rate NUMERIC(6, 3) NOT NULL DEFAULT 18,
            prices_include_tax BOOLEAN NOT NULL DEFAULT FALSE,
            allow_out_of_stock BOOLEAN NOT NULL DEFAULT FALSE,
            allow_discounts BOOLEAN NOT NULL DEFAULT TRUE,
            require_serial_selection BOOLEAN NOT NULL DEFAULT TRUE,
            pos_template_visibility TEXT NOT NULL DEFAULT 'all',
            notification_rules TEXT[] NOT NULL DEFAULT ARRAY[
                'sales.created', 'sales.payment_recorded', 'purchasing.created', 'purchasing.received',
                'stock.low_stock', 'stock.restocked', 'finance.transaction_created'
            ]::TEXT[],
            payment_methods TEXT[] NOT NULL DEFAULT ARRAY['Cash', 'Mobile Money', 'Card', 'Bank']::TEXT[],
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 52 */ R"sql(ALTER TABLE business_settings ALTER COLUMN vat_enabled SET DEFAULT FALSE)sql",
        /* 53 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS pos_template_visibility TEXT NOT NULL DEFAULT 'all')sql",
        /* 54 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS auto_print_receipts BOOLEAN NOT NULL DEFAULT FALSE)sql",
        /* 55 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS receipt_copies INTEGER NOT NULL DEFAULT 1)sql",
        /* 56 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS receipt_printer_url TEXT NOT NULL DEFAULT '')sql",
        /* 57 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS receipt_printer_name TEXT NOT NULL DEFAULT '')sql",
        /* 58 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS receipt_paper_width_mm INTEGER NOT NULL DEFAULT 80)sql",
        /* 59 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS quotation_prefix TEXT NOT NULL DEFAULT 'QUO')sql",
        /* 60 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS next_invoice_number INTEGER NOT NULL DEFAULT 1)sql",
        /* 61 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS next_quotation_number INTEGER NOT NULL DEFAULT 1)sql",
        /* 62 */ R"sql(ALTER TABLE business_settings ADD COLUMN IF NOT EXISTS notification_rules TEXT[] NOT NULL DEFAULT ARRAY[
            'sales.created', 'sales.payment_recorded', 'purchasing.created', 'purchasing.received',
            'stock.low_stock', 'stock.restocked', 'finance.transaction_created'
        ]::TEXT[])sql",

        // ---- Notifications, push devices and queued deliveries ------------
        /* 63 */ R"sql(CREATE TABLE IF NOT EXISTS notifications (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            actor_user_id UUID REFERENCES users(id) ON DELETE SET NULL,
            event_key TEXT NOT NULL,
            module TEXT NOT NULL,
            title TEXT NOT NULL,
            body TEXT NOT NULL,
            route TEXT NOT NULL DEFAULT '',
            payload JSONB NOT NULL DEFAULT '{}'::JSONB,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 64 */ R"sql(CREATE TABLE IF NOT EXISTS notification_devices (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            user_id UUID NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            platform TEXT NOT NULL,
            device_token TEXT NOT NULL,
            device_name TEXT NOT NULL DEFAULT '',
            app_version TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL DEFAULT 'active',
            last_seen_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            UNIQUE (user_id, business_id, platform, device_token)
        ))sql",
        /* 65 */ R"sql(CREATE TABLE IF NOT EXISTS notification_deliveries (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            notification_id UUID NOT NULL REFERENCES notifications(id) ON DELETE CASCADE,
            user_id UUID NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            device_id UUID NOT NULL REFERENCES notification_devices(id) ON DELETE CASCADE,
            provider TEXT NOT NULL DEFAULT '',
            status TEXT NOT NULL DEFAULT 'pending',
            error_message TEXT NOT NULL DEFAULT '',
            sent_at TIMESTAMPTZ,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            UNIQUE (notification_id, device_id)
        ))sql",
        /* 66 */ R"sql(CREATE INDEX IF NOT EXISTS idx_notifications_business_created ON notifications (business_id, created_at DESC))sql",
        /* 67 */ R"sql(CREATE INDEX IF NOT EXISTS idx_notification_devices_business_user
            ON notification_devices (business_id, user_id, status))sql",
        /* 68 */ R"sql(CREATE INDEX IF NOT EXISTS idx_notification_deliveries_status ON notification_deliveries (status, created_at))sql",

        // ---- Idempotent writes --------------------------------------------
        /* 69 */ R"sql(CREATE TABLE IF NOT EXISTS idempotency_keys (
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            device_id TEXT NOT NULL,
            request_id TEXT NOT NULL,
            scope TEXT NOT NULL,
            entity_type TEXT NOT NULL DEFAULT '',
            entity_id UUID,
            response JSONB NOT NULL DEFAULT '{}'::JSONB,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            completed_at TIMESTAMPTZ,
            PRIMARY KEY (business_id, device_id, request_id)
        ))sql",
        /* 70 */ R"sql(CREATE INDEX IF NOT EXISTS idx_idempotency_keys_entity
            ON idempotency_keys (business_id, entity_type, entity_id)
            WHERE entity_id IS NOT NULL)sql",

        // ---- Till templates -----------------------------------------------
        /* 71 */ R"sql(CREATE TABLE IF NOT EXISTS pos_templates (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            name TEXT NOT NULL,
            icon TEXT NOT NULL DEFAULT 'layoutTemplate',
            fields JSONB NOT NULL DEFAULT '[]'::JSONB,
            status TEXT NOT NULL DEFAULT 'Active',
            is_standard BOOLEAN NOT NULL DEFAULT FALSE,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 72 */ R"sql(CREATE INDEX IF NOT EXISTS idx_pos_templates_business_updated ON pos_templates (business_id, updated_at DESC))sql",

        // ---- Sales, their lines and payments ------------------------------
        /* 73 */ R"sql(CREATE TABLE IF NOT EXISTS sales (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            customer_id UUID REFERENCES customers(id) ON DELETE SET NULL,
            customer_name TEXT NOT NULL DEFAULT '',
            customer_phone TEXT NOT NULL DEFAULT '',
            receipt_number TEXT NOT NULL,
            subtotal NUMERIC(14, 2) NOT NULL DEFAULT 0,
            discount_amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            tax_amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            prices_include_tax BOOLEAN NOT NULL DEFAULT FALSE,
            total_amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            amount_paid NUMERIC(14, 2) NOT NULL DEFAULT 0,
            change_due NUMERIC(14, 2) NOT NULL DEFAULT 0,
            payment_status TEXT NOT NULL DEFAULT 'Unpaid',
            status TEXT NOT NULL DEFAULT 'Completed',
            created_by UUID REFERENCES users(id) ON DELETE SET NULL,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            UNIQUE (business_id, receipt_number)
        ))sql",
        /* 74 */ R"sql(CREATE TABLE IF NOT EXISTS sale_items (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            sale_id UUID NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
            stock_item_id UUID REFERENCES stock_items(id) ON DELETE SET NULL,
            item_name TEXT NOT NULL,
            quantity INTEGER NOT NULL,
            unit_price NUMERIC(14, 2) NOT NULL DEFAULT 0,
            line_total NUMERIC(14, 2) NOT NULL DEFAULT 0,
            serials TEXT[] NOT NULL DEFAULT '{}'::TEXT[],
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 75 */ R"sql(CREATE TABLE IF NOT EXISTS sale_payments (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            sale_id UUID NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
            method TEXT NOT NULL,
            amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            reference TEXT NOT NULL DEFAULT '',
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 76 */ R"sql(CREATE INDEX IF NOT EXISTS idx_sales_business_created ON sales (business_id, created_at DESC))sql",
        /* 77 */ R"sql(CREATE INDEX IF NOT EXISTS idx_sale_items_sale ON sale_items (sale_id))sql",
        /* 78 */ R"sql(CREATE INDEX IF NOT EXISTS idx_sale_items_business_sale ON sale_items (business_id, sale_id))sql",
        /* 79 */ R"sql(CREATE INDEX IF NOT EXISTS idx_sale_payments_sale ON sale_payments (sale_id))sql",
        /* 80 */ R"sql(CREATE INDEX IF NOT EXISTS idx_sale_payments_business_sale ON sale_payments (business_id, sale_id))sql",
        /* 81 */ R"sql(ALTER TABLE sales ADD COLUMN IF NOT EXISTS prices_include_tax BOOLEAN NOT NULL DEFAULT FALSE)sql",
        /* 82 */ R"sql(ALTER TABLE sales ALTER COLUMN payment_status SET DEFAULT 'Unpaid')sql",

        // ---- Quotations and invoices, their lines and payments ------------
        // Both kinds share one space of numbers per business; their prefixes
        // keep them apart.
        /* 83 */ R"sql(CREATE TABLE IF NOT EXISTS documents (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            customer_id UUID REFERENCES customers(id) ON DELETE SET NULL,
            customer_name TEXT NOT NULL DEFAULT '',
            customer_phone TEXT NOT NULL DEFAULT '',
            document_type TEXT NOT NULL,
            document_number TEXT NOT NULL,
            issue_date DATE NOT NULL DEFAULT CURRENT_DATE,
            due_date DATE,
            subtotal NUMERIC(14, 2) NOT NULL DEFAULT 0,
            discount_amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            tax_amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            prices_include_tax BOOLEAN NOT NULL DEFAULT FALSE,
            total_amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            amount_paid NUMERIC(14, 2) NOT NULL DEFAULT 0,
            balance_due NUMERIC(14, 2) NOT NULL DEFAULT 0,
            payment_status TEXT NOT NULL DEFAULT 'Unpaid',
            status TEXT NOT NULL DEFAULT 'Draft',
            notes TEXT NOT NULL DEFAULT '',
            created_by UUID REFERENCES users(id) ON DELETE SET NULL,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            UNIQUE (business_id, document_number)
        ))sql",
        /* 84 */ R"sql(CREATE TABLE IF NOT EXISTS document_items (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            document_id UUID NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
            stock_item_id UUID REFERENCES stock_items(id) ON DELETE SET NULL,
            item_name TEXT NOT NULL,
            quantity INTEGER NOT NULL,
            unit_price NUMERIC(14, 2) NOT NULL DEFAULT 0,
            line_total NUMERIC(14, 2) NOT NULL DEFAULT 0,
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 85 */ R"sql(CREATE TABLE IF NOT EXISTS document_payments (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            document_id UUID NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
            method TEXT NOT NULL,
            amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            reference TEXT NOT NULL DEFAULT '',
            created_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        /* 86 */ R"sql(CREATE INDEX IF NOT EXISTS idx_documents_business_type_created
            ON documents (business_id, document_type, created_at DESC))sql",
        /* 87 */ R"sql(CREATE INDEX IF NOT EXISTS idx_document_items_document ON document_items (document_id))sql",
        /* 88 */ R"sql(CREATE INDEX IF NOT EXISTS idx_document_payments_document ON document_payments (document_id))sql",

        // ---- Finance ledger and its numbering -----------------------------
        /* 89 */ R"sql(CREATE TABLE IF NOT EXISTS finance_transactions (
            id UUID PRIMARY KEY DEFAULT gen_random_uuid(),
            business_id UUID NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
            created_by UUID REFERENCES users(id) ON DELETE SET NULL,
            transaction_no TEXT NOT NULL,
            transaction_date DATE NOT NULL DEFAULT CURRENT_DATE,
            transaction_type TEXT NOT NULL,
            category TEXT NOT NULL,
            counterparty TEXT NOT NULL DEFAULT '',
            account TEXT NOT NULL,
            reference TEXT NOT NULL DEFAULT '',
            description TEXT NOT NULL,
            amount NUMERIC(14, 2) NOT NULL DEFAULT 0,
            status TEXT NOT NULL DEFAULT 'Pending',
            notes TEXT NOT NULL DEFAULT '',
            source TEXT NOT NULL DEFAULT 'manual',
            source_record_id TEXT NOT NULL DEFAULT '',
            source_payment_id TEXT NOT NULL DEFAULT '',
            created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now(),
            UNIQUE (business_id, transaction_no)
        ))sql",
        /* 90 */ R"sql(ALTER TABLE finance_transactions ADD COLUMN IF NOT EXISTS source_record_id TEXT NOT NULL DEFAULT '')sql",
        /* 91 */ R"sql(ALTER TABLE finance_transactions ADD COLUMN IF NOT EXISTS source_payment_id TEXT NOT NULL DEFAULT '')sql",
        /* 92 */ R"sql(CREATE INDEX IF NOT EXISTS idx_finance_transactions_business_updated
            ON finance_transactions (business_id, updated_at DESC))sql",
        /* 93 */ R"sql(CREATE INDEX IF NOT EXISTS idx_finance_transactions_business_date
            ON finance_transactions (business_id, transaction_date DESC))sql",
        /* 94 */ R"sql(CREATE INDEX IF NOT EXISTS idx_finance_transactions_business_type_date
            ON finance_transactions (business_id, transaction_type, transaction_date DESC)
            WHERE status <> 'Deleted')sql",
        /* 95 */ R"sql(CREATE INDEX IF NOT EXISTS idx_finance_transactions_business_lower_type_date
            ON finance_transactions (business_id, lower(transaction_type), transaction_date DESC)
            WHERE status <> 'Deleted')sql",
        /* 96 */ R"sql(CREATE INDEX IF NOT EXISTS idx_finance_transactions_business_status
            ON finance_transactions (business_id, status))sql",
        /* 97 */ R"sql(CREATE INDEX IF NOT EXISTS idx_finance_transactions_business_source
            ON finance_transactions (business_id, source, source_record_id))sql",
        /* 98 */ R"sql(CREATE TABLE IF NOT EXISTS finance_transaction_sequences (
            business_id UUID PRIMARY KEY REFERENCES businesses(id) ON DELETE CASCADE,
            next_number INTEGER NOT NULL DEFAULT 1,
            updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
        ))sql",
        // Seed or raise every business's finance counter past the highest
        // number in use: all the digits of a `transaction_no` read together as
        // one number. Texts of more than 18 digits are no number of this series
        // and are skipped, as the ledger writer skips them, so counters stay
        // within 64 bits. Until the counter column is widened to BIGINT further
        // down (older databases), numbers that do not fit it are skipped too.
        // The counter is never lowered, and a row already far enough is left
        // untouched. This reads the whole ledger, so it runs only while the
        // ledger has no index by number (a new or an older database); once
        // statement 149 has built that index, statement 158 does the same
        // through it at every start, at the cost of one lookup per business.
        /* 99 */ R"sql(WITH counter_limit AS (
            SELECT CASE WHEN a.atttypid = 'bigint'::REGTYPE::OID
                        THEN 999999999999999999::NUMERIC
                        ELSE 2147483646::NUMERIC END AS highest
            FROM pg_attribute AS a
            WHERE a.attrelid = 'finance_transaction_sequences'::REGCLASS AND a.attname = 'next_number'
        ), numbers AS (
            SELECT business_id, CASE WHEN length(digits) BETWEEN 1 AND 18 THEN digits::NUMERIC END AS number
            FROM (
                SELECT business_id, regexp_replace(transaction_no, '[^0-9]', '', 'g') AS digits
                FROM finance_transactions
            ) AS t
        ), used AS (
            SELECT business_id, max(number) AS highest
            FROM numbers
            WHERE number <= (SELECT highest FROM counter_limit)
            GROUP BY business_id
        )
        INSERT INTO finance_transaction_sequences AS seq (business_id, next_number, updated_at)
        SELECT b.id, COALESCE(used.highest, 0) + 1, now()
        FROM businesses AS b
        LEFT JOIN used ON used.business_id = b.id
        WHERE to_regclass('idx_finance_transactions_business_number') IS NULL
        ON CONFLICT (business_id) DO UPDATE
        SET next_number = EXCLUDED.next_number, updated_at = now()
        WHERE seq.next_number < EXCLUDED.next_number)sql",
        // Ledger rows of archived stock items and of their movements, looked
        // up from the archived records (through the index of statement 157
        // once it exists), so that a start need not read the whole ledger.
        /* 100 */ R"sql(DELETE FROM finance_transactions AS ft
            WHERE ft.source = 'stock'
              AND ft.source_record_id IN (
                  SELECT si.id::TEXT FROM stock_items AS si WHERE si.status = 'archived'
                  UNION ALL
                  SELECT sm.id::TEXT
                  FROM stock_movements AS sm
                  JOIN stock_items AS si ON si.id = sm.item_id AND si.business_id = sm.business_id
                  WHERE si.status = 'archived'
              ))sql",
    });
}

} // namespace veltmark::db::migrations
