/*
 * Hands the request body to the generic JSON reader, which gives the template or the refusal.
 */
#include "records/recurring_records.hpp"

#include "records/json_reader.hpp"

namespace quorvane::records {

std::expected<RecurringTemplate, RequestRefusal> recurring_template_from_json(std::string_view body) {
    return read_json_text<RecurringTemplate>(body);
}

}  // namespace quorvane::records
