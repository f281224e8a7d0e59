#include "records/dunning_records.hpp"

#include "records/json_reader.hpp"
#include "records/json_writer.hpp"

namespace quorvane::records {

std::expected<DunningLevel, RequestRefusal> dunning_level_from_json(std::string_view body) {
    return read_json_text<DunningLevel>(body);
}

std::expected<DunningText, RequestRefusal> dunning_text_from_json(std::string_view body) {
    return read_json_text<DunningText>(body);
}

std::expected<SendBody, RequestRefusal> send_body_from_json(std::string_view body) {
    return read_json_text<SendBody>(body);
}

nlohmann::json dunning_level_to_json(const DunningLevel& level) {
    nlohmann::json out = nlohmann::json::object();
    json_field_string(out, "company_id", level.company_id);
    json_field_string(out, "id", level.id);
    json_field_i64(out, "ordinal", level.ordinal);
    json_field_string(out, "name", level.name);
    json_field_i64(out, "days_after_due", level.days_after_due);
    json_field_cost_mode(out, "cost_mode", level.cost_mode);
    json_field_decimal(out, "fixed_amount", level.fixed_amount);
    json_field_bool(out, "include_interest", level.include_interest);
    json_field_decimal(out, "interest_rate", level.interest_rate);
    json_field_bool(out, "active", level.active);
    return out;
}

nlohmann::json dunning_text_to_json(const DunningText& text) {
    nlohmann::json out = nlohmann::json::object();
    json_field_string(out, "company_id", text.company_id);
    json_field_i64(out, "level_ordinal", text.level_ordinal);
    json_field_string(out, "segment", text.segment);
    json_field_string(out, "subject", text.subject);
    json_field_string(out, "body", text.body);
    return out;
}

}  // namespace quorvane::records
