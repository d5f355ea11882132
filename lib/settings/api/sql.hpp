#pragma once

// The statements of the settings module. `$1` is always the business.

#include <string_view>

namespace veltmark::settings::sql {

// ---- business settings ------------------------------------------------------------

// The 42 columns of a settings read, in the order `readSettings` scans them;
// the logo is the 8th. Later columns read as their defaults when null.
#define VELTMARK_SETTINGS_COLUMNS(LOGO)                                                                              \
    "business_id::text, business_name, website, email, phone, address, logo_name, " LOGO ", currency_code, "         \
    "currency_label, receipt_template_id, auto_print_receipts, receipt_printer_url, receipt_printer_name, "          \
    "receipt_paper_width_mm, receipt_prefix, invoice_prefix, "                                                     \
    "COALESCE(quotation_prefix, 'QUO'), COALESCE(purchase_prefix, 'PO'), COALESCE(customer_prefix, 'CUS'), "       \
    "COALESCE(supplier_prefix, 'SUP'), COALESCE(employee_prefix, 'EMP'), COALESCE(item_prefix, 'ITM'), "           \
    "next_receipt_number, COALESCE(next_invoice_number, 1), COALESCE(next_quotation_number, 1), "                  \
    "COALESCE(next_purchase_number, 1), COALESCE(next_customer_number, 1), COALESCE(next_supplier_number, 1), "   \
    "COALESCE(next_employee_number, 1), COALESCE(next_item_number, 1), vat_enabled, vat_rate::float8, "            \
    "prices_include_tax, allow_out_of_stock, allow_discounts, require_serial_selection, pos_template_visibility, " \
    "notification_rules, payment_methods, created_at, updated_at"

inline constexpr std::string_view kGetSettingsWithLogo =
    "SELECT " VELTMARK_SETTINGS_COLUMNS("logo_data") " FROM business_settings WHERE business_id = $1";
inline constexpr std::string_view kGetSettingsWithoutLogo =
    "SELECT " VELTMARK_SETTINGS_COLUMNS("''::text") " FROM business_settings WHERE business_id = $1";

/// Makes the row with the column defaults and the business's name; nothing
/// when the row exists or the business does not.
inline constexpr std::string_view kEnsureSettings = R"sql(
INSERT INTO business_settings (business_id, business_name)
SELECT id, name FROM businesses WHERE id = $1
ON CONFLICT (business_id) DO NOTHING
)sql";

/// The partial update in one statement: $2 to $40 are the entries from
/// `business_name` to `payment_methods`, null when absent. A new row (only for
/// a business that exists) takes the given values and the first update's
/// defaults; an existing one the given values and, under its row lock, its
/// latest stored values for the rest.
inline constexpr std::string_view kUpsertSettings = R"sql(
INSERT INTO business_settings AS s (
    business_id, business_name, website, email, phone, address, logo_name, logo_data, currency_code,
    currency_label, receipt_template_id, auto_print_receipts, receipt_printer_url, receipt_printer_name,
    receipt_paper_width_mm, receipt_prefix, invoice_prefix, quotation_prefix, purchase_prefix, customer_prefix,
    supplier_prefix, employee_prefix, item_prefix, next_receipt_number, next_invoice_number,
    next_quotation_number, next_purchase_number, next_customer_number, next_supplier_number,
    next_employee_number, next_item_number, vat_enabled, vat_rate, prices_include_tax, allow_out_of_stock,
    allow_discounts, require_serial_selection, pos_template_visibility, notification_rules, payment_methods,
    updated_at)
SELECT b.id, COALESCE($2::text, b.name), COALESCE($3::text, ''), COALESCE($4::text, ''), COALESCE($5::text, ''),
       COALESCE($6::text, ''), COALESCE($7::text, ''), COALESCE($8::text, ''), COALESCE($9::text, 'UGX'),
       COALESCE($10::text, 'USh'), COALESCE($11::text, ''), COALESCE($12::boolean, false),
       COALESCE($13::text, ''), COALESCE($14::text, ''), COALESCE($15::integer, 80),
       COALESCE($16::text, 'SAL'), COALESCE($17::text, 'INV'), COALESCE($18::text, 'QUO'),
       COALESCE($19::text, 'PO'), COALESCE($20::text, 'CUS'), COALESCE($21::text, 'SUP'),
       COALESCE($22::text, 'EMP'), COALESCE($23::text, 'ITM'),
       COALESCE($24::integer, 1), COALESCE($25::integer, 1), COALESCE($26::integer, 1), COALESCE($27::integer, 1),
       COALESCE($28::integer, 1), COALESCE($29::integer, 1), COALESCE($30::integer, 1), COALESCE($31::integer, 1),
       COALESCE($32::boolean, false), COALESCE($33::numeric, 18), COALESCE($34::boolean, false),
       COALESCE($35::boolean, false), COALESCE($36::boolean, true), COALESCE($37::boolean, true),
       COALESCE($38::text, 'all'),
       COALESCE($39::text[], ARRAY['sales.created', 'sales.payment_recorded', 'purchasing.created',
                                   'purchasing.received', 'stock.low_stock', 'stock.restocked',
                                   'finance.transaction_created']::text[]),
       COALESCE($40::text[], ARRAY['Cash', 'Mobile Money', 'Card', 'Bank']::text[]),
       now()
FROM businesses AS b
WHERE b.id = $1
ON CONFLICT (business_id) DO UPDATE SET
    business_name = COALESCE($2::text, s.business_name),
    website = COALESCE($3::text, s.website),
    email = COALESCE($4::text, s.email),
    phone = COALESCE($5::text, s.phone),
    address = COALESCE($6::text, s.address),
    logo_name = COALESCE($7::text, s.logo_name),
    logo_data = COALESCE($8::text, s.logo_data),
    currency_code = COALESCE($9::text, s.currency_code),
    currency_label = COALESCE($10::text, s.currency_label),
    receipt_template_id = COALESCE($11::text, s.receipt_template_id),
    auto_print_receipts = COALESCE($12::boolean, s.auto_print_receipts),
    receipt_printer_url = COALESCE($13::text, s.receipt_printer_url),
    receipt_printer_name = COALESCE($14::text, s.receipt_printer_name),
    receipt_paper_width_mm = COALESCE($15::integer, s.receipt_paper_width_mm),
    receipt_prefix = COALESCE($16::text, s.receipt_prefix),
    invoice_prefix = COALESCE($17::text, s.invoice_prefix),
    quotation_prefix = COALESCE($18::text, s.quotation_prefix),
    purchase_prefix = COALESCE($19::text, s.purchase_prefix),
    customer_prefix = COALESCE($20::text, s.customer_prefix),
    supplier_prefix = COALESCE($21::text, s.supplier_prefix),
    employee_prefix = COALESCE($22::text, s.employee_prefix),
    item_prefix = COALESCE($23::text, s.item_prefix),
    next_receipt_number = COALESCE($24::integer, s.next_receipt_number),
    next_invoice_number = COALESCE($25::integer, s.next_invoice_number),
    next_quotation_number = COALESCE($26::integer, s.next_quotation_number),
    next_purchase_number = COALESCE($27::integer, s.next_purchase_number),
    next_customer_number = COALESCE($28::integer, s.next_customer_number),
    next_supplier_number = COALESCE($29::integer, s.next_supplier_number),
    next_employee_number = COALESCE($30::integer, s.next_employee_number),
    next_item_number = COALESCE($31::integer, s.next_item_number),
    vat_enabled = COALESCE($32::boolean, s.vat_enabled),
    vat_rate = COALESCE($33::numeric, s.vat_rate),
    prices_include_tax = COALESCE($34::boolean, s.prices_include_tax),
    allow_out_of_stock = COALESCE($35::boolean, s.allow_out_of_stock),
    allow_discounts = COALESCE($36::boolean, s.allow_discounts),
    require_serial_selection = COALESCE($37::boolean, s.require_serial_selection),
    pos_template_visibility = COALESCE($38::text, s.pos_template_visibility),
    notification_rules = COALESCE($39::text[], s.notification_rules),
    payment_methods = COALESCE($40::text[], s.payment_methods),
    updated_at = now()
RETURNING )sql" VELTMARK_SETTINGS_COLUMNS("logo_data");

#undef VELTMARK_SETTINGS_COLUMNS

/// $2 the trimmed new name.
inline constexpr std::string_view kRenameBusiness = "UPDATE businesses SET name = $2, updated_at = now() WHERE id = $1";

/// Whether the stored next receipt, invoice and quotation numbers are at or
/// below the highest number already held under the prefix in force (the
/// numbering's prefix: the stored one, or its default when empty). Sales
/// hold receipt numbers; quotations and invoices share the documents'
/// numbers. A kind without any such record is not in use. Only the kinds flagged by $2, $3, $4 are looked at.
inline constexpr std::string_view kNumbersInUse = R"sql(
WITH s AS (
    SELECT COALESCE(NULLIF(receipt_prefix, ''), 'SAL') || '-' AS receipt,
           COALESCE(NULLIF(invoice_prefix, ''), 'INV') || '-' AS invoice,
           COALESCE(NULLIF(quotation_prefix, ''), 'QUO') || '-' AS quotation,
           next_receipt_number, next_invoice_number, next_quotation_number
    FROM business_settings
    WHERE business_id = $1
)
SELECT
    CASE WHEN $2::boolean THEN COALESCE(s.next_receipt_number <= (
        SELECT max(substr(x.receipt_number, length(s.receipt) + 1)::numeric)
        FROM sales AS x
        WHERE x.business_id = $1
          AND left(x.receipt_number, length(s.receipt)) = s.receipt
          AND substr(x.receipt_number, length(s.receipt) + 1) ~ '^[0-9]+$'), false) ELSE false END,
    CASE WHEN $3::boolean THEN COALESCE(s.next_invoice_number <= (
        SELECT max(substr(d.document_number, length(s.invoice) + 1)::numeric)
        FROM documents AS d
        WHERE d.business_id = $1
          AND left(d.document_number, length(s.invoice)) = s.invoice
          AND substr(d.document_number, length(s.invoice) + 1) ~ '^[0-9]+$'), false) ELSE false END,
    CASE WHEN $4::boolean THEN COALESCE(s.next_quotation_number <= (
        SELECT max(substr(d.document_number, length(s.quotation) + 1)::numeric)
        FROM documents AS d
        WHERE d.business_id = $1
          AND left(d.document_number, length(s.quotation)) = s.quotation
          AND substr(d.document_number, length(s.quotation) + 1) ~ '^[0-9]+$'), false) ELSE false END
FROM s
)sql";

// ---- till templates ---------------------------------------------------------------

#define VELTMARK_TEMPLATE_COLUMNS \
    "id::text, business_id::text, name, icon, fields::text, status, is_standard, created_at, updated_at"

inline constexpr std::string_view kListTemplates = "SELECT " VELTMARK_TEMPLATE_COLUMNS
                                                   " FROM pos_templates WHERE business_id = $1";

/// $2 name, $3 icon, $4 fields (JSON), $5 status.
inline constexpr std::string_view kInsertTemplate =
    "INSERT INTO pos_templates (business_id, name, icon, fields, status) VALUES ($1, $2, $3, $4::jsonb, $5) "
    "RETURNING " VELTMARK_TEMPLATE_COLUMNS;

/// Replaces a custom template. $2 id, $3 name, $4 icon, $5 fields, $6 status.
inline constexpr std::string_view kUpdateTemplate =
    "UPDATE pos_templates SET name = $3, icon = $4, fields = $5::jsonb, status = $6, updated_at = now() "
    "WHERE business_id = $1 AND id = $2 AND is_standard = false RETURNING " VELTMARK_TEMPLATE_COLUMNS;

/// Removes a custom template and gives it back. $2 id.
inline constexpr std::string_view kDeleteTemplate =
    "DELETE FROM pos_templates WHERE business_id = $1 AND id = $2 AND is_standard = false "
    "RETURNING " VELTMARK_TEMPLATE_COLUMNS;

#undef VELTMARK_TEMPLATE_COLUMNS

} // namespace veltmark::settings::sql
