#pragma once
// Reading the values of a provider's JSON answer, the way every connector does:
// texts are never trimmed unless a connector says so; a value of the wrong JSON
// type reads as absent; a value that is not an object has no members.
//
//   member_text(order, "number");            // "" when missing or not a string
//   member_i64(order, "id");                  // none for 17.0, "17" or 2^63
//   quantity_text(line);                      // "3", "-2", "0.5"; "1" when absent
//   two_decimals(8.264462809917355);          // "8.26"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/dates.hpp"
#include "records/enumerations.hpp"

namespace quorvane::connectors {

// The member of an object, or null for anything else.
const nlohmann::json& member(const nlohmann::json& object, std::string_view name);

std::string member_text(const nlohmann::json& object, std::string_view name);
// A text, or none when it is empty.
std::optional<std::string> present(std::string_view text);
// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> member_i64(const nlohmann::json& object, std::string_view name);
// Any JSON number.
std::optional<double> member_f64(const nlohmann::json& object, std::string_view name);

// `mark_paid` of a configuration: the boolean true or the text "true" exactly.
bool mark_paid_enabled(const nlohmann::json& config);

// The line's `quantity` as a decimal text, sign and fraction kept; "1" when it is
// missing or not a number.
std::string quantity_text(const nlohmann::json& line);

// The date in the first 10 bytes of a provider's date-time text (year-month-day,
// those bytes ending on a character boundary); none when they are no such date.
std::optional<Date> leading_date(std::string_view text);
// leading_date, or today's local date.
Date order_date(std::string_view text);

// A percentage rounded half away from zero: 18..25 standard, 4..14 reduced,
// 0 zero, anything else standard.
records::VatTreatment vat_treatment_for_rate(double percentage);

// A double in fixed-point notation with exactly two decimals, correctly rounded
// (an exact tie to the even digit): 12.5 "12.50", 0.125 "0.12".
std::string two_decimals(double value);

// A text as a double: an optional sign, digits with an optional point and
// exponent, or the words for infinity and not-a-number; nothing around it.
std::optional<double> parse_double_text(std::string_view text);

// The invoice number a payment names: `metadata.invoice_number` trimmed when not
// blank, else `description` trimmed, without a leading "Factuur " or "Invoice ",
// trimmed again; none when nothing is left.
std::optional<std::string> payment_invoice_number(const nlohmann::json& payment);

// The number of minor digits of an ISO 4217 currency code (either case): 0 for
// JPY and the other zero-decimal currencies, 3 for BHD, JOD, KWD, OMR and TND, 2
// for every other code.
int minor_digits(std::string_view currency);

// An amount in minor units as a decimal text with `digits` decimals: (1250, 2)
// "12.50", (5, 2) "0.05", (1250, 0) "1250". `minor_units` is not negative.
std::string minor_units_text(std::int64_t minor_units, int digits);

// ASCII upper case.
std::string upper_ascii(std::string_view text);

}  // namespace quorvane::connectors
