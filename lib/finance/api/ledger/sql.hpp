#pragma once

#include <string_view>

namespace veltmark::finance::ledger::sql {

// The steps that hand out the next number of business $1, shared by every
// statement that writes a ledger row: `used` (the highest number in use, from
// the per-business index on ledger_number) and `sequence` (its `number`).
#define VELTMARK_LEDGER_NUMBER_STEPS                                                                   \
    " used AS ("                                                                                      \
    "    SELECT COALESCE(MAX(ledger_number(transaction_no)), 0) AS highest"                           \
    "    FROM finance_transactions WHERE business_id = $1"                                            \
    "), sequence AS ("                                                                                \
    "    INSERT INTO finance_transaction_sequences AS s (business_id, next_number, updated_at)"       \
    "    SELECT $1, used.highest + 2, now() FROM used"                                                \
    "    ON CONFLICT (business_id) DO UPDATE"                                                         \
    "    SET next_number = GREATEST(s.next_number::bigint, (SELECT highest + 1 FROM used)) + 1,"      \
    "        updated_at = now()"                                                                      \
    "    RETURNING next_number::bigint - 1 AS number"                                                 \
    ") "


// Numbers and inserts one ledger row in one statement. The number is the
// larger of the business's sequence row and the highest number already used
// plus one (a number is all the digits of a `transaction_no` read together;
// texts of more than 18 digits cannot be a number of this series and are
// left out so the arithmetic stays within 64 bits). The upsert locks the
// sequence row until the transaction ends, so writers of one business number
// one after the other; after waiting, the upsert sees the row the previous
// writer left, which is always ahead of every number it handed out.
//
// $1 business, $2 created_by (empty: NULL), $3 date "YYYY-MM-DD", $4 type,
// $5 category, $6 counterparty, $7 account, $8 reference, $9 description,
// $10 amount, $11 status, $12 notes, $13 source, $14 source record id,
// $15 source payment id.
inline constexpr std::string_view kInsertNumbered = "WITH" VELTMARK_LEDGER_NUMBER_STEPS R"sql(
INSERT INTO finance_transactions (
    business_id, created_by, transaction_no, transaction_date, transaction_type, category,
    counterparty, account, reference, description, amount, status, notes,
    source, source_record_id, source_payment_id)
SELECT $1, NULLIF($2, '')::uuid, 'FIN-' || lpad(sequence.number::text, GREATEST(5, length(sequence.number::text)), '0'),
       $3::date, $4, $5, $6, $7, $8, $9, $10::numeric, $11, $12, $13, $14, $15
FROM sequence
RETURNING id, business_id, transaction_no, transaction_date, transaction_type, category,
          counterparty, account, reference, description, amount, status, notes, source,
          source_record_id, source_payment_id, created_at, updated_at, created_by
)sql";

// Numbers and inserts many ledger rows in one statement, as if they were
// inserted one after the other with kInsertNumbered: the first number is the
// larger of the sequence row and the highest number used plus one, the rows
// take the following numbers in list order, and the sequence row is advanced
// past the last in one update (one upsert per block rather than per row, which
// also keeps a long backfill from piling up versions of the sequence row).
//
// $1 business, $2 number of rows, then one array per column, element i for
// row i: $3 dates "YYYY-MM-DD", $4 types, $5 categories, $6 counterparties,
// $7 accounts, $8 references, $9 descriptions, $10 amounts, $11 statuses,
// $12 notes, $13 sources, $14 source record ids, $15 source payment ids.
inline constexpr std::string_view kInsertNumberedBlock = R"sql(
WITH used AS (
    SELECT COALESCE(MAX(ledger_number(transaction_no)), 0) AS highest
    FROM finance_transactions WHERE business_id = $1
), sequence AS (
    INSERT INTO finance_transaction_sequences AS s (business_id, next_number, updated_at)
    SELECT $1, used.highest + 1 + $2::bigint, now() FROM used
    ON CONFLICT (business_id) DO UPDATE
    SET next_number = GREATEST(s.next_number::bigint, (SELECT highest + 1 FROM used)) + $2::bigint,
        updated_at = now()
    RETURNING next_number::bigint - $2::bigint AS first
)
INSERT INTO finance_transactions (
    business_id, transaction_no, transaction_date, transaction_type, category, counterparty, account,
    reference, description, amount, status, notes, source, source_record_id, source_payment_id)
SELECT $1, 'FIN-' || lpad(n.number::text, GREATEST(5, length(n.number::text)), '0'),
       e.day::date, e.type, e.category, e.counterparty, e.account, e.reference, e.description,
       e.amount::numeric, e.status, e.notes, e.source, e.record_id, e.payment_id
FROM sequence
CROSS JOIN unnest($3::text[], $4::text[], $5::text[], $6::text[], $7::text[], $8::text[], $9::text[],
                  $10::text[], $11::text[], $12::text[], $13::text[], $14::text[], $15::text[])
    WITH ORDINALITY AS e(day, type, category, counterparty, account, reference, description, amount, status,
                         notes, source, record_id, payment_id, position)
CROSS JOIN LATERAL (SELECT sequence.first + e.position - 1 AS number) AS n
ORDER BY e.position
)sql";

inline constexpr std::string_view kDeleteSourceEntries = R"sql(
DELETE FROM finance_transactions
WHERE business_id = $1 AND source = $2 AND source_record_id = $3
)sql";

} // namespace veltmark::finance::ledger::sql
