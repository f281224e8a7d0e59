/*
 * Joins the stored ladder, texts, letter log, invoices and payments into the answers the routes
 * need. Saving validates first and then writes in a transaction. A single letter is computed step
 * by step, from the invoice through its open amount, level and relation to the text, and the first
 * step that fails ends it. The overdue list applies the same level choice to many invoices, but
 * loads ladder, payments and log once and writes each row straight into the reply text. Each
 * computation reads today's date once and shares it, so all its day counts agree.
 */
#include "dunning/service.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "common/dates.hpp"
#include "common/text_map.hpp"
#include "common/try.hpp"
#include "dunning/level_rules.hpp"
#include "dunning/store.hpp"
#include "invoicing/document_reads.hpp"
#include "invoicing/service.hpp"
#include "records/record_text_writer.hpp"
#include "relations/service.hpp"
#include "storage/operations.hpp"
#include "storage/pool.hpp"

namespace quorvane::dunning {
namespace {

namespace asio = boost::asio;

using records::DunningLevel;
using records::DunningText;
using records::Invoice;
using storage::Connection;

// The logged level as the level choice weighs it, on `today`.
std::optional<SentLevel> sent_level(const std::optional<LoggedLevel>& logged, Date today) {
    // An invoice without a logged letter gives no value, which tells the level choice that the
    // ladder has not been started.
    if (!logged) return std::nullopt;
    return SentLevel{logged->ordinal, days_since_letter(logged->sent_at, today)};
}

// The company's ladder and the highest level the invoice has had, read together.
struct LadderState {
    std::vector<DunningLevel> levels;
    // Empty when no letter has been logged for the invoice.
    std::optional<SentLevel> sent;
};

// Takes a connection and not the pool, so both reads run on the connection of the caller's single
// pool read.
storage::Result<LadderState> ladder_state(Connection& conn, const std::string& company_id,
                                          const std::string& invoice_id, Date today) {
    QV_TRY(auto levels, select_dunning_levels(conn, company_id));
    QV_TRY(const auto logged, last_level_sent(conn, company_id, invoice_id));
    return LadderState{std::move(levels), sent_level(logged, today)};
}

// The requested level, or the one that is due.
http::ApiResult<DunningLevel> choose_level(const LadderState& ladder, std::optional<std::int64_t> requested,
                                           std::int64_t days_overdue) {
    // A level asked for by ordinal is looked up in the ladder alone: neither the days overdue nor
    // the last letter is weighed. An ordinal the ladder does not yield is a not-found error that
    // names the number.
    if (requested) {
        auto level = requested_level(ladder.levels, *requested);
        if (!level) return std::unexpected(http::not_found("DunningLevel", std::to_string(*requested)));
        return std::move(*level);
    }
    auto level = select_dunning_level(ladder.levels, ladder.sent, days_overdue);
    // Without a request it is no lookup failure when no level is due, so the caller gets a
    // validation error instead of not-found.
    if (!level) return std::unexpected(http::validation_error(std::string(nothing_due)));
    return std::move(*level);
}

// The stored text of the level for the segment, else for every segment.
storage::Result<std::optional<DunningText>> stored_text(Connection& conn, const std::string& company_id,
                                                        std::int64_t ordinal, const std::string& segment) {
    QV_TRY(auto own, find_dunning_text(conn, company_id, ordinal, segment));
    // The segment's own text replaces the general one as a whole; the two are not merged. The
    // second query runs only when the first finds nothing.
    if (own) return own;
    return find_dunning_text(conn, company_id, ordinal, any_segment);
}

// The invoice of the company that may be dunned, with its due date.
struct Dunnable {
    Invoice invoice;
    // Kept beside the invoice because the invoice's own due date is optional; whoever holds a
    // Dunnable need not check it again.
    Date due_date;
};

asio::awaitable<http::ApiResult<Dunnable>> dunnable_invoice(storage::Pool& pool, const std::string& company_id,
                                                            const std::string& invoice_id) {
    QV_CO_TRY(auto found, co_await storage::read(pool, invoicing::get_invoice, company_id, invoice_id));
    // An unknown invoice is reported as not found before its state is judged. One that exists but
    // may not be dunned gives a validation error with the reason from dunnable_due_date.
    if (!found) co_return std::unexpected(http::not_found("Invoice", invoice_id));
    auto due = dunnable_due_date(*found);
    if (!due) co_return std::unexpected(http::validation_error(std::string(due.error())));
    // The due date was worked out above, before the invoice is moved from here.
    co_return Dunnable{std::move(*found), *due};
}

}  // namespace

asio::awaitable<http::ApiResult<std::vector<DunningLevel>>> load_dunning_levels(storage::Pool& pool,
                                                                                std::string company_id) {
    QV_CO_TRY(auto levels,
              co_await pool.read([&](Connection& conn) { return select_dunning_levels(conn, company_id); }));
    co_return std::move(levels);
}

// The level is taken by value and lives in the coroutine frame, so the lambdas may hold it by
// reference while the pool runs them.
asio::awaitable<http::ApiResult<std::string>> store_dunning_level(storage::Pool& pool, DunningLevel level) {
    // Comes before the id is drawn, so a refused level neither uses up a number nor opens a
    // transaction.
    if (auto valid = validate_dunning_level(level); !valid)
        co_return std::unexpected(http::validation_error(std::string(valid.error())));
    if (!has_own_level_id(level.id)) {
        // Drawn for the level's company in a transaction of its own, which is over before the
        // upsert starts. The result goes straight into level.id, so the upsert sees a complete
        // row.
        QV_CO_TRY(level.id, co_await pool.transaction(
                                [&](Connection& conn) { return next_dunning_level_id(conn, level.company_id); }));
    }
    QV_CO_TRY(auto id, co_await pool.transaction([&](Connection& conn) { return upsert_dunning_level(conn, level); }));
    co_return std::move(id);
}

asio::awaitable<http::ApiResult<void>> remove_dunning_level(storage::Pool& pool, std::string company_id,
                                                            std::string id) {
    // company_id and id are parameters by value, so they outlive the wait and the lambda can refer
    // to them.
    QV_CO_CHECK(
        co_await pool.transaction([&](Connection& conn) { return delete_dunning_level(conn, company_id, id); }));
    co_return http::ApiResult<void>();
}

asio::awaitable<http::ApiResult<std::vector<DunningText>>> list_dunning_texts(storage::Pool& pool,
                                                                              std::string company_id) {
    QV_CO_TRY(auto texts, co_await pool.read([&](Connection& conn) { return select_dunning_texts(conn, company_id); }));
    co_return std::move(texts);
}

asio::awaitable<http::ApiResult<void>> store_dunning_text(storage::Pool& pool, DunningText text) {
    // The segment is the only thing checked; the level ordinal is not compared with the ladder, so
    // a text may be stored for an ordinal that has no level.
    if (auto valid = validate_dunning_text(text); !valid)
        co_return std::unexpected(http::validation_error(std::string(valid.error())));
    QV_CO_CHECK(co_await pool.transaction([&](Connection& conn) { return upsert_dunning_text(conn, text); }));
    co_return http::ApiResult<void>();
}

asio::awaitable<http::ApiResult<void>> remove_dunning_text(storage::Pool& pool, std::string company_id,
                                                           std::int64_t level_ordinal, std::string segment) {
    QV_CO_CHECK(co_await pool.transaction(
        [&](Connection& conn) { return delete_dunning_text(conn, company_id, level_ordinal, segment); }));
    co_return http::ApiResult<void>();
}

namespace {
// The invoice's gross total, or the API error of its first line that does not compute.
http::ApiResult<Decimal> gross_of(const Invoice& invoice) {
    // The gross total is computed from the invoice on each call, so a line that cannot be computed
    // shows up here as an invoice error.
    auto gross = gross_amount(invoice);
    if (!gross) return std::unexpected(invoicing::invoice_error(gross.error()));
    return *gross;
}

// The gross total less what is paid.
http::ApiResult<Decimal> less_paid(const Decimal& gross, const Decimal& paid) {
    // Shared by the single letter and the overdue list, so both reckon the open amount in the same
    // way.
    auto open = invoicing::open_amount(gross, paid);
    if (!open) return std::unexpected(invoicing::invoice_error(open.error()));
    return *open;
}
}  // namespace

asio::awaitable<http::ApiResult<Decimal>> outstanding_amount(storage::Pool& pool, std::string company_id,
                                                             const Invoice& invoice) {
    // The lines are computed before the payments are read, so a line fault wins.
    QV_CO_TRY(const Decimal gross, gross_of(invoice));
    QV_CO_TRY(const Decimal paid, co_await storage::read(pool, invoicing::paid_amount, company_id, invoice.id));
    co_return less_paid(gross, paid);
}

// The order of the steps fixes which error wins: unknown or undunnable invoice, then open amount,
// then level, then relation and text. Both the preview and the PDF build on this result.
asio::awaitable<http::ApiResult<InvoiceDunning>> compute_invoice_dunning(storage::Pool& pool, std::string company_id,
                                                                         std::string invoice_id,
                                                                         std::optional<std::int64_t> requested) {
    QV_CO_TRY(const auto dunnable, co_await dunnable_invoice(pool, company_id, invoice_id));
    const Invoice& invoice = dunnable.invoice;
    QV_CO_TRY(const Decimal open, co_await outstanding_amount(pool, company_id, invoice));
    // An invoice paid in full or overpaid has nothing to claim: 1210 gross less 1210 paid leaves 0
    // and stops here, before the ladder is read.
    if (open <= Decimal::zero()) co_return std::unexpected(http::validation_error(std::string(not_open)));
    // Read once and used for the days overdue as well as for the days since the last letter; two
    // readings could fall on either side of midnight.
    const Date today = today_local();
    const std::int64_t days_overdue = days_between(dunnable.due_date, today);

    QV_CO_TRY(const auto ladder,
              co_await pool.read([&](Connection& conn) { return ladder_state(conn, company_id, invoice.id, today); }));
    QV_CO_TRY(const auto level, choose_level(ladder, requested, days_overdue));
    // Needed before the text, because the relation determines the segment under which the text is
    // looked up.
    QV_CO_TRY(const auto relation,
              co_await storage::read(pool, relations::get_relation, company_id, invoice.relation_id));
    const std::string segment = letter_segment(relation);
    // The text is optional: when neither the segment nor the general cell exists, an empty value
    // goes on to invoice_dunning.
    QV_CO_TRY(const auto text, co_await pool.read([&](Connection& conn) {
        return stored_text(conn, company_id, level.ordinal, segment);
    }));

    auto state = invoice_dunning({invoice, relation, level, days_overdue, open, text});
    if (!state) co_return std::unexpected(http::validation_error(std::string(state.error())));
    co_return std::move(*state);
}

namespace {
// What the overdue list reads besides the invoices, once per request: the
// ladder, the payments of the invoices that can still be open, and the highest
// level logged of each of those (none of the invoices paid in full).
struct OverdueContext {
    std::vector<DunningLevel> levels;
    // Keyed by invoice id. An invoice without an entry has no payments and counts as 0 paid.
    TextMap<Decimal> paid;
    // Keyed by invoice id, with no entry for an invoice that has had no letter.
    std::unordered_map<std::string, LoggedLevel> logged;
    Date today;
};

// Returns a copy, so the result does not depend on the map; a missing key gives an empty value and
// adds nothing to the map.
template <typename T>
std::optional<T> found_in(const std::unordered_map<std::string, T>& map, const std::string& key) {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// The invoice's row, or none when it is not listed: no due date or number, not
// a day past due yet, or nothing open. Its lines are computed only once it is
// past due.
http::ApiResult<std::optional<OverdueInvoice>> overdue_row(const Invoice& invoice, const OverdueContext& context) {
    if (!invoice.due_date || !invoice.number) return std::nullopt;
    const Date today = context.today;
    const std::int64_t days_overdue = days_between(*invoice.due_date, today);
    // An invoice due today is 0 days overdue and is left out; one due yesterday is 1 day overdue
    // and goes on.
    if (days_overdue < 1) return std::nullopt;
    // A line that does not compute is an error and not a skipped row, which makes the whole list
    // fail.
    QV_TRY(const Decimal gross, gross_of(invoice));
    const Decimal* paid = context.paid.find(invoice.id);
    QV_TRY(const Decimal open, less_paid(gross, paid ? *paid : Decimal::zero()));
    if (open <= Decimal::zero()) return std::nullopt;
    const auto logged = found_in(context.logged, invoice.id);
    // May be empty, for instance when the next level is not due yet. The invoice is listed all the
    // same, just without a next level.
    const auto next = select_dunning_level(context.levels, sent_level(logged, today), days_overdue);
    return OverdueInvoice{
        .id = invoice.id,
        .number = *invoice.number,
        .relation_id = invoice.relation_id,
        .due_date = *invoice.due_date,
        .days_overdue = days_overdue,
        .outstanding = open,
        .last_level_sent = logged ? std::optional<std::int64_t>(logged->ordinal) : std::nullopt,
        .next_level = next ? std::optional<LevelRef>(level_ref(*next)) : std::nullopt,
    };
}
}  // namespace

asio::awaitable<http::ApiResult<WholeText>> overdue_invoices_text(storage::Pool& pool, std::string company_id,
                                                                  TextBudget* budget) {
    const Date today = today_local();
    // Declared outside the read, so that the filled text is still there to be finished once the
    // connection has been given back.
    records::ItemsText text;
    // The first listed invoice that fails; the invoices after it are passed over,
    // and so are those after the list is dropped for want of room.
    std::optional<http::ApiError> failed;
    // The invoices known to be paid in full are never read: the list would pass
    // them over, and their lines compute.
    const invoicing::DocumentSelection open = invoicing::open_invoices();
    // Counted in a read of its own before the snapshot opens, because list_read needs the number
    // up front. It may therefore differ from the rows the snapshot yields.
    QV_CO_TRY(const auto rows, co_await pool.read([&](Connection& conn) {
        return invoicing::count_picked_documents(conn, company_id, open);
    }));
    QV_CO_CHECK(co_await pool.list_read(company_id, rows, [&](Connection& conn) {
        // Ladder, payments, log and invoices must come from one state of the database. Without the
        // snapshot, a payment booked between two reads could be missing from the map while its
        // invoice is already walked.
        return conn.in_read_snapshot([&]() -> storage::Result<void> {
            OverdueContext context{.levels = {}, .paid = {}, .logged = {}, .today = today};
            QV_TRY(context.levels, select_dunning_levels(conn, company_id));
            QV_TRY(context.paid, invoicing::paid_by_document(conn, company_id, open));
            {
                // The inner block drops the id list as soon as the log has been read, so it takes
                // no memory during the walk over the invoices.
                QV_TRY(const auto open_ids, invoicing::document_ids(conn, company_id, open));
                QV_TRY(context.logged, last_levels_sent(conn, company_id, open_ids));
            }
            QV_TRY(const auto expected, invoicing::count_unpaid_due_before(conn, company_id, context.today));
            // A count below 0 is raised to 0 first, since the cast to an unsigned size would turn
            // -1 into a huge number. Which invoices are listed is still decided by overdue_row.
            text = records::ItemsText(static_cast<std::size_t>(std::max<std::int64_t>(expected, 0)), budget);
            const invoicing::DocumentSink each{
                .take =
                    [&](Invoice&& invoice) {
                        // The callback returns nothing and so cannot end the walk; after a failure
                        // or a dropped text it only skips the work for the remaining invoices.
                        if (failed || text.dropped()) return;
                        auto row = overdue_row(invoice, context);
                        // Three outcomes: an error is kept for after the walk, a row is written at
                        // once, and an invoice that is not listed leaves no trace.
                        if (!row)
                            failed = std::move(row.error());
                        else if (*row)
                            text.add(**row);
                    },
            };
            // Uses the same selection as the payments and the ids above, so the maps were built
            // for the very invoices walked here.
            return invoicing::for_each_document(conn, company_id, open, each);
        });
    }));
    // A storage error has already left at the check above. An invoice fault is answered next, so a
    // list that lacks rows because of it is never sent as if it were whole.
    if (failed) co_return std::unexpected(std::move(*failed));
    QV_CO_TRY(auto body, storage::whole_reply(std::move(text).finish()));
    co_return std::move(body);
}

}  // namespace quorvane::dunning
