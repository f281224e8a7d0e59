/*
 * Reads the JSON bodies for dunning levels, dunning texts and sending; each function fixes the
 * record type and passes on read_json_text's record or refusal unchanged.
 */
#include "records/dunning_records.hpp"

#include "records/json_reader.hpp"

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

}  // namespace quorvane::records
