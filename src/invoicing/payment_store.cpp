/*
 * Writes payments and reads them back, either as entries of one invoice or as totals per invoice.
 * Amounts are stored as text and summed in code with exact decimals, every one passing through
 * amount_of. The per-invoice totals share one row reader, sums_by_invoice, which depends on its
 * queries giving payment id, invoice id and amount in that order. An unreadable amount counts as
 * zero with a warning, while a total beyond the decimal range fails the whole read.
 */
#include "invoicing/payment_store.hpp"

#include <fmt/format.h>

#include "common/ids.hpp"
#include "common/log.hpp"
#include "common/text_map.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "storage/row_reader.hpp"
#include "storage/stored_record.hpp"

// A payment's columns; its keys (company_id, invoice_id) are the query's own.
template <>
struct quorvane::storage::Stored<quorvane::invoicing::PaymentEntry> {
    using T = invoicing::PaymentEntry;
    static constexpr std::string_view table = "payments";
    static constexpr std::size_t keys = 0;
    // This one list serves both directions: payments_of selects these columns, and insert_payment
    // builds its statement and parameters from them.
    static constexpr auto columns = std::tuple{
        column("id", &T::id),         column("amount", &T::amount),       column("paid_on", &T::paid_on),
        column("method", &T::method), column("reference", &T::reference),
    };
};

namespace quorvane::invoicing {
namespace {

constexpr std::string_view log_target = "quorvane_storage_sqlite";

// The payments of one invoice, `order_by` (an ORDER BY clause, or empty) applied.
storage::Result<std::vector<PaymentEntry>> payments_of(storage::Connection& conn, std::string_view order_by,
                                                       std::string_view company_id, std::string_view invoice_id) {
    // `order_by` is pasted in directly after ?2, so a clause must begin with a space and be fixed
    // text; the ids are bound as parameters.
    return storage::read_rows<PaymentEntry>(
        conn,
        fmt::format("SELECT {} FROM payments WHERE company_id = ?1 AND invoice_id = ?2{}",
                    storage::column_list<PaymentEntry>(), order_by),
        {company_id, invoice_id});
}

// A payment's amount as a decimal; an unreadable one counts as zero, with a warning,
// so that a single damaged row does not hide every other payment of the invoice.
Decimal amount_of(const PaymentEntry& payment) {
    auto amount = read_payment_amount(payment.amount);
    if (!amount) log::warn(log_target, "payment {} has an unreadable amount; counted as 0", payment.id);
    return amount.value_or(Decimal::zero());
}

}  // namespace

// Request amounts and stored amounts are both read here, so what is accepted on the way in reads
// the same in later sums. " 12.50 " gives 12.50.
std::optional<Decimal> read_payment_amount(std::string_view text) {
    auto amount = Decimal::parse(trim_white_space(text));
    if (!amount) return std::nullopt;
    return *amount;
}

storage::Result<std::string> insert_payment(storage::Connection& conn, const NewPayment& payment) {
    // Built on the first call and reused by later ones. The two key names given here come ahead of
    // the entry's own columns.
    static const std::string sql = storage::insert_sql<PaymentEntry>({"company_id", "invoice_id"});
    const PaymentEntry entry{new_uuid_hex(), std::string(payment.amount), std::string(payment.paid_on),
                             std::string(payment.method), payment.reference};
    // The order must follow the statement: company and invoice first, then the entry's columns as
    // append_params adds them.
    storage::Params params{payment.company_id, payment.invoice_id};
    storage::append_params(params, entry);
    QV_CHECK(conn.execute(sql, params));
    return entry.id;
}

storage::Result<std::vector<PaymentEntry>> select_payments(storage::Connection& conn, std::string_view company_id,
                                                           std::string_view invoice_id) {
    // Payments of the same date are listed in the order they were created.
    return payments_of(conn, " ORDER BY paid_on, created_at", company_id, invoice_id);
}

storage::Result<Decimal> paid_amount(storage::Connection& conn, std::string_view company_id,
                                     std::string_view invoice_id) {
    QV_TRY(const auto payments, payments_of(conn, "", company_id, invoice_id));
    // Starts at zero, which is also the result for an invoice without payments.
    Decimal total;
    for (const auto& payment : payments) {
        // Stored amounts "12.50", "abc" and "7.50" add up to 20.00 with one warning. Only a sum
        // that leaves the decimal range ends the loop with an error.
        auto sum = total.add(amount_of(payment));
        if (!sum)
            return storage::storage_error(storage::StorageError::Kind::decode,
                                          "payment total beyond the decimal range");
        total = *sum;
    }
    return total;
}

namespace {

// The columns of a payment that sums read, from the index
// idx_payments_invoice_amounts (migration 023_amount_indexes).
constexpr std::string_view paid_columns = "id, invoice_id, amount";

// The payment rows `sql` reads (paid_columns), summed by invoice id. A row without
// a payment id (the column is NOT NULL) is an invoice joined to no payment: it
// enters at zero.
storage::Result<TextMap<Decimal>> sums_by_invoice(storage::Connection& conn, std::string_view sql,
                                                  const storage::Params& params) {
    TextMap<Decimal> sums;
    QV_CHECK(conn.for_each_live_row(sql, params, [&](const storage::LiveRow& row) -> storage::Result<void> {
        // Column 0 is the payment id. It is null only for rows of the LEFT JOIN in
        // sum_payments_of_each_invoice, where an invoice has no payment.
        if (row.is_null(0)) {
            // Starts at column 1 to step over the null payment id.
            storage::RowReader invoice(row, "payments", 1);
            const std::string invoice_id = invoice.text("invoice_id");
            QV_CHECK(invoice.status());
            // Indexing alone creates the entry at zero, so the invoice appears in the result.
            sums[invoice_id];
            return {};
        }
        // Columns are taken by position and the names only label them: the join query calls its
        // second column id, yet it is read as invoice_id. Keep these reads in the order of the
        // selected columns.
        storage::RowReader read(row, "payments", 0);
        PaymentEntry entry;
        entry.id = read.text("id");
        std::string invoice_id = read.text("invoice_id");
        entry.amount = read.text("amount");
        // Checked before the map is touched, so a row that fails to read adds no entry.
        QV_CHECK(read.status());
        Decimal& total = sums[invoice_id];
        auto sum = total.add(amount_of(entry));
        if (!sum)
            return storage::storage_error(storage::StorageError::Kind::decode,
                                          "payment total beyond the decimal range");
        total = *sum;
        return {};
    }));
    return sums;
}

}  // namespace

storage::Result<TextMap<Decimal>> paid_by_invoice(storage::Connection& conn, std::string_view company_id) {
    // An invoice without payments yields no row and is therefore absent from the map; callers must
    // take a missing id as zero.
    return sums_by_invoice(conn, fmt::format("SELECT {} FROM payments WHERE company_id = ?1", paid_columns),
                           {company_id});
}

storage::Result<TextMap<Decimal>> sum_payments_of_invoices(storage::Connection& conn, std::string_view invoice_ids,
                                                           const storage::Params& params) {
    // `invoice_ids` becomes part of the SQL text and shares its parameter numbers, so the company
    // must be the first of `params` and the subquery's own values follow it. Invoices without
    // payments are absent from the result.
    return sums_by_invoice(
        conn,
        fmt::format("SELECT {} FROM payments WHERE company_id = ?1 AND invoice_id IN ({})", paid_columns, invoice_ids),
        params);
}

storage::Result<TextMap<Decimal>> sum_payments_of_each_invoice(storage::Connection& conn, std::string_view invoice_ids,
                                                               const storage::Params& params) {
    // The company condition stands in the ON clause because in a WHERE clause it would drop the
    // invoices without payments. The subquery must name its column id. If A has payments of 10 and
    // 5 and B has none, the result is A 15 and B 0; listing A twice would join its payments twice
    // and give 30.
    return sums_by_invoice(conn,
                           fmt::format("SELECT p.id, i.id, p.amount FROM ({}) AS i LEFT JOIN payments AS p ON "
                                       "p.company_id = ?1 AND p.invoice_id = i.id",
                                       invoice_ids),
                           params);
}

}  // namespace quorvane::invoicing
