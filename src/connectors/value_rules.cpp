/*
 * Reads loosely typed JSON members and texts from providers into the values the imports take, such
 * as whole numbers, dates, VAT treatments, invoice numbers and decimal amounts. The JSON readers
 * rest on member, which answers a missing name or a non-object with null, so lookups can be
 * chained without checks in between. Unusable input yields an empty optional, an empty text or a
 * fixed default rather than an exception.
 */
#include "connectors/value_rules.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/white_space.hpp"

namespace quorvane::connectors {
namespace {

// Lives as long as the program, so member can return a reference to it when there is nothing to
// point at.
const nlohmann::json null_value;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `text` without `prefix` when it starts with it.
std::string_view without_prefix(std::string_view text, std::string_view prefix) {
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}
// A view into a temporary string would dangle once the statement ends, so this overload returns a
// string of its own.
template <TemporaryString S>
std::string without_prefix(S&& text, std::string_view prefix) {
    return std::string(without_prefix(std::string_view(text), prefix));
}

}  // namespace

// The result refers into `object`, so it is valid only while that value lives unchanged.
const nlohmann::json& member(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) return null_value;
    const auto found = object.find(name);
    return found == object.end() ? null_value : *found;
}

std::string member_text(const nlohmann::json& object, std::string_view name) {
    const auto& value = member(object, name);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<std::string> present(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::int64_t> member_i64(const nlohmann::json& object, std::string_view name) {
    const auto& value = member(object, name);
    // The parser stores whole numbers from 0 up as unsigned, and is_number_integer holds for those
    // too, hence the two branches: -5 is read here, 1000 by the next one. 1000.0 and "1000" give
    // nothing, as does a number above the int64 range.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return std::nullopt;
}

std::optional<double> member_f64(const nlohmann::json& object, std::string_view name) {
    const auto& value = member(object, name);
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

bool mark_paid_enabled(const nlohmann::json& config) {
    const auto& value = member(config, "mark_paid");
    return (value.is_boolean() && value.get<bool>()) || (value.is_string() && value.get<std::string>() == "true");
}

// 2 gives "2" and 1.5 gives "1.5"; a text or a missing quantity counts as "1". Fixed notation
// keeps exponents out of the result.
std::string quantity_text(const nlohmann::json& line) {
    if (const auto whole = member_i64(line, "quantity")) return std::to_string(*whole);
    const auto& value = member(line, "quantity");
    if (value.is_number_float() && std::isfinite(value.get<double>())) {
        std::array<char, 400> out{};
        const auto end =
            std::to_chars(out.data(), out.data() + out.size(), value.get<double>(), std::chars_format::fixed);
        if (end.ec == std::errc{}) return std::string(out.data(), end.ptr);
    }
    return "1";
}

std::optional<Date> leading_date(std::string_view text) {
    // What follows the tenth character is ignored, so "2024-03-05T23:30:00Z" gives 5 March 2024
    // with no shift of time zone.
    if (text.size() < 10) return std::nullopt;
    const auto head = text.substr(0, 10);
    for (std::size_t i = 0; i < head.size(); ++i)
        if ((i == 4 || i == 7) ? head[i] != '-' : !is_digit(head[i])) return std::nullopt;
    // The loop has let through digits only in these places, so std::stoi has nothing to throw on.
    const int year = std::stoi(std::string(head.substr(0, 4)));
    const auto month = static_cast<unsigned>(std::stoi(std::string(head.substr(5, 2))));
    const auto day = static_cast<unsigned>(std::stoi(std::string(head.substr(8, 2))));
    if (!is_valid_date(year, month, day)) return std::nullopt;
    return Date{year, month, day};
}

Date order_date(std::string_view text) { return leading_date(text).value_or(today_local()); }

// 21 gives standard, 9 reduced and 0 zero. Rates outside the bands, such as 2, 16, 30 or a
// negative one, fall to standard. Rounding comes first, so 0.4 counts as zero and 3.5 as reduced;
// NaN keeps the initial 0 and is zero too.
records::VatTreatment vat_treatment_for_rate(double percentage) {
    std::int64_t whole = 0;
    if (!std::isnan(percentage)) {
        const double rounded = std::round(percentage);  // half away from zero
        // Converting a double outside the int64 range is undefined behaviour, so huge values and
        // infinities are clamped before the cast.
        if (rounded >= 9.2e18)
            whole = std::numeric_limits<std::int64_t>::max();
        else if (rounded <= -9.2e18)
            whole = std::numeric_limits<std::int64_t>::min();
        else
            whole = static_cast<std::int64_t>(rounded);
    }
    if (whole >= 18 && whole <= 25) return records::VatTreatment::standard;
    if (whole >= 4 && whole <= 14) return records::VatTreatment::reduced;
    if (whole == 0) return records::VatTreatment::zero;
    return records::VatTreatment::standard;
}

std::string two_decimals(double value) {
    std::array<char, 400> out{};
    const auto end = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, 2);
    if (end.ec != std::errc{}) return "0.00";
    return std::string(out.data(), end.ptr);
}

std::optional<double> parse_double_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    const bool negative = body.front() == '-';
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    // from_chars takes a leading '-' itself, so without this test "--5" would read as 5.
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    // Hex floats and "nan(...)" are no part of the grammar.
    for (char c : body)
        if (c == 'x' || c == 'X' || c == '(') return std::nullopt;
    double value = 0;
    const auto end = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // from_chars leaves `value` at 0 in this case, so strtod supplies the result: "1e999" becomes
    // infinity.
    if (end.ec == std::errc::result_out_of_range) {
        // An exponent beyond the range still reads, as the infinity or zero it is.
        value = std::strtod(std::string(body).c_str(), nullptr);
    } else if (end.ec != std::errc{} || end.ptr != body.data() + body.size()) {
        // A rest that was not consumed refuses the whole text: "12,50" stops at the comma and
        // gives nothing.
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The metadata wins over the description. "Factuur 2024-17" gives "2024-17", with the prefix
// matched in exact case. A description without a prefix is taken whole, so the lookup of the
// invoice must show whether it is a number at all.
std::optional<std::string> payment_invoice_number(const nlohmann::json& payment) {
    const std::string metadata_number = member_text(member(payment, "metadata"), "invoice_number");
    const auto from_metadata = trim_white_space(metadata_number);
    if (!from_metadata.empty()) return std::string(from_metadata);
    const std::string description = member_text(payment, "description");
    auto number = trim_white_space(description);
    number = trim_white_space(without_prefix(without_prefix(number, "Factuur "), "Invoice "));
    if (number.empty()) return std::nullopt;
    return std::string(number);
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

int minor_digits(std::string_view currency) {
    static constexpr std::array<std::string_view, 16> zero_decimal{
        "BIF", "CLP", "DJF", "GNF", "JPY", "KMF", "KRW", "MGA", "PYG", "RWF", "UGX", "VND", "VUV", "XAF", "XOF", "XPF"};
    static constexpr std::array<std::string_view, 5> three_decimal{"BHD", "JOD", "KWD", "OMR", "TND"};
    const std::string code = upper_ascii(currency);
    for (auto zero : zero_decimal)
        if (code == zero) return 0;
    for (auto three : three_decimal)
        if (code == three) return 3;
    return 2;
}

// Expects an amount not below zero, since a minus sign would be counted as a digit.
std::string minor_units_text(std::int64_t minor_units, int digits) {
    std::string text = std::to_string(minor_units);
    if (digits <= 0) return text;
    const auto width = static_cast<std::size_t>(digits);
    // Pads until a digit stands before the point: 5 with 2 digits becomes "005" and so "0.05",
    // while 1250 with 3 needs no padding and gives "1.250".
    if (text.size() <= width) text = std::string(width + 1 - text.size(), '0') + text;
    const std::size_t units = text.size() - width;
    return text.substr(0, units) + "." + text.substr(units);
}

}  // namespace quorvane::connectors
