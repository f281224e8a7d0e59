#include "dunning/store.hpp"

#include <utility>

#include "common/ids.hpp"
#include "common/try.hpp"
#include "common/white_space.hpp"
#include "dunning/level_rules.hpp"
#include "records/enumeration.hpp"
#include "storage/counters.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::dunning {
namespace {

using records::DunningLevel;
using records::DunningText;

// The columns of each table that the program reads and writes, in table order;
// ?1 ... ?n of the inserts follow them.
constexpr std::string_view level_columns =
    "company_id, id, ordinal, name, days_after_due, cost_mode, fixed_amount, include_interest, interest_rate, active";
constexpr std::string_view text_columns = "company_id, level_ordinal, segment, subject, body";
constexpr std::string_view log_columns =
    "company_id, id, invoice_id, level_ordinal, channel, sent_at, amount_due, costs";

std::string select_from(std::string_view columns, std::string_view table, std::string_view rest) {
    return "SELECT " + std::string(columns) + " FROM " + std::string(table) + " " + std::string(rest);
}

storage::Result<DunningLevel> level_from_row(const storage::Row& row) {
    storage::RowReader read(row, "dunning_levels");
    DunningLevel level;
    level.company_id = read.text("company_id");
    level.id = read.text("id");
    level.ordinal = read.integer("ordinal");
    level.name = read.text("name");
    level.days_after_due = read.integer("days_after_due");
    level.cost_mode = storage::stored_enum(read.text("cost_mode"), records::CostMode::none);
    level.fixed_amount = stored_decimal(read.text("fixed_amount"));
    level.include_interest = read.integer("include_interest") != 0;
    level.interest_rate = stored_decimal(read.text("interest_rate"));
    level.active = read.integer("active") != 0;
    QV_CHECK(read.status());
    return level;
}

storage::Result<DunningText> text_from_row(const storage::Row& row) {
    storage::RowReader read(row, "dunning_texts");
    DunningText text;
    text.company_id = read.text("company_id");
    text.level_ordinal = read.integer("level_ordinal");
    text.segment = read.text("segment");
    text.subject = read.text("subject");
    text.body = read.text("body");
    QV_CHECK(read.status());
    return text;
}

storage::Params level_params(const DunningLevel& l) {
    return {l.company_id,
            l.id,
            l.ordinal,
            l.name,
            l.days_after_due,
            records::enum_text(l.cost_mode),
            l.fixed_amount.to_string(),
            l.include_interest,
            l.interest_rate.to_string(),
            l.active};
}

template <typename T, typename Decode>
storage::Result<std::vector<T>> decode_all(const std::vector<storage::Row>& rows, Decode decode) {
    std::vector<T> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        QV_TRY(auto value, decode(row));
        out.push_back(std::move(value));
    }
    return out;
}

}  // namespace

storage::Result<std::vector<DunningLevel>> select_dunning_levels(storage::Connection& conn,
                                                                 std::string_view company_id) {
    static const std::string sql =
        select_from(level_columns, "dunning_levels", "WHERE company_id = ?1 ORDER BY ordinal");
    QV_TRY(const auto rows, conn.fetch_all(sql, {company_id}));
    return decode_all<DunningLevel>(rows, level_from_row);
}

storage::Result<bool> has_dunning_levels(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(const auto count, conn.fetch_one("SELECT COUNT(*) FROM dunning_levels WHERE company_id = ?1", {company_id}));
    return count.integer(0) >= 1;
}

storage::Result<std::string> upsert_dunning_level(storage::Connection& conn, const DunningLevel& level) {
    static const std::string sql =
        "INSERT INTO dunning_levels (" + std::string(level_columns) +
        ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) ON CONFLICT(company_id, id) DO UPDATE SET ordinal = ?3, "
        "name = ?4, days_after_due = ?5, cost_mode = ?6, fixed_amount = ?7, include_interest = ?8, "
        "interest_rate = ?9, active = ?10";
    QV_CHECK(conn.execute(sql, level_params(level)));
    return level.id;
}

storage::Result<void> delete_dunning_level(storage::Connection& conn, std::string_view company_id,
                                           std::string_view id) {
    QV_CHECK(conn.execute("DELETE FROM dunning_levels WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

storage::Result<std::string> next_dunning_level_id(storage::Connection& conn, std::string_view company_id) {
    QV_TRY(const auto value, storage::next_sequence_value(conn, company_id, storage::counter_names::dunning_level));
    return storage::zero_padded(value, 4);
}

storage::Result<std::vector<DunningText>> select_dunning_texts(storage::Connection& conn, std::string_view company_id) {
    static const std::string sql =
        select_from(text_columns, "dunning_texts", "WHERE company_id = ?1 ORDER BY level_ordinal, segment");
    QV_TRY(const auto rows, conn.fetch_all(sql, {company_id}));
    return decode_all<DunningText>(rows, text_from_row);
}

storage::Result<std::optional<DunningText>> find_dunning_text(storage::Connection& conn, std::string_view company_id,
                                                              std::int64_t level_ordinal, std::string_view segment) {
    static const std::string sql =
        select_from(text_columns, "dunning_texts", "WHERE company_id = ?1 AND level_ordinal = ?2 AND segment = ?3");
    QV_TRY(const auto row, conn.fetch_optional(sql, {company_id, level_ordinal, segment}));
    if (!row) return std::optional<DunningText>();
    QV_TRY(auto text, text_from_row(*row));
    return text;
}

storage::Result<void> upsert_dunning_text(storage::Connection& conn, const DunningText& text) {
    static const std::string sql =
        "INSERT INTO dunning_texts (" + std::string(text_columns) +
        ", updated_at) VALUES (?1,?2,?3,?4,?5, datetime('now')) ON CONFLICT(company_id, level_ordinal, segment) "
        "DO UPDATE SET subject = ?4, body = ?5, updated_at = datetime('now')";
    QV_CHECK(conn.execute(sql, {text.company_id, text.level_ordinal, text.segment, text.subject, text.body}));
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
    QV_TRY(const auto row, conn.fetch_one("SELECT MAX(level_ordinal) FROM dunning_log WHERE company_id = ?1 AND "
                                          "invoice_id = ?2",
                                          {company_id, invoice_id}));
    const auto highest = row.opt_integer(0);
    if (!highest || *highest <= 0) return std::optional<std::int64_t>();
    return highest;
}

namespace {

// The highest level of an invoice's log from the first of its rows grouped by
// level, highest first: (level_ordinal, MAX(sent_at)) from column `at` on.
std::optional<LoggedLevel> logged_level(const storage::Row& row, std::size_t at) {
    const auto highest = row.opt_integer(at);
    if (!highest || *highest <= 0) return std::nullopt;
    return LoggedLevel{*highest, row.text(at + 1)};
}

}  // namespace

storage::Result<std::optional<LoggedLevel>> last_level_sent(storage::Connection& conn, std::string_view company_id,
                                                            std::string_view invoice_id) {
    QV_TRY(const auto row, conn.fetch_optional("SELECT level_ordinal, MAX(sent_at) FROM dunning_log WHERE company_id = "
                                               "?1 AND invoice_id = ?2 GROUP BY level_ordinal ORDER BY level_ordinal "
                                               "DESC LIMIT 1",
                                               {company_id, invoice_id}));
    if (!row) return std::optional<LoggedLevel>();
    return logged_level(*row, 0);
}

storage::Result<std::unordered_map<std::string, LoggedLevel>> last_levels_sent(storage::Connection& conn,
                                                                               std::string_view company_id,
                                                                               std::string_view invoice_ids) {
    std::unordered_map<std::string, LoggedLevel> levels;
    std::optional<std::string> previous;
    QV_CHECK(
        conn.for_each_row("SELECT invoice_id, level_ordinal, MAX(sent_at) FROM dunning_log WHERE company_id = ?1 AND "
                          "invoice_id IN (SELECT value FROM json_each(?2)) GROUP BY invoice_id, level_ordinal ORDER BY "
                          "invoice_id, level_ordinal DESC",
                          {company_id, invoice_ids}, [&](storage::Row&& row) -> storage::Result<void> {
                              // Only the first row of each invoice, its highest level, counts.
                              std::string invoice_id = row.text(0);
                              if (previous == invoice_id) return {};
                              if (auto level = logged_level(row, 1)) levels.emplace(invoice_id, std::move(*level));
                              previous = std::move(invoice_id);
                              return {};
                          }));
    return levels;
}

storage::Result<std::string> insert_dunning_log(storage::Connection& conn, const DunningLogEntry& entry) {
    static const std::string sql =
        "INSERT INTO dunning_log (" + std::string(log_columns) + ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";
    const std::string id = is_blank(entry.id) ? new_uuid_hyphenated() : entry.id;
    QV_CHECK(conn.execute(sql, {entry.company_id, id, entry.invoice_id, entry.level_ordinal, entry.channel,
                                entry.sent_at, entry.amount_due.to_string(), entry.costs.to_string()}));
    return id;
}

storage::Result<void> delete_dunning_log(storage::Connection& conn, std::string_view company_id,
                                         std::string_view id) {
    QV_CHECK(conn.execute("DELETE FROM dunning_log WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

}  // namespace quorvane::dunning
