#pragma once
// What the statement readers (MT940, CAMT.053) produce: one BankLine per
// booking, the statement's account, and the reference that stands in for a
// missing bank reference. Reading is pure: the same text always gives the
// same lines.
//
//   SyntheticRefs refs(account);
//   line.bank_ref = refs.next(line.booked_on, line.amount, line.description);
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::bank {

// The one failure of every reader, answered by the import unchanged.
inline constexpr std::string_view malformed_key = records::error_keys::bankimport_malformed;

// The currency of a statement that names none.
inline constexpr std::string_view default_currency = "EUR";

// One booking of a statement; the names are those of the `bank_entries` columns.
struct BankLine {
    Date booked_on;
    Decimal amount;  // received money positive, paid money negative; scale as written
    std::string currency;
    std::optional<std::string> counterparty_name;  // trimmed, not empty
    std::optional<std::string> counterparty_iban;  // trimmed, not empty
    std::string description;
    std::optional<std::string> structured_ref;  // not empty, never "NOTPROVIDED"
    std::string bank_ref;                       // never empty: the deduplication key
};

struct ParsedStatement {
    std::optional<std::string> account_iban;
    std::vector<BankLine> lines;  // in statement order
};

// The most that reading the statement `text` takes at once, its lines and what the
// reader goes through beside them: 16 times the text. Measured: an MT940 file of
// 17,726 bookings of 77 bytes (1.3 MiB) takes 9.4 times its text while it is read
// (its lines, 4.1 times, once read), one of the shortest bookings 13.5 times, a
// CAMT.053 file of 10,000 entries 7.1 times.
std::size_t reading_bytes(std::string_view text);

// "syn-" and the SipHash-1-3 (zero key) of account, date, amount text and
// description, each followed by a 0xFF byte, as 16 lower-case hex digits.
std::string synthetic_bank_ref(std::string_view account, Date booked_on, const Decimal& amount,
                               std::string_view description);

// SipHash-1-3 with the all-zero 128-bit key.
std::uint64_t siphash13_zero_key(std::string_view bytes);

// The synthetic references of one statement. A line identical to an earlier one
// of the same statement (same account, date, amount text and description) is a
// booking of its own: the n-th such line (n >= 2) hashes its description with
// "#n" appended, so both are kept and a second import of the file still finds
// each of them again.
class SyntheticRefs {
public:
    explicit SyntheticRefs(std::string account) : account_(std::move(account)) {}
    std::string next(Date booked_on, const Decimal& amount, std::string_view description);

private:
    std::string account_;
    std::unordered_map<std::string, int> seen_;
};

// Whether `text` is "NOTPROVIDED" in any mix of upper and lower case.
bool is_not_provided(std::string_view text);

}  // namespace quorvane::bank
