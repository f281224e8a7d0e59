#pragma once
// The MT940 customer statement reader: tag 25 (account), tag 61 (statement
// lines), the tag 86 that follows a line (with its /KEY/value/ form), and the
// currency of the 60F/60M opening balance. Everything else is passed over.
//
//   auto statement = parse_mt940(text);   // ParsedStatement, or malformed_key
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bank/statement_rules.hpp"

namespace quorvane::bank {

// Malformed only when no field's tag begins with "61"; a line that cannot be
// read (date, mark, amount) is left out.
std::expected<ParsedStatement, std::string_view> parse_mt940(std::string_view text);

// A tag-61 content read as far as the booking goes: its date (the entry date,
// in the year nearest to the value date, when it is valid; else the value date)
// and its signed amount. None when the field is to be left out.
struct Mt940Booking {
    Date booked_on;
    Decimal amount;
};
std::optional<Mt940Booking> read_statement_line(std::string_view content);

}  // namespace quorvane::bank
