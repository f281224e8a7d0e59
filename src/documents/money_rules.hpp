#pragma once
// The money notation of documents and letters: cents, thousands grouped with a
// point, a decimal comma, a minus sign in front; no currency sign (callers add it).
//
//   format_money(Decimal::parse("1234.5").value()) == "1.234,50"
#include <string>

#include "common/decimal.hpp"

namespace quorvane::documents {

// Rounds to cents (ties to the even cent) and writes the amount in document
// notation. An amount that rounds to zero carries no sign.
std::string format_money(const Decimal& amount);

}  // namespace quorvane::documents
