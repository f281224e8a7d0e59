/*
 * Turns invoice lines into JSON text and back. Both directions go through the record descriptions
 * of InvoiceLine, so a member added there needs no change here.
 */
#include "recurring/lines_rules.hpp"

#include <nlohmann/json.hpp>

#include "records/json_reader.hpp"
#include "records/json_writer.hpp"

namespace quorvane::recurring {
namespace {

using records::InvoiceLine;

// One line with its members in declaration order.
nlohmann::ordered_json line_object(const InvoiceLine& line) {
    // ordered_json keeps insertion order; the plain json type would sort the members by name.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    records::all_members<InvoiceLine>([&](const auto& member, std::size_t) {
        out[std::string(member.name)] = nlohmann::ordered_json(records::json_value(line.*(member.field)));
        return true;
    });
    return out;
}

}  // namespace

std::string lines_to_json(const std::vector<InvoiceLine>& lines) {
    // Starts as an explicit array, since a default-constructed value is null and an empty list
    // would stay null.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& line : lines) array.push_back(line_object(line));
    return records::to_json_text(array);
}

std::expected<std::vector<InvoiceLine>, records::ReadError> lines_from_json(std::string_view text) {
    return records::read_json_value<std::vector<InvoiceLine>>(text, records::TrailingBytes::refused);
}

}  // namespace quorvane::recurring
