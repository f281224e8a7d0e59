#include "common/decimal.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <boost/multiprecision/cpp_int.hpp>

namespace quorvane {

namespace {

using Coefficient = Decimal::Coefficient;
// Wide enough for a 96-bit coefficient times 10^28 and for any product of two
// coefficients, so intermediate values never wrap.
using Wide = boost::multiprecision::uint256_t;

Wide to_wide(Coefficient value) {
    Wide wide = static_cast<std::uint64_t>(value >> 64);
    wide <<= 64;
    wide |= static_cast<std::uint64_t>(value);
    return wide;
}

// Only called on values not above Decimal::max_coefficient.
Coefficient to_coefficient(const Wide& wide) {
    const auto high = static_cast<std::uint64_t>(wide >> 64);
    const auto low = static_cast<std::uint64_t>(wide & std::numeric_limits<std::uint64_t>::max());
    return (Coefficient{high} << 64) | low;
}

const Wide& wide_max() {
    static const Wide max = to_wide(Decimal::max_coefficient);
    return max;
}

// 10^exponent for an exponent of at most 28 (38 fit the coefficient type).
Coefficient pow10(unsigned exponent) {
    Coefficient result = 1;
    for (unsigned i = 0; i < exponent; ++i) result *= 10u;
    return result;
}

Wide pow10_wide(unsigned exponent) {
    Wide result = 1;
    for (unsigned i = 0; i < exponent; ++i) result *= 10u;
    return result;
}

// value / 10^digits, ties to the even neighbour.
Wide divide_half_even(const Wide& value, unsigned digits) {
    if (digits == 0) return value;
    const Wide divisor = pow10_wide(digits);
    Wide quotient = value / divisor;
    const Wide twice_rest = (value % divisor) * 2u;
    if (twice_rest > divisor || (twice_rest == divisor && (quotient & 1u) != 0)) ++quotient;
    return quotient;
}

// Coefficient aligned to a larger scale.
Wide aligned(const Decimal& value, unsigned scale) {
    return to_wide(value.coefficient()) * pow10_wide(scale - value.scale());
}

// The pieces of a decimal text, before they are turned into a value.
struct ScannedText {
    bool negative = false;
    Coefficient coefficient = 0;
    bool too_many_digits = false;  // the digits alone exceed 96 bits
    std::int64_t fraction_digits = 0;
    std::int64_t exponent = 0;
};

// Scans the text left to right; false on any character out of place.
class TextScanner {
public:
    explicit TextScanner(std::string_view text) : text_(text) {}

    bool scan(ScannedText& out) {
        out.negative = take_sign();
        if (!scan_mantissa(out)) return false;
        if (at_end()) return true;
        if (text_[pos_] != 'e' && text_[pos_] != 'E') return false;
        ++pos_;
        return scan_exponent(out) && at_end();
    }

private:
    bool at_end() const { return pos_ == text_.size(); }

    bool take_sign() {
        if (at_end() || (text_[pos_] != '+' && text_[pos_] != '-')) return false;
        return text_[pos_++] == '-';
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool scan_mantissa(ScannedText& out) {
        bool any_digit = false;
        bool after_point = false;
        bool underscore_allowed = false;  // right after a digit or such an underscore
        for (; !at_end(); ++pos_) {
            const char c = text_[pos_];
            if (is_digit(c)) {
                append_digit(out, static_cast<unsigned>(c - '0'));
                if (after_point) ++out.fraction_digits;
                any_digit = underscore_allowed = true;
            } else if (c == '_' && underscore_allowed) {
                continue;
            } else if (c == '.' && !after_point) {
                after_point = true;
                underscore_allowed = false;
            } else {
                break;
            }
        }
        return any_digit;
    }

    static void append_digit(ScannedText& out, unsigned digit) {
        if (out.too_many_digits) return;
        out.coefficient = out.coefficient * 10 + digit;
        out.too_many_digits = out.coefficient > Decimal::max_coefficient;
    }

    bool scan_exponent(ScannedText& out) {
        const bool negative = take_sign();
        // Far beyond any usable exponent; saturating keeps the arithmetic small.
        constexpr std::int64_t saturation = 1'000'000;
        const std::size_t first = pos_;
        for (; !at_end() && is_digit(text_[pos_]); ++pos_)
            out.exponent = std::min(out.exponent * 10 + (text_[pos_] - '0'), saturation);
        if (negative) out.exponent = -out.exponent;
        return pos_ > first;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Long division of two coefficients, one quotient digit at a time. After n
// steps `quotient` is floor(dividend * 10^n / divisor) and `remainder` what is
// left of it; both stay far below 2^128.
struct LongDivision {
    Coefficient divisor;
    Coefficient quotient;
    Coefficient remainder;

    LongDivision(Coefficient dividend, Coefficient divisor_)
        : divisor(divisor_), quotient(dividend / divisor_), remainder(dividend % divisor_) {}

    // The quotient with one more digit, without taking it.
    Coefficient next_quotient() const { return quotient * 10 + remainder * 10 / divisor; }

    void step() {
        quotient = next_quotient();
        remainder = remainder * 10 % divisor;
    }

    bool exact() const { return remainder == 0; }

    // Whether the truncated quotient rounds up, ties to even.
    bool rounds_up() const {
        const Coefficient twice = remainder * 2;
        return twice > divisor || (twice == divisor && (quotient & 1) != 0);
    }
};

// The quotient digits as a coefficient at `digits` places past the integer
// quotient, rounded half-even; one digit fewer when rounding up would overflow.
struct RoundedQuotient {
    Coefficient coefficient;
    unsigned digits;
};

std::optional<RoundedQuotient> round_quotient(const LongDivision& division, unsigned digits,
                                              unsigned min_digits) {
    if (!division.rounds_up()) return RoundedQuotient{division.quotient, digits};
    if (division.quotient < Decimal::max_coefficient) return RoundedQuotient{division.quotient + 1, digits};
    if (digits == min_digits) return std::nullopt;
    // The last digit becomes the rounding digit of one place less.
    const Coefficient shorter = division.quotient / 10;
    const unsigned last = static_cast<unsigned>(division.quotient % 10);
    const bool up = last > 5 || (last == 5 && (!division.exact() || (shorter & 1) != 0));
    return RoundedQuotient{shorter + (up ? 1 : 0), digits - 1};
}

}  // namespace

std::string_view decimal_error_message(DecimalError error) {
    switch (error) {
        case DecimalError::invalid_text: return "invalid decimal text";
        case DecimalError::overflow: return "decimal out of range";
        case DecimalError::division_by_zero: return "division by zero";
    }
    return "decimal error";
}

// Builds decimals for the operations below, which check the limits first.
struct DecimalOps {
    static Decimal make(Coefficient coefficient, unsigned scale, bool negative) {
        return Decimal(coefficient, scale, negative);
    }

    static std::expected<Decimal, DecimalError> make_checked(const Wide& coefficient, unsigned scale,
                                                             bool negative) {
        if (coefficient > wide_max() || scale > Decimal::max_scale)
            return std::unexpected(DecimalError::overflow);
        return make(to_coefficient(coefficient), scale, negative);
    }

    // The exact value coefficient / 10^scale at the largest scale up to `scale`
    // at which it fits, rounded half-even there; overflow when it does not fit
    // even at scale 0. Each scale is rounded from the exact value, so a tie is
    // never rounded twice.
    static std::expected<Decimal, DecimalError> make_fitted(const Wide& coefficient, unsigned scale,
                                                            bool negative) {
        if (coefficient <= wide_max()) return make(to_coefficient(coefficient), scale, negative);
        for (unsigned dropped = 1; dropped <= scale; ++dropped) {
            const Wide rounded = divide_half_even(coefficient, dropped);
            if (rounded <= wide_max()) return make(to_coefficient(rounded), scale - dropped, negative);
        }
        return std::unexpected(DecimalError::overflow);
    }
};

Decimal Decimal::from_integer(std::int64_t value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also covers the smallest int64.
    const std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    return Decimal(magnitude, 0, negative);
}

std::expected<Decimal, DecimalError> Decimal::from_parts(Coefficient coefficient, unsigned scale,
                                                         bool negative) {
    if (coefficient > max_coefficient || scale > max_scale) return std::unexpected(DecimalError::overflow);
    return Decimal(coefficient, scale, negative);
}

std::expected<Decimal, DecimalError> Decimal::parse(std::string_view text) {
    ScannedText scanned;
    if (!TextScanner(text).scan(scanned) || scanned.too_many_digits)
        return std::unexpected(DecimalError::invalid_text);
    const std::int64_t scale = scanned.fraction_digits - scanned.exponent;
    if (scale > static_cast<std::int64_t>(max_scale)) return std::unexpected(DecimalError::invalid_text);
    if (scale >= 0) return Decimal(scanned.coefficient, static_cast<unsigned>(scale), scanned.negative);
    if (scanned.coefficient == 0) return zero();
    // A positive net exponent appends zeros; more than 28 of them cannot fit.
    if (-scale > static_cast<std::int64_t>(max_scale)) return std::unexpected(DecimalError::invalid_text);
    const Wide widened = to_wide(scanned.coefficient) * pow10_wide(static_cast<unsigned>(-scale));
    if (widened > wide_max()) return std::unexpected(DecimalError::invalid_text);
    return Decimal(to_coefficient(widened), 0, scanned.negative);
}

std::string Decimal::to_string() const {
    std::string digits;
    Coefficient rest = coefficient_;
    for (; rest > std::numeric_limits<std::uint64_t>::max(); rest /= 10)
        digits.push_back(static_cast<char>('0' + static_cast<int>(rest % 10)));
    // The digits that fit 64 bits, by cheaper division.
    for (auto low = static_cast<std::uint64_t>(rest); low != 0; low /= 10)
        digits.push_back(static_cast<char>('0' + static_cast<int>(low % 10)));
    // One integer digit at least, and `scale` fraction digits.
    digits.resize(std::max<std::size_t>(digits.size(), scale_ + 1u), '0');
    std::reverse(digits.begin(), digits.end());
    if (scale_ > 0) digits.insert(digits.end() - scale_, '.');
    if (negative_) digits.insert(digits.begin(), '-');
    return digits;
}

std::expected<Decimal, DecimalError> Decimal::add(const Decimal& other) const {
    if (is_zero() && other.is_zero()) return Decimal(0, std::max(scale_, other.scale_), false);
    if (is_zero()) return other;
    if (other.is_zero()) return *this;
    if (scale_ == other.scale_) {
        // Two coefficients of at most 96 bits: their sum or difference needs no
        // wider type, and one that fits is the answer at the same scale.
        const bool same_sign = negative_ == other.negative_;
        const bool this_larger = coefficient_ >= other.coefficient_;
        const Coefficient sum = same_sign     ? coefficient_ + other.coefficient_
                                : this_larger ? coefficient_ - other.coefficient_
                                              : other.coefficient_ - coefficient_;
        if (sum <= max_coefficient) return Decimal(sum, scale_, same_sign || this_larger ? negative_ : other.negative_);
    }
    const unsigned scale = std::max(scale_, other.scale_);
    const Wide left = aligned(*this, scale);
    const Wide right = aligned(other, scale);
    if (negative_ == other.negative_) return DecimalOps::make_fitted(left + right, scale, negative_);
    if (left >= right) return DecimalOps::make_fitted(left - right, scale, negative_);
    return DecimalOps::make_fitted(right - left, scale, other.negative_);
}

std::expected<Decimal, DecimalError> Decimal::sub(const Decimal& other) const {
    return add(other.negated());
}

std::expected<Decimal, DecimalError> Decimal::mul(const Decimal& other) const {
    if (is_zero() || other.is_zero()) return zero();
    constexpr Coefficient below_64_bits = Coefficient{1} << 64;
    if (coefficient_ < below_64_bits && other.coefficient_ < below_64_bits && scale_ + other.scale_ <= max_scale) {
        // A product of two coefficients of under 64 bits needs no wider type.
        const Coefficient product = coefficient_ * other.coefficient_;
        if (product <= max_coefficient) return Decimal(product, scale_ + other.scale_, negative_ != other.negative_);
    }
    Wide product = to_wide(coefficient_) * to_wide(other.coefficient_);
    unsigned scale = scale_ + other.scale_;
    if (scale > max_scale) {
        product = divide_half_even(product, scale - max_scale);
        scale = max_scale;
    }
    return DecimalOps::make_checked(product, scale, negative_ != other.negative_);
}

std::expected<Decimal, DecimalError> Decimal::div(const Decimal& other) const {
    if (other.is_zero()) return std::unexpected(DecimalError::division_by_zero);
    if (is_zero()) return zero();
    const bool negative = negative_ != other.negative_;
    // Result scale = digits + scale_ - other.scale_, which must lie in 0..28.
    const unsigned min_digits = other.scale_ > scale_ ? other.scale_ - scale_ : 0;
    const unsigned max_digits = max_scale + other.scale_ - scale_;
    LongDivision division(coefficient_, other.coefficient_);
    for (unsigned digits = 0; digits < min_digits; ++digits) {
        if (division.next_quotient() > max_coefficient) return std::unexpected(DecimalError::overflow);
        division.step();
    }
    const auto scale_of = [&](unsigned digits) { return digits + scale_ - other.scale_; };
    if (division.exact()) return Decimal(division.quotient, scale_of(min_digits), negative);

    // Not exact at the natural scale: as many places as the type holds. Once the
    // division comes out exact, every further place would be a zero that is
    // stripped below, so the quotient is the answer as it stands.
    unsigned digits = min_digits;
    for (; digits < max_digits && division.next_quotient() <= max_coefficient; ++digits) {
        division.step();
        if (division.exact()) return Decimal(division.quotient, scale_of(digits + 1), negative);
    }
    const auto rounded = round_quotient(division, digits, min_digits);
    if (!rounded) return std::unexpected(DecimalError::overflow);
    Coefficient coefficient = rounded->coefficient;
    unsigned scale = scale_of(rounded->digits);
    for (; scale > 0 && coefficient % 10 == 0; --scale) coefficient /= 10;
    return Decimal(coefficient, scale, negative);
}

Decimal Decimal::round_dp(unsigned dp) const {
    if (scale_ <= dp) return *this;
    // A coefficient of 96 bits and 10^28 both fit the coefficient type, and twice
    // a remainder below 10^28 does too: half-even without the wide type.
    const Coefficient divisor = pow10(scale_ - dp);
    Coefficient quotient = coefficient_ / divisor;
    const Coefficient twice_rest = (coefficient_ % divisor) * 2;
    if (twice_rest > divisor || (twice_rest == divisor && (quotient & 1) != 0)) ++quotient;
    return Decimal(quotient, dp, negative_);
}

std::expected<Decimal, DecimalError> Decimal::rescale(unsigned scale) const {
    if (scale > max_scale) return std::unexpected(DecimalError::overflow);
    if (scale <= scale_) return Decimal(round_dp(scale).coefficient_, scale, negative_);
    return DecimalOps::make_checked(aligned(*this, scale), scale, negative_);
}

Decimal Decimal::negated() const { return Decimal(coefficient_, scale_, !negative_); }

Decimal Decimal::abs() const { return Decimal(coefficient_, scale_, false); }

bool below_amount_limit(const Decimal& value) {
    static const Decimal limit = Decimal::from_integer(amount_limit);
    return value.abs() < limit;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    if (negative_ != other.negative_) return negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
    const unsigned scale = std::max(scale_, other.scale_);
    const Wide left = aligned(*this, scale);
    const Wide right = aligned(other, scale);
    if (left == right) return std::strong_ordering::equal;
    const bool magnitude_less = left < right;
    return magnitude_less != negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
}

}  // namespace quorvane
