#include "records/recurring_records.hpp"

#include "records/json_reader.hpp"
#include "records/json_writer.hpp"

namespace quorvane::records {

std::expected<RecurringTemplate, RequestRefusal> recurring_template_from_json(std::string_view body) {
    return read_json_text<RecurringTemplate>(body);
}

nlohmann::json recurring_template_json(const RecurringTemplate& tpl) {
    nlohmann::json out = nlohmann::json::object();
    json_field_string(out, "company_id", tpl.company_id);
    json_field_string(out, "id", tpl.id);
    json_field_string(out, "relation_id", tpl.relation_id);
    json_field_string(out, "title", tpl.title);
    json_field_frequency(out, "frequency", tpl.frequency);
    json_field_date(out, "start_date", tpl.start_date);
    json_field_opt_date(out, "end_date", tpl.end_date);
    json_field_date(out, "next_run", tpl.next_run);
    json_field_bool(out, "active", tpl.active);
    json_field_bool(out, "auto_send", tpl.auto_send);
    json_field_i64(out, "payment_term_days", tpl.payment_term_days);
    json_field_string(out, "currency", tpl.currency);
    json_field_bool(out, "prices_include_vat", tpl.prices_include_vat);
    json_field_opt_string(out, "reference", tpl.reference);
    json_field_opt_string(out, "notes", tpl.notes);
    json_field_lines(out, "lines", tpl.lines);
    return out;
}

}  // namespace quorvane::records
