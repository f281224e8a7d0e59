/*
 * Stores bank statements and their lines in SQLite and reads the lines back, on a connection the
 * caller supplies, so that several calls can share one transaction. An import inserts the
 * statement row first, then its lines under the id returned, from JSON text that bank_entry_rows
 * prepares beforehand without a connection. Reads of entries use one column mapping for both the
 * SELECT list and the record made from a row. Reads and updates filter on the company, so another
 * company's id matches nothing.
 */
#include "bank/store.hpp"

#include <fmt/format.h>

#include <utility>

#include "common/ids.hpp"
#include "common/try.hpp"
#include "records/record_text_writer.hpp"
#include "storage/stored_record.hpp"

// The columns of an entry as the store reads them.
template <>
struct quorvane::storage::Stored<quorvane::bank::BankEntry> {
    using T = bank::BankEntry;
    static constexpr std::string_view table = "bank_entries";
    static constexpr std::size_t keys = 1;
    // The SELECT list is made from this tuple, and rows are read back through it, so a new field
    // of the record needs its column here. `company_id`, `bank_ref` and `created_at` are used in
    // the SQL but not read into the record.
    static constexpr auto columns = std::tuple{
        column("id", &T::id),
        column("statement_id", &T::statement_id),
        column("booked_on", &T::booked_on),
        column("amount", &T::amount),
        column("currency", &T::currency),
        column("counterparty_name", &T::counterparty_name),
        column("counterparty_iban", &T::counterparty_iban),
        column("description", &T::description),
        column("structured_ref", &T::structured_ref),
        column("status", &T::status),
        column("matched_invoice_id", &T::matched_invoice_id),
    };
};

namespace quorvane::bank {
namespace {

const std::string& entry_columns() {
    static const std::string columns = storage::column_list<BankEntry>();
    return columns;
}

}  // namespace

storage::Result<std::string> insert_bank_statement(storage::Connection& conn, std::string_view company_id,
                                                   const std::optional<std::string>& account_iban,
                                                   const std::optional<std::string>& filename) {
    std::string id = new_uuid_hex();
    QV_CHECK(
        conn.execute("INSERT INTO bank_statements (company_id, id, account_iban, filename) VALUES (?1, ?2, ?3, ?4)",
                     {company_id, id, account_iban, filename}));
    return id;
}

// One statement for the whole file: each line as an array of its column values,
// in the order the INSERT names them, all in one bound JSON array. (A statement
// per line kept a statement journal of its own, which past a few pages SQLite
// writes to a temporary file: hundreds of thousands of writes for a large file.)
constexpr std::string_view insert_entries_sql =
    "INSERT OR IGNORE INTO bank_entries (company_id, id, statement_id, bank_ref, booked_on, amount, currency, "
    "counterparty_name, counterparty_iban, description, structured_ref) "
    "SELECT ?1, value ->> 0, ?2, value ->> 1, value ->> 2, value ->> 3, value ->> 4, value ->> 5, value ->> 6, "
    "value ->> 7, value ->> 8 FROM json_each(?3)";

// Position alone ties a value to its column: the order of the `add` calls must match `value ->> 0`
// to `value ->> 8` in the INSERT. An absent optional must still take its place, or the values
// behind it would shift. No lines give "[]".
std::string bank_entry_rows(const std::vector<BankLine>& lines) {
    std::string rows = "[";
    for (const BankLine& line : lines) {
        if (rows.size() > 1) rows.push_back(',');
        char separator = '[';
        const auto add = [&](const auto& value) {
            // Writes the current separator and leaves a comma for the next value, so the first of
            // the nine opens the array with '[' and the others follow a ','.
            rows.push_back(std::exchange(separator, ','));
            records::append_value_text(rows, value);
        };
        // Made before it is known whether the line is new; if the INSERT ignores the line, this id
        // is never stored.
        add(new_uuid_hex());
        add(line.bank_ref);
        add(line.booked_on);
        add(line.amount);
        add(line.currency);
        add(line.counterparty_name);
        add(line.counterparty_iban);
        add(line.description);
        add(line.structured_ref);
        rows.push_back(']');
    }
    rows.push_back(']');
    rows.shrink_to_fit();  // held until the turn comes
    return rows;
}

// An estimate of what the INSERT takes beside the text itself. The import adds both when it holds
// room, so 1 MiB of rows counts as about 6 MiB.
std::size_t bank_entry_rows_reading(std::string_view rows) { return 5 * rows.size(); }

// Answers how many rows were inserted. Lines passed over by OR IGNORE are not in it, and the
// import takes its skipped count from the difference: 10 lines with 7 inserted leave 3.
storage::Result<std::int64_t> insert_bank_entries(storage::Connection& conn, std::string_view company_id,
                                                  std::string_view statement_id, std::string_view rows) {
    return conn.execute(insert_entries_sql, {company_id, statement_id, rows});
}

// An empty `status` switches the status filter off. Lines booked on the same day come latest
// stored first, by `created_at`. Each row is turned into a record and handed to `take` at once, so
// the list is not gathered here.
storage::Result<void> for_each_bank_entry(storage::Connection& conn, std::string_view company_id,
                                          std::string_view status, const BankEntrySink& take) {
    return conn.for_each_row(fmt::format("SELECT {} FROM bank_entries WHERE company_id = ?1 AND "
                                         "(?2 = '' OR status = ?2) ORDER BY booked_on DESC, created_at DESC",
                                         entry_columns()),
                             {company_id, status}, [&](storage::Row&& row) -> storage::Result<void> {
                                 QV_TRY(auto entry, storage::record_from_row<BankEntry>(row));
                                 return take(std::move(entry));
                             });
}

storage::Result<std::optional<BankEntry>> select_bank_entry(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view id) {
    static const std::string sql =
        fmt::format("SELECT {} FROM bank_entries WHERE company_id = ?1 AND id = ?2", entry_columns());
    return storage::read_row<BankEntry>(conn, sql, {company_id, id});
}

// The filter must stay the same as in for_each_bank_entry, or the count no longer fits the list;
// the two agree only when read in the same snapshot.
storage::Result<std::int64_t> count_bank_entries(storage::Connection& conn, std::string_view company_id,
                                                 std::string_view status) {
    QV_TRY(const auto row, conn.fetch_one("SELECT count(*) FROM bank_entries WHERE company_id = ?1 AND "
                                          "(?2 = '' OR status = ?2)",
                                          {company_id, status}));
    return row.integer(0);
}

// Test and change are one UPDATE, so no other writer can book the line between them. The first
// claim changes one row and answers true; a second finds the status already booked, changes none
// and answers false, as does an unknown id.
storage::Result<bool> claim_bank_entry(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                       std::string_view invoice_id) {
    QV_TRY(const auto changed, conn.execute("UPDATE bank_entries SET status = ?3, matched_invoice_id = ?4 "
                                            "WHERE company_id = ?1 AND id = ?2 AND status <> ?3",
                                            {company_id, id, status_booked, invoice_id}));
    return changed > 0;
}

// Unlike the claim, this writes whatever the line's present status is and does not tell whether a
// row was found. A caller that must leave booked lines alone has to check that first, in the same
// transaction. The stored match is replaced along with the status.
storage::Result<void> set_bank_entry_status(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                            std::string_view status,
                                            const std::optional<std::string>& matched_invoice_id) {
    QV_CHECK(
        conn.execute("UPDATE bank_entries SET status = ?3, matched_invoice_id = ?4 WHERE company_id = ?1 AND id = ?2",
                     {company_id, id, status, matched_invoice_id}));
    return {};
}

}  // namespace quorvane::bank
