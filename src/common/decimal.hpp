#pragma once
// Exact decimal numbers for money, prices, quantities and rates.
//
// A Decimal is a sign, an unsigned coefficient of at most 96 bits and a scale
// from 0 to 28; its value is coefficient / 10^scale. The scale is part of the
// value's identity for writing: "2.10" and "2.1" compare equal but are written
// differently.
//
//   auto price = Decimal::parse("12.10");          // scale 2
//   auto net = price->mul(*Decimal::parse("3"));   // 36.30
//   net->round_dp(2).to_string();                  // "36.30"
//
// Arithmetic keeps scales as the invoicing rules want them:
//   - a sum or difference has the larger scale of its operands, except that a
//     zero operand yields the other operand unchanged (0.00 + 2.1 is 2.1); when
//     the exact result needs more than 96 bits at that scale, it is rounded
//     half-even to the largest scale at which it fits (100.00 +
//     0.9999999999999999999999999999 is 101.00000000000000000000000000);
//   - a product has the sum of the scales (rounded half-even to 28 places when
//     that sum is larger); a product with a zero factor is 0 at scale 0;
//   - a quotient has scale max(dividend scale - divisor scale, 0) when the exact
//     quotient fits there; otherwise it is carried to the largest scale that
//     fits (rounded half-even in its last place) and stripped of trailing zeros;
//     a zero dividend gives 0 at scale 0.
// Any other result beyond 96 bits is DecimalError::overflow -- a sum that does not
// fit even at scale 0, a product at its scale, a quotient at its smallest
// scale; nothing wraps.
// A zero never carries a minus sign, so "-0.00" is never written.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvane {

enum class DecimalError {
    invalid_text,      // not a decimal text, or not representable exactly
    overflow,          // the result needs more than 96 bits of coefficient
    division_by_zero,
};

std::string_view decimal_error_message(DecimalError error);

class Decimal {
public:
    using Coefficient = unsigned __int128;

    static constexpr unsigned max_scale = 28;
    // 2^96 - 1, the largest coefficient.
    static constexpr Coefficient max_coefficient = (Coefficient{1} << 96) - 1;

    // Zero at scale 0.
    constexpr Decimal() = default;

    static constexpr Decimal zero() { return Decimal{}; }
    static Decimal from_integer(std::int64_t value);
    // overflow when the scale is above 28 or the coefficient above
    // max_coefficient.
    static std::expected<Decimal, DecimalError> from_parts(Coefficient coefficient, unsigned scale,
                                                           bool negative);

    // Reads a decimal text: an optional "+" or "-"; digits with at most one
    // point, which may come first or last (".5", "5."); an underscore right
    // after a digit or another such underscore is skipped ("1_000.50"); then
    // optionally "e" or "E" and a signed or unsigned exponent of plain digits.
    // The scale is the number of fraction digits minus the exponent (at least
    // 0): "10.00" has scale 2, "1e3" is 1000 at scale 0, "2.5E-1" is 0.25.
    // No blanks, commas or other characters; the empty text is refused.
    // A text whose value cannot be held exactly -- a scale above 28 or a
    // coefficient above 96 bits -- is refused rather than rounded, so that an
    // amount never changes silently. All refusals are invalid_text.
    static std::expected<Decimal, DecimalError> parse(std::string_view text);

    // The written form: "-" for a negative value, the integer digits (at least
    // one), and when the scale is above 0 a "." with exactly `scale` digits.
    // No exponent, no "+", no grouping. At most 31 characters.
    std::string to_string() const;

    std::expected<Decimal, DecimalError> add(const Decimal& other) const;
    std::expected<Decimal, DecimalError> sub(const Decimal& other) const;
    std::expected<Decimal, DecimalError> mul(const Decimal& other) const;
    std::expected<Decimal, DecimalError> div(const Decimal& other) const;

    // Half-even on the magnitude to `dp` places; a value whose scale is at most
    // `dp` is returned unchanged (no zeros are added: 20 stays 20).
    Decimal round_dp(unsigned dp) const;
    // Exactly `scale` places: fewer places round half-even, more places append
    // zeros (overflow when `scale` is above 28 or the coefficient no longer
    // fits).
    std::expected<Decimal, DecimalError> rescale(unsigned scale) const;

    Decimal negated() const;
    Decimal abs() const;

    bool is_zero() const { return coefficient_ == 0; }
    bool is_negative() const { return negative_; }
    unsigned scale() const { return scale_; }
    Coefficient coefficient() const { return coefficient_; }

    // By value: 2.1 == 2.10.
    std::strong_ordering operator<=>(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return (*this <=> other) == 0; }

private:
    // Callers guarantee coefficient <= max_coefficient and scale <= max_scale;
    // a zero coefficient drops the sign.
    Decimal(Coefficient coefficient, unsigned scale, bool negative)
        : coefficient_(coefficient), scale_(static_cast<std::uint8_t>(scale)),
          negative_(negative && coefficient != 0) {}

    Coefficient coefficient_ = 0;
    std::uint8_t scale_ = 0;
    bool negative_ = false;

    friend struct DecimalOps;
};

// The bound of every amount the server writes: a quantity, price, discount,
// payment, cost or rate, and every line amount or total computed from them,
// lies below 10^15 in magnitude. Sums of such amounts, as reports and letters
// make them, stay far inside the decimal range.
inline constexpr std::int64_t amount_limit = 1'000'000'000'000'000;

// |value| < amount_limit.
bool below_amount_limit(const Decimal& value);

}  // namespace quorvane
