#pragma once
// Values that tests write the same way everywhere.
#include <string>
#include <string_view>

#include "common/dates.hpp"
#include "common/decimal.hpp"

namespace quorvane::testing {

// A decimal from a text the test knows to be one.
inline Decimal dec(std::string_view text) { return Decimal::parse(text).value(); }

// Today's local date moved by `days`, as YYYY-MM-DD.
inline std::string day(int days = 0) { return format_date(add_days(today_local(), days)); }

// `piece` written `times` times over.
inline std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace quorvane::testing
