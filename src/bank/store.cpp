#include "bank/store.hpp"

#include <fmt/format.h>

#include "common/ids.hpp"
#include "common/try.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::bank {
namespace {

// The columns of an entry as the store reads them, in bank_entry_from_row's order.
constexpr std::string_view entry_columns =
    "id, statement_id, booked_on, amount, currency, counterparty_name, counterparty_iban, description, "
    "structured_ref, status, matched_invoice_id";

storage::Result<BankEntry> bank_entry_from_row(const storage::Row& row) {
    storage::RowReader read(row, "bank_entries");
    BankEntry entry;
    entry.id = read.text("id");
    entry.statement_id = read.text("statement_id");
    entry.booked_on = read.text("booked_on");
    entry.amount = read.text("amount");
    entry.currency = read.text("currency");
    entry.counterparty_name = read.opt_text("counterparty_name");
    entry.counterparty_iban = read.opt_text("counterparty_iban");
    entry.description = read.text("description");
    entry.structured_ref = read.opt_text("structured_ref");
    entry.status = read.text("status");
    entry.matched_invoice_id = read.opt_text("matched_invoice_id");
    QV_CHECK(read.status());
    return entry;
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

storage::Result<bool> insert_bank_entry(storage::Connection& conn, std::string_view company_id,
                                        std::string_view statement_id, const BankLine& line) {
    QV_TRY(
        const auto changed,
        conn.execute("INSERT OR IGNORE INTO bank_entries (company_id, id, statement_id, bank_ref, booked_on, amount, "
                     "currency, counterparty_name, counterparty_iban, description, structured_ref) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                     {company_id, new_uuid_hex(), statement_id, line.bank_ref, format_date(line.booked_on),
                      line.amount.to_string(), line.currency, line.counterparty_name, line.counterparty_iban,
                      line.description, line.structured_ref}));
    return changed > 0;
}

storage::Result<void> for_each_bank_entry(storage::Connection& conn, std::string_view company_id,
                                          std::string_view status, const BankEntrySink& take) {
    return conn.for_each_row(fmt::format("SELECT {} FROM bank_entries WHERE company_id = ?1 AND "
                                         "(?2 = '' OR status = ?2) ORDER BY booked_on DESC, created_at DESC",
                                         entry_columns),
                             {company_id, status}, [&](storage::Row&& row) -> storage::Result<void> {
                                 QV_TRY(auto entry, bank_entry_from_row(row));
                                 return take(std::move(entry));
                             });
}

storage::Result<std::optional<BankEntry>> select_bank_entry(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view id) {
    QV_TRY(
        const auto row,
        conn.fetch_optional(fmt::format("SELECT {} FROM bank_entries WHERE company_id = ?1 AND id = ?2", entry_columns),
                            {company_id, id}));
    if (!row) return std::optional<BankEntry>{};
    QV_TRY(auto entry, bank_entry_from_row(*row));
    return std::optional<BankEntry>{std::move(entry)};
}

storage::Result<std::int64_t> count_bank_entries(storage::Connection& conn, std::string_view company_id,
                                                 std::string_view status) {
    QV_TRY(const auto row, conn.fetch_one("SELECT count(*) FROM bank_entries WHERE company_id = ?1 AND "
                                          "(?2 = '' OR status = ?2)",
                                          {company_id, status}));
    return row.integer(0);
}

storage::Result<bool> claim_bank_entry(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                       std::string_view invoice_id) {
    QV_TRY(const auto changed, conn.execute("UPDATE bank_entries SET status = ?3, matched_invoice_id = ?4 "
                                            "WHERE company_id = ?1 AND id = ?2 AND status <> ?3",
                                            {company_id, id, status_booked, invoice_id}));
    return changed > 0;
}

storage::Result<void> set_bank_entry_status(storage::Connection& conn, std::string_view company_id, std::string_view id,
                                            std::string_view status,
                                            const std::optional<std::string>& matched_invoice_id) {
    QV_CHECK(
        conn.execute("UPDATE bank_entries SET status = ?3, matched_invoice_id = ?4 WHERE company_id = ?1 AND id = ?2",
                     {company_id, id, status, matched_invoice_id}));
    return {};
}

}  // namespace quorvane::bank
