#include "documents/money_rules.hpp"

namespace quorvane::documents {

namespace {

// "1234567" -> "1.234.567"
std::string grouped(std::string_view whole) {
    std::string out;
    out.reserve(whole.size() + whole.size() / 3);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
        out += whole[i];
    }
    return out;
}

}  // namespace

std::string format_money(const Decimal& amount) {
    Decimal rounded = amount.round_dp(2);
    // Written by hand rather than rescaled: the widest amounts cannot take two
    // more decimals in the coefficient, but their text can.
    std::string plain = rounded.abs().to_string();
    auto point = plain.find('.');
    std::string_view whole = std::string_view(plain).substr(0, point);
    std::string cents = point == std::string::npos ? "" : plain.substr(point + 1);
    cents.resize(2, '0');
    std::string sign = rounded.is_negative() && !rounded.is_zero() ? "-" : "";
    return sign + grouped(whole) + "," + cents;
}

}  // namespace quorvane::documents
