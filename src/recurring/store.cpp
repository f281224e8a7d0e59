#include "recurring/store.hpp"

#include <utility>

#include "common/try.hpp"
#include "records/enumeration.hpp"
#include "recurring/lines_rules.hpp"
#include "recurring/service.hpp"
#include "recurring/template_rules.hpp"
#include "storage/counters.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::recurring {
namespace {

using records::Frequency;
using records::RecurringTemplate;
using storage::Connection;

// Every column the record holds, in the order of the SELECTs, the INSERTs and
// template_params.
constexpr std::string_view columns =
    "company_id, id, relation_id, title, frequency, start_date, end_date, next_run, active, auto_send, "
    "payment_term_days, currency, prices_include_vat, reference, notes, lines_json";

constexpr std::string_view values = "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)";

std::string select_from_templates(std::string_view tail) {
    return "SELECT " + std::string(columns) + " FROM recurring_templates WHERE " + std::string(tail);
}

std::string insert_into_templates(std::string_view tail) {
    return "INSERT INTO recurring_templates (" + std::string(columns) + ") " + std::string(values) + " " +
           std::string(tail);
}

Date stored_date_or_today(const std::string& text) { return parse_date(text).value_or(today_local()); }

storage::Result<DueTemplate> template_from_row(const storage::Row& row) {
    storage::RowReader read(row, "recurring_templates");
    DueTemplate decoded;
    RecurringTemplate& t = decoded.tpl;
    t.company_id = read.text("company_id");
    t.id = read.text("id");
    t.relation_id = read.text("relation_id");
    t.title = read.text("title");
    t.frequency = storage::stored_enum(read.text("frequency"), Frequency::monthly);
    t.start_date = stored_date_or_today(read.text("start_date"));
    const auto end_date = read.opt_text("end_date");
    if (end_date) t.end_date = stored_date_or_today(*end_date);
    decoded.stored_next_run = read.text("next_run");
    t.next_run = stored_date_or_today(decoded.stored_next_run);
    t.active = read.integer("active") != 0;
    t.auto_send = read.integer("auto_send") != 0;
    t.payment_term_days = read.integer("payment_term_days");
    t.currency = read.text("currency");
    t.prices_include_vat = read.integer("prices_include_vat") != 0;
    t.reference = read.opt_text("reference");
    t.notes = read.opt_text("notes");
    t.lines = lines_from_json(read.text("lines_json")).value_or(std::vector<records::InvoiceLine>{});
    QV_CHECK(read.status());
    return decoded;
}

// The rows in query order.
storage::Result<std::vector<DueTemplate>> collect(Connection& conn, const std::string& sql,
                                                 const storage::Params& params) {
    QV_TRY(auto rows, conn.fetch_all(sql, params));
    std::vector<DueTemplate> found;
    found.reserve(rows.size());
    for (const auto& row : rows) {
        QV_TRY(auto decoded, template_from_row(row));
        found.push_back(std::move(decoded));
    }
    return found;
}

std::optional<std::string> date_param(const std::optional<Date>& date) {
    return date ? std::optional<std::string>(format_date(*date)) : std::nullopt;
}

// ?1 ... ?16 in the order of `columns`.
storage::Params template_params(const RecurringTemplate& t) {
    return {t.company_id,
            t.id,
            t.relation_id,
            t.title,
            records::enum_text(t.frequency),
            format_date(t.start_date),
            date_param(t.end_date),
            format_date(t.next_run),
            t.active,
            t.auto_send,
            t.payment_term_days,
            t.currency,
            t.prices_include_vat,
            t.reference,
            t.notes,
            lines_to_json(t.lines)};
}

}  // namespace

storage::Result<std::vector<RecurringTemplate>> select_templates(Connection& conn, std::string_view company_id) {
    static const std::string sql = select_from_templates("company_id = ?1 ORDER BY title");
    QV_TRY(auto rows, collect(conn, sql, {company_id}));
    std::vector<RecurringTemplate> found;
    found.reserve(rows.size());
    for (auto& row : rows) found.push_back(std::move(row.tpl));
    return found;
}

storage::Result<std::optional<RecurringTemplate>> select_template(Connection& conn, std::string_view company_id,
                                                                  std::string_view id) {
    static const std::string sql = select_from_templates("company_id = ?1 AND id = ?2");
    QV_TRY(auto row, conn.fetch_optional(sql, {company_id, id}));
    if (!row) return std::optional<RecurringTemplate>();
    QV_TRY(auto decoded, template_from_row(*row));
    return std::move(decoded.tpl);
}

storage::Result<void> upsert_template(Connection& conn, const RecurringTemplate& tpl) {
    static const std::string sql = insert_into_templates(
        "ON CONFLICT(company_id, id) DO UPDATE SET relation_id = ?3, title = ?4, frequency = ?5, start_date = ?6, "
        "end_date = ?7, next_run = ?8, active = ?9, auto_send = ?10, payment_term_days = ?11, currency = ?12, "
        "prices_include_vat = ?13, reference = ?14, notes = ?15, lines_json = ?16");
    QV_CHECK(conn.execute(sql, template_params(tpl)));
    return {};
}

storage::Result<bool> insert_new_template(Connection& conn, const RecurringTemplate& tpl) {
    static const std::string sql = insert_into_templates("ON CONFLICT(company_id, id) DO NOTHING");
    QV_TRY(const auto changed, conn.execute(sql, template_params(tpl)));
    return changed == 1;
}

storage::Result<void> delete_template_row(Connection& conn, std::string_view company_id, std::string_view id) {
    QV_CHECK(conn.execute("DELETE FROM recurring_templates WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

storage::Result<bool> relation_has_templates(Connection& conn, std::string_view company_id,
                                             std::string_view relation_id) {
    QV_TRY(const auto row,
           conn.fetch_optional("SELECT 1 FROM recurring_templates WHERE company_id = ?1 AND relation_id = ?2 LIMIT 1",
                               {company_id, relation_id}));
    return row.has_value();
}

storage::Result<std::vector<DueTemplate>> select_due_templates(Connection& conn, std::string_view company_id,
                                                               Date today) {
    static const std::string sql = select_from_templates(
        "company_id = ?1 AND active = 1 AND next_run <= ?2 AND (end_date IS NULL OR next_run <= end_date) "
        "ORDER BY next_run");
    return collect(conn, sql, {company_id, format_date(today)});
}

storage::Result<bool> claim_period(Connection& conn, const RecurringTemplate& moved, std::string_view stored_next_run) {
    QV_TRY(const auto changed,
           conn.execute("UPDATE recurring_templates SET next_run = ?3, active = ?4 "
                        "WHERE company_id = ?1 AND id = ?2 AND next_run = ?5 AND active = 1",
                        {moved.company_id, moved.id, format_date(moved.next_run), moved.active, stored_next_run}));
    return changed == 1;
}

storage::Result<std::string> next_template_id(Connection& conn, std::string_view company_id) {
    QV_TRY(const auto value, storage::next_sequence_value(conn, company_id, storage::counter_names::recurring));
    return template_id_text(value);
}

}  // namespace quorvane::recurring
