/*
 * Maps the ladder, the letter texts and the letter log to their tables and runs the SQL on them.
 * Each `Stored` specialisation lists a table's columns once, and the select lists, the inserts and
 * upserts and their bound values are built from that list, so reads and writes stay in step. The
 * functions open no transaction and hand a storage error straight back to the caller, who decides
 * on commit or rollback. Each statement is bound to a company id, which keeps one company's rows
 * out of another's results.
 */
#include "dunning/store.hpp"

#include <utility>

#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "dunning/level_rules.hpp"
#include "storage/counters.hpp"
#include "storage/stored_record.hpp"

// The columns of each table that the program reads and writes, in table order.
// An unreadable stored amount or rate reads as 0, an unknown cost mode as none.
template <>
struct quorvane::storage::Stored<quorvane::records::DunningLevel> {
    using T = records::DunningLevel;
    static constexpr std::string_view table = "dunning_levels";
    // The first two columns, company and id, identify a row, so they must stay at the front of the
    // list. An upsert overwrites the columns after them.
    static constexpr std::size_t keys = 2;
    // A column left out here is neither read nor written by the generated statements.
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),
        column("id", &T::id),
        column("ordinal", &T::ordinal),
        column("name", &T::name),
        column("days_after_due", &T::days_after_due),
        column("cost_mode", &T::cost_mode, records::CostMode::none),
        column("fixed_amount", &T::fixed_amount, dunning::stored_decimal),
        column("include_interest", &T::include_interest),
        column("interest_rate", &T::interest_rate, dunning::stored_decimal),
        column("active", &T::active),
    };
};

// A text belongs to a level's ordinal, not to its id, so a level that is given another ordinal is
// matched with the cells stored under that one.
template <>
struct quorvane::storage::Stored<quorvane::records::DunningText> {
    using T = records::DunningText;
    static constexpr std::string_view table = "dunning_texts";
    // Company, ordinal and segment together are the key, which leaves subject and body as the
    // columns an upsert replaces.
    static constexpr std::size_t keys = 3;
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),
        column("level_ordinal", &T::level_ordinal),
        column("segment", &T::segment),
        column("subject", &T::subject),
        column("body", &T::body),
    };
};

// The row keeps the ordinal of the level rather than its id, so the log can name a level that is
// no longer on the ladder.
template <>
struct quorvane::storage::Stored<quorvane::dunning::DunningLogEntry> {
    using T = dunning::DunningLogEntry;
    static constexpr std::string_view table = "dunning_log";
    static constexpr std::size_t keys = 2;
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),
        column("id", &T::id),
        column("invoice_id", &T::invoice_id),
        column("level_ordinal", &T::level_ordinal),
        column("channel", &T::channel),
        column("sent_at", &T::sent_at),
        column("amount_due", &T::amount_due, dunning::stored_decimal),
        column("costs", &T::costs, dunning::stored_decimal),
    };
};

namespace quorvane::dunning {
namespace {

using records::DunningLevel;
using records::DunningText;

// The pieces go into the statement unescaped, so they must be fixed text; values belong in the
// numbered parameters.
std::string select_from(std::string_view columns, std::string_view table, std::string_view rest) {
    return "SELECT " + std::string(columns) + " FROM " + std::string(table) + " " + std::string(rest);
}

}  // namespace

storage::Result<std::vector<DunningLevel>> select_dunning_levels(storage::Connection& conn,
                                                                 std::string_view company_id) {
    // Built on the first call and reused by later ones, which is possible because only the bound
    // company differs.
    static const std::string sql =
        select_from(storage::column_list<DunningLevel>(), "dunning_levels", "WHERE company_id = ?1 ORDER BY ordinal");
    return storage::read_rows<DunningLevel>(conn, sql, {company_id});
}

storage::Result<bool> has_dunning_levels(storage::Connection& conn, std::string_view company_id) {
    // COUNT without GROUP BY gives one row even when nothing matches, so a company without levels
    // reads as 0 and not as a missing row.
    QV_TRY(const auto count, conn.fetch_one("SELECT COUNT(*) FROM dunning_levels WHERE company_id = ?1", {company_id}));
    return count.integer(0) >= 1;
}

// The id is stored as given: a blank one is not replaced here, so the caller draws one with
// `next_dunning_level_id` first.
storage::Result<std::string> upsert_dunning_level(storage::Connection& conn, const DunningLevel& level) {
    static const std::string sql = storage::upsert_sql<DunningLevel>();
    QV_CHECK(conn.execute(sql, storage::params_of(level)));
    return level.id;
}

storage::Result<void> delete_dunning_level(storage::Connection& conn, std::string_view company_id,
                                           std::string_view id) {
    // The number of rows removed is not looked at, so an unknown id succeeds as well.
    QV_CHECK(conn.execute("DELETE FROM dunning_levels WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

// The counter step shares the caller's transaction and is undone with it. As text "10000" sorts
// before "9999", so ids do not give the order of the ladder; the ordinal does.
storage::Result<std::string> next_dunning_level_id(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(const auto value, storage::next_sequence_value(conn, company_id, storage::counter_names::dunning_level));
    return storage::zero_padded(value, 4);
}

// In byte order "*" comes before digits and letters, so a level's general cell precedes segments
// that start with one of those.
storage::Result<std::vector<DunningText>> select_dunning_texts(storage::Connection& conn, std::string_view company_id) {
    static const std::string sql = select_from(storage::column_list<DunningText>(), "dunning_texts",
                                               "WHERE company_id = ?1 ORDER BY level_ordinal, segment");
    return storage::read_rows<DunningText>(conn, sql, {company_id});
}

// Only the given segment is tried. Falling back to the "*" cell takes a second call by the caller.
storage::Result<std::optional<DunningText>> find_dunning_text(storage::Connection& conn, std::string_view company_id,
                                                              std::int64_t level_ordinal, std::string_view segment) {
    static const std::string sql = select_from(storage::column_list<DunningText>(), "dunning_texts",
                                               "WHERE company_id = ?1 AND level_ordinal = ?2 AND segment = ?3");
    return storage::read_row<DunningText>(conn, sql, {company_id, level_ordinal, segment});
}

// The extra assignment applies when the cell already exists, so a replaced text gets a new
// `updated_at`. That column is not in the `Stored` list and is therefore never bound from the
// record.
storage::Result<void> upsert_dunning_text(storage::Connection& conn, const DunningText& text) {
    // A new row is stamped by the column's default.
    static const std::string sql = storage::upsert_sql<DunningText>(", updated_at = datetime('now')");
    QV_CHECK(conn.execute(sql, storage::params_of(text)));
    return {};
}

storage::Result<void> delete_dunning_text(storage::Connection& conn, std::string_view company_id,
                                          std::int64_t level_ordinal, std::string_view segment) {
    QV_CHECK(conn.execute("DELETE FROM dunning_texts WHERE company_id = ?1 AND level_ordinal = ?2 AND segment = ?3",
                          {company_id, level_ordinal, segment}));
    return {};
}

storage::Result<std::optional<std::int64_t>> max_level_sent(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view invoice_id) {
    // MAX over no rows still gives one row, holding NULL, which is why `fetch_one` fits and the
    // value is read as optional.
    QV_TRY(const auto row, conn.fetch_one("SELECT MAX(level_ordinal) FROM dunning_log WHERE company_id = ?1 AND "
                                          "invoice_id = ?2",
                                          {company_id, invoice_id}));
    const auto highest = row.opt_integer(0);
    // This matches `select_dunning_level`, which starts from 0 when no letter was sent.
    if (!highest || *highest <= 0) return std::optional<std::int64_t>();
    return highest;
}

namespace {

// The highest level of an invoice's log from the first of its rows grouped by
// level, highest first: (level_ordinal, MAX(sent_at)) from column `at` on.
std::optional<LoggedLevel> logged_level(const storage::Row& row, std::size_t at) {
    // Rows arrive highest first, so when this ordinal is 0 or below, no lower row of the invoice
    // can hold a positive one.
    const auto highest = row.opt_integer(at);
    if (!highest || *highest <= 0) return std::nullopt;
    return LoggedLevel{*highest, row.text(at + 1)};
}

}  // namespace

storage::Result<std::optional<LoggedLevel>> last_level_sent(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view invoice_id) {
    // Rows of level 1 on 1 March and level 2 on 15 and 20 March give level 2 with 20 March. MAX
    // compares `sent_at` as text, so it goes by the written local time and does not weigh the
    // offset.
    QV_TRY(const auto row, conn.fetch_optional("SELECT level_ordinal, MAX(sent_at) FROM dunning_log WHERE company_id = "
                                               "?1 AND invoice_id = ?2 GROUP BY level_ordinal ORDER BY level_ordinal "
                                               "DESC LIMIT 1",
                                               {company_id, invoice_id}));
    // Unlike a bare MAX, a grouped query gives no row at all when the invoice has no log entry.
    if (!row) return std::optional<LoggedLevel>();
    return logged_level(*row, 0);
}

storage::Result<std::unordered_map<std::string, LoggedLevel>> last_levels_sent(storage::Connection& conn,
                                                                               std::string_view company_id,
                                                                               std::string_view invoice_ids) {
    std::unordered_map<std::string, LoggedLevel> levels;
    std::optional<std::string> previous;
    // The ids travel as one JSON parameter that `json_each` unfolds, so the statement stays the
    // same for any number of invoices. The ORDER BY is essential: it puts the rows of an invoice
    // next to each other with the highest level first, which the comparison with `previous` relies
    // on.
    QV_CHECK(
        conn.for_each_row("SELECT invoice_id, level_ordinal, MAX(sent_at) FROM dunning_log WHERE company_id = ?1 AND "
                          "invoice_id IN (SELECT value FROM json_each(?2)) GROUP BY invoice_id, level_ordinal ORDER BY "
                          "invoice_id, level_ordinal DESC",
                          {company_id, invoice_ids}, [&](storage::Row&& row) -> storage::Result<void> {
                              // Only the first row of each invoice, its highest level, counts.
                              std::string invoice_id = row.text(0);
                              // Rows (A, 3), (A, 1), (B, 2) leave A with 3 and B with 2; the
                              // second is skipped here.
                              if (previous == invoice_id) return {};
                              if (auto level = logged_level(row, 1)) levels.emplace(invoice_id, std::move(*level));
                              // Set even when the level was not kept, so the invoice's lower rows
                              // are skipped too. The move has to come after `emplace`, which still
                              // copies the id as its key.
                              previous = std::move(invoice_id);
                              return {};
                          }));
    return levels;
}

storage::Result<std::string> insert_dunning_log(storage::Connection& conn, const DunningLogEntry& entry) {
    static const std::string sql = storage::insert_sql<DunningLogEntry>();
    // The entry is const, so a new id goes into a copy. Returning it lets the caller remove this
    // very row later.
    DunningLogEntry stored = entry;
    if (is_blank(stored.id)) stored.id = new_uuid_hyphenated();
    QV_CHECK(conn.execute(sql, storage::params_of(stored)));
    return stored.id;
}

// Taking back a row also lowers the invoice's highest logged level, so a level whose letter could
// not be delivered can be chosen again.
storage::Result<void> delete_dunning_log(storage::Connection& conn, std::string_view company_id,
                                         std::string_view id) {
    QV_CHECK(conn.execute("DELETE FROM dunning_log WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

}  // namespace quorvane::dunning
