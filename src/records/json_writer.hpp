#pragma once
// Writing records as JSON values, and JSON values as compact text.
//
//   nlohmann::json line_to_json(const InvoiceLine& line) {
//       nlohmann::json out = nlohmann::json::object();
//       json_field_i64(out, "line_nr", line.line_nr);
//       json_field_line_type(out, "line_type", line.line_type);
//       json_field_opt_string(out, "unit", line.unit);
//       ...
//       return out;
//   }
//
// nlohmann::json keeps object members in a std::map, so every object is written
// with its members in ascending byte order of their names, at every level. No
// member writer can fail for any value, so record writers return the object.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "records/enumeration.hpp"
#include "records/enumerations.hpp"

namespace quorvane::records {

// Compact JSON text: no blanks; strings as UTF-8 with only the escapes JSON
// requires (", \, \b \f \n \r \t, other characters below U+0020 as \u00xx);
// "/" and non-ASCII unchanged. Bytes that are not UTF-8 are written as U+FFFD.
// Integers are written exactly. Objects come out in their own member order:
// sorted for nlohmann::json, insertion order for nlohmann::ordered_json (the few
// stored formats with a declared order).
std::string to_json_text(const nlohmann::json& value);
std::string to_json_text(const nlohmann::ordered_json& value);

// A decimal as a JSON string in its text form ("10.50", "-123.4", "0.00").
nlohmann::json decimal_to_json(const Decimal& value);
// A date as a JSON string, "%Y-%m-%d".
nlohmann::json date_to_json(const Date& value);

// Member writers: each adds (name, value) to the object under construction.
void json_field_string(nlohmann::json& object, std::string_view name, std::string_view value);
void json_field_opt_string(nlohmann::json& object, std::string_view name, const std::optional<std::string>& value);
void json_field_fixed_text(nlohmann::json& object, std::string_view name, std::string_view value);
// Leaves the member out when the value is absent.
void json_field_opt_fixed_text(nlohmann::json& object, std::string_view name,
                               const std::optional<std::string_view>& value);
void json_field_bool(nlohmann::json& object, std::string_view name, bool value);
void json_field_i64(nlohmann::json& object, std::string_view name, std::int64_t value);
void json_field_score(nlohmann::json& object, std::string_view name, std::uint8_t value);
void json_field_decimal(nlohmann::json& object, std::string_view name, const Decimal& value);
void json_field_date(nlohmann::json& object, std::string_view name, const Date& value);
void json_field_opt_date(nlohmann::json& object, std::string_view name, const std::optional<Date>& value);
void json_field_reasons(nlohmann::json& object, std::string_view name, const std::vector<std::string_view>& values);

template <EnumerationType E>
void json_field_enum(nlohmann::json& object, std::string_view name, E value) {
    json_field_fixed_text(object, name, enum_text(value));
}

inline void json_field_doc_kind(nlohmann::json& o, std::string_view n, DocKind v) { json_field_enum(o, n, v); }
inline void json_field_invoice_status(nlohmann::json& o, std::string_view n, InvoiceStatus v) { json_field_enum(o, n, v); }
inline void json_field_line_type(nlohmann::json& o, std::string_view n, LineType v) { json_field_enum(o, n, v); }
inline void json_field_vat_treatment(nlohmann::json& o, std::string_view n, VatTreatment v) { json_field_enum(o, n, v); }
inline void json_field_item_kind(nlohmann::json& o, std::string_view n, ItemKind v) { json_field_enum(o, n, v); }
inline void json_field_doc_lang(nlohmann::json& o, std::string_view n, DocLang v) { json_field_enum(o, n, v); }
inline void json_field_cost_mode(nlohmann::json& o, std::string_view n, CostMode v) { json_field_enum(o, n, v); }
inline void json_field_frequency(nlohmann::json& o, std::string_view n, Frequency v) { json_field_enum(o, n, v); }
inline void json_field_category(nlohmann::json& o, std::string_view n, Category v) { json_field_enum(o, n, v); }
inline void json_field_connector_status(nlohmann::json& o, std::string_view n, Status v) { json_field_enum(o, n, v); }
inline void json_field_field_kind(nlohmann::json& o, std::string_view n, FieldKind v) { json_field_enum(o, n, v); }

// A list as a JSON array of the element writer's values, in list order; the
// record areas name theirs (json_field_lines with line_to_json, ...).
template <typename T, typename Writer>
void json_field_list(nlohmann::json& object, std::string_view name, const std::vector<T>& items, Writer&& write) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : items) array.push_back(write(item));
    object[std::string(name)] = std::move(array);
}

}  // namespace quorvane::records
