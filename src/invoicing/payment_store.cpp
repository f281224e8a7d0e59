#include "invoicing/payment_store.hpp"

#include "common/ids.hpp"
#include "common/log.hpp"
#include "common/white_space.hpp"
#include "storage/pool.hpp"

namespace quorvane::invoicing {
namespace {

constexpr std::string_view log_target = "quorvane_storage_sqlite";

// A payment's amount as a decimal; an unreadable one counts as zero, with a warning,
// so that a single damaged row does not hide every other payment of the invoice.
Decimal amount_of(const storage::Row& row) {
    const auto* text = std::get_if<std::string>(&row.at(1));
    auto amount = text ? read_payment_amount(*text) : std::nullopt;
    if (!amount) log::warn(log_target, "payment {} has an unreadable amount; counted as 0", row.text(0));
    return amount.value_or(Decimal::zero());
}

}  // namespace

std::optional<Decimal> read_payment_amount(std::string_view text) {
    auto amount = Decimal::parse(trim_white_space(text));
    if (!amount) return std::nullopt;
    return *amount;
}

storage::Result<std::string> insert_payment(storage::Connection& conn, const NewPayment& payment) {
    auto id = new_uuid_hex();
    auto done = conn.execute(
        "INSERT INTO payments (company_id, id, invoice_id, amount, paid_on, method, reference) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {payment.company_id, id, payment.invoice_id, payment.amount, payment.paid_on, payment.method,
         payment.reference});
    if (!done) return std::unexpected(done.error());
    return id;
}

// Pool forms capture by reference (see counters.cpp).
boost::asio::awaitable<storage::Result<std::string>> insert_payment(storage::Pool& pool, std::string company_id, std::string invoice_id,
                                                           std::string amount, std::string paid_on, std::string method,
                                                           std::optional<std::string> reference) {
    co_return co_await pool.run([&](storage::Connection& conn) {
        return insert_payment(conn, NewPayment{company_id, invoice_id, amount, paid_on, method, reference});
    });
}

storage::Result<Decimal> sum_payments(storage::Connection& conn, std::string_view company_id, std::string_view invoice_id) {
    auto rows = conn.fetch_all("SELECT id, amount FROM payments WHERE company_id = ?1 AND invoice_id = ?2",
                               {company_id, invoice_id});
    if (!rows) return std::unexpected(rows.error());
    Decimal total;
    for (const auto& row : *rows) {
        auto sum = total.add(amount_of(row));
        if (!sum) return storage::storage_error(storage::StorageError::Kind::decode, "payment total beyond the decimal range");
        total = *sum;
    }
    return total;
}

boost::asio::awaitable<storage::Result<Decimal>> sum_payments(storage::Pool& pool, std::string company_id, std::string invoice_id) {
    co_return co_await pool.run([&](storage::Connection& conn) { return sum_payments(conn, company_id, invoice_id); });
}

}  // namespace quorvane::invoicing
