/*
 * Maps recurring templates to rows and back through one column description, from which the storage
 * helpers build the select, insert and upsert text. Text that does not decode is replaced by a
 * fallback, so a damaged row still yields a template. A run takes its work from
 * select_due_templates, which pairs each template with its raw next_run text, and hands that text
 * to claim_period, where it decides which of two competing runs wins. The functions work on the
 * connection they are given, so the caller decides what shares a transaction.
 */
#include "recurring/store.hpp"

#include <utility>

#include "common/try.hpp"
#include "recurring/lines_rules.hpp"
#include "recurring/service.hpp"
#include "recurring/template_rules.hpp"
#include "storage/counters.hpp"
#include "storage/stored_record.hpp"

namespace quorvane::recurring {
namespace {

// The result may be a date the row does not hold, which is why a claim compares the stored text
// and not the decoded date.
Date stored_date_or_today(std::string_view text) { return parse_date(text).value_or(today_local()); }

// Unreadable JSON and an empty list look the same to the caller; template_fault refuses both,
// because it rejects a template without lines.
std::vector<records::InvoiceLine> stored_lines(std::string_view text) {
    return lines_from_json(text).value_or(std::vector<records::InvoiceLine>{});
}

}  // namespace
}  // namespace quorvane::recurring

// A template's columns, in the table's order, the lines as JSON text.
template <>
struct quorvane::storage::Stored<quorvane::records::RecurringTemplate> {
    using T = records::RecurringTemplate;
    static constexpr std::string_view table = "recurring_templates";
    // The key is company_id and id, the two leading columns below. insert_new_template names the
    // same pair as its conflict target, so the two must change together.
    static constexpr std::size_t keys = 2;
    // The extra arguments set how a column is read: a fallback value for frequency, a decoder for
    // the dates, and a decoder plus an encoder for the lines.
    static constexpr auto columns = std::tuple{
        column("company_id", &T::company_id),
        column("id", &T::id),
        column("relation_id", &T::relation_id),
        column("title", &T::title),
        column("frequency", &T::frequency, records::Frequency::monthly),
        column("start_date", &T::start_date, recurring::stored_date_or_today),
        column("end_date", &T::end_date, recurring::stored_date_or_today),
        column("next_run", &T::next_run, recurring::stored_date_or_today),
        column("active", &T::active),
        column("auto_send", &T::auto_send),
        column("payment_term_days", &T::payment_term_days),
        column("currency", &T::currency),
        column("prices_include_vat", &T::prices_include_vat),
        column("reference", &T::reference),
        column("notes", &T::notes),
        column("lines_json", &T::lines, recurring::stored_lines, recurring::lines_to_json),
    };
};

namespace quorvane::recurring {
namespace {

using records::RecurringTemplate;
using storage::Connection;

// The tail becomes part of the SQL text, so it must be fixed text with numbered placeholders;
// values are bound separately.
std::string select_from_templates(std::string_view tail) {
    return "SELECT " + storage::column_list<RecurringTemplate>() + " FROM recurring_templates WHERE " +
           std::string(tail);
}

// A due template: its columns, then the next run again as the text it is stored as.
DueTemplate read_due_template(storage::RowReader& read) {
    DueTemplate due;
    storage::read_columns(read, due.tpl);
    // Must stay the last read, as the query in select_due_templates puts this second next_run
    // after the template's own columns.
    due.stored_next_run = read.text("next_run");
    return due;
}

}  // namespace

storage::Result<std::vector<RecurringTemplate>> select_templates(Connection& conn, std::string_view company_id) {
    // Built on the first call and reused afterwards; a function static is initialised once even
    // when several threads arrive together.
    static const std::string sql = select_from_templates("company_id = ?1 ORDER BY title");
    return storage::read_rows<RecurringTemplate>(conn, sql, {company_id});
}

storage::Result<std::optional<RecurringTemplate>> select_template(Connection& conn, std::string_view company_id,
                                                                  std::string_view id) {
    static const std::string sql = select_from_templates("company_id = ?1 AND id = ?2");
    return storage::read_row<RecurringTemplate>(conn, sql, {company_id, id});
}

storage::Result<void> upsert_template(Connection& conn, const RecurringTemplate& tpl) {
    static const std::string sql = storage::upsert_sql<RecurringTemplate>();
    // The row count is dropped, so a caller cannot tell a new row from an overwritten one.
    QV_CHECK(conn.execute(sql, storage::params_of(tpl)));
    return {};
}

storage::Result<bool> insert_new_template(Connection& conn, const RecurringTemplate& tpl) {
    // A taken key changes no row instead of raising an error, and the count then tells the two
    // outcomes apart.
    static const std::string sql = storage::insert_sql<RecurringTemplate>() + " ON CONFLICT(company_id, id) DO NOTHING";
    QV_TRY(const auto changed, conn.execute(sql, storage::params_of(tpl)));
    return changed == 1;
}

storage::Result<void> delete_template_row(Connection& conn, std::string_view company_id, std::string_view id) {
    QV_CHECK(conn.execute("DELETE FROM recurring_templates WHERE company_id = ?1 AND id = ?2", {company_id, id}));
    return {};
}

// Inactive and ended templates count too, because the query filters on neither; one matching row
// is enough.
storage::Result<bool> relation_has_templates(Connection& conn, std::string_view company_id,
                                             std::string_view relation_id) {
    QV_TRY(const auto row,
           conn.fetch_optional("SELECT 1 FROM recurring_templates WHERE company_id = ?1 AND relation_id = ?2 LIMIT 1",
                               {company_id, relation_id}));
    return row.has_value();
}

storage::Result<std::vector<DueTemplate>> select_due_templates(Connection& conn, std::string_view company_id,
                                                               Date today) {
    // A null end date means no end, and a next run on the end date itself is still due: with both
    // on 31 March and today 2 April the template is selected, with the end on 30 March it is not.
    // The comparison is made on text, so it relies on dates being stored in a form that sorts by
    // date.
    static const std::string sql =
        "SELECT " + storage::column_list<RecurringTemplate>() +
        ", next_run FROM recurring_templates WHERE company_id = ?1 AND active = 1 AND next_run <= ?2 AND "
        "(end_date IS NULL OR next_run <= end_date) ORDER BY next_run";
    return storage::read_rows(conn, sql, {company_id, format_date(today)}, "recurring_templates", read_due_template);
}

storage::Result<bool> claim_period(Connection& conn, const RecurringTemplate& moved, std::string_view stored_next_run) {
    // Two runs may both have read 1 May. The first moves the row to 1 June and changes one row;
    // the second no longer finds 1 May, changes none and gets false.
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
