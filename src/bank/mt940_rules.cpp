/*
 * Turns the text of an MT940 statement into booked lines with a date, a signed amount, a currency
 * and, where given, a counterparty and description. The text is cut into lines, then into tagged
 * fields, and one pass over those fields builds the result. A tag-61 booking waits as pending
 * until a tag 86 completes it, or until the next tag 61 or the end closes it without one. Field
 * order matters: a 60F/60M balance sets the currency of the bookings after it. An unreadable
 * booking is dropped without stopping the rest.
 */
#include "bank/mt940_rules.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "common/white_space.hpp"

namespace quorvane::bank {
namespace {

struct Field {
    std::string tag;
    std::string content;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// The views point into `text`, which must outlive them. An empty line in the middle is kept, but a
// newline at the very end adds none.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// ":NN:content" or ":NNa:content"; only the second character must be a digit.
std::optional<Field> tag_line(std::string_view line) {
    if (line.size() < 2 || line[0] != ':' || !is_digit(line[1])) return std::nullopt;
    // The place of the second colon decides the tag's length: ":61:" has it at index 3, ":60F:" at
    // index 4. The size tests keep the index in range, and a bare ":86:" gives empty content.
    if (line.size() >= 4 && line[3] == ':') return Field{std::string(line.substr(1, 2)), std::string(line.substr(4))};
    if (line.size() >= 5 && line[4] == ':') return Field{std::string(line.substr(1, 3)), std::string(line.substr(5))};
    return std::nullopt;
}

std::vector<Field> read_fields(std::string_view text) {
    std::vector<Field> fields;
    for (std::string_view line : split_lines(text)) {
        if (auto field = tag_line(line)) {
            fields.push_back(std::move(*field));
        } else if (!fields.empty()) {
            // A line without a tag continues the field before it. The newline is kept so that the
            // tag-86 reader can choose between dropping it and turning it into a space. Lines
            // before the first tag have no field to join and are dropped.
            fields.back().content.push_back('\n');
            fields.back().content.append(line);
        }
    }
    return fields;
}

std::optional<unsigned> two_digits(std::string_view text) {
    if (text.size() != 2 || !is_digit(text[0]) || !is_digit(text[1])) return std::nullopt;
    return static_cast<unsigned>((text[0] - '0') * 10 + (text[1] - '0'));
}

// The entry date's year is the one nearest to the value date, so that an entry
// date of 0102 after a value date of 31 December falls in the next year.
std::optional<Date> entry_date(Date value, unsigned month, unsigned day) {
    std::optional<Date> best;
    std::int64_t best_distance = 0;
    // Value date 2024-12-31 with entry 0102 compares 2023-01-02 (729 days away), 2024-01-02 (364)
    // and 2025-01-02 (2), and takes the last. If none of the three years gives a valid date, the
    // result is empty and the caller keeps the value date.
    for (int year : {value.year - 1, value.year, value.year + 1}) {
        if (!is_valid_date(year, month, day)) continue;
        const Date candidate{year, month, day};
        const std::int64_t distance = std::llabs(days_between(value, candidate));
        if (!best || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

// `length` is how many characters the mark takes, so the caller can step over it to the funds code
// or amount.
struct Mark {
    bool debit;
    std::size_t length;
};

std::optional<Mark> debit_credit_mark(std::string_view rest) {
    if (rest.starts_with("C")) return Mark{false, 1};
    if (rest.starts_with("D")) return Mark{true, 1};
    if (rest.starts_with("RC")) return Mark{true, 2};   // a reversed credit takes money out
    if (rest.starts_with("RD")) return Mark{false, 2};  // a reversed debit brings it back
    return std::nullopt;
}

std::optional<Decimal> read_mt940_amount(std::string_view rest) {
    // The amount has no closing sign of its own: it ends at the first character that is not a
    // digit, comma or point. "1250,00NTRF" gives the run "1250,00", parsed as "1250.00".
    const auto end =
        std::find_if(rest.begin(), rest.end(), [](char c) { return !is_digit(c) && c != ',' && c != '.'; });
    std::string run(rest.begin(), end);
    std::replace(run.begin(), run.end(), ',', '.');
    auto amount = Decimal::parse(run);
    if (!amount) return std::nullopt;
    return *amount;
}

// The currency of an opening balance ("C240315EUR1250,00"): characters 8 to 10.
std::optional<std::string> balance_currency(std::string_view content) {
    if (content.size() < 10) return std::nullopt;
    const std::string_view code = content.substr(7, 3);
    if (!std::all_of(code.begin(), code.end(), is_capital)) return std::nullopt;
    return std::string(code);
}

// A key is one to six capitals, so the empty parts around slashes never count as keys.
bool is_key(std::string_view part) {
    return !part.empty() && part.size() <= 6 && std::all_of(part.begin(), part.end(), is_capital);
}

std::vector<std::string_view> split_slashes(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto slash = text.find('/');
        parts.push_back(text.substr(0, slash));
        if (slash == std::string_view::npos) return parts;
        text.remove_prefix(slash + 1);
    }
}

// The /KEY/value/ pairs of a tag-86 text that starts with "/"; a later key wins.
std::map<std::string, std::string, std::less<>> structured_information(std::string_view joined) {
    std::map<std::string, std::string, std::less<>> pairs;
    if (!trim_white_space(joined).starts_with("/")) return pairs;
    const auto parts = split_slashes(joined);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // "/EREF/A1/REMI/rent/" splits into "", "EREF", "A1", "REMI", "rent", "". The empty parts
        // are passed over, and a key in the last place has no value and is ignored.
        if (!is_key(parts[i]) || i + 1 >= parts.size()) continue;
        pairs.insert_or_assign(std::string(parts[i]), std::string(trim_white_space(parts[i + 1])));
        // Steps over the value just taken, so that a value written in capitals, such as "NAME", is
        // not read as a key itself.
        ++i;
    }
    return pairs;
}

// A key with nothing after it, as in "/NAME//", counts as not given.
std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

template <typename Map>
std::optional<std::string> value_of(const Map& pairs, std::string_view key) {
    auto found = pairs.find(key);
    if (found == pairs.end()) return std::nullopt;
    return found->second;
}

// A booking with the currency of the statement it stands in.
struct Pending {
    Mt940Booking booking;
    std::string currency;
};

// Both ways of finishing a booking draw their bank_ref from the same `refs`, so one builder must
// serve a whole statement, in the order of its lines.
struct LineBuilder {
    SyntheticRefs refs;

    BankLine plain(const Pending& pending) {
        BankLine line = fields_of(pending);
        // No tag 86 means the description is still empty here, so the reference rests on date and
        // amount.
        line.bank_ref = refs.next(line.booked_on, line.amount, line.description);
        return line;
    }

    BankLine with_information(const Pending& pending, std::string_view content) {
        BankLine line = fields_of(pending);
        std::string joined(content);
        // Newlines are removed, not replaced, so that a key or value broken over two lines is
        // whole again: "/RE" and "MI/" become "/REMI/".
        std::erase(joined, '\n');
        const auto pairs = structured_information(joined);
        if (auto remittance = value_of(pairs, "REMI")) {
            line.description = std::move(*remittance);
        } else {
            // Without a REMI key the whole text is the description. It starts again from
            // `content`, because `joined` has already lost the line breaks that must become spaces
            // between words.
            std::string spaced(content);
            std::replace(spaced.begin(), spaced.end(), '\n', ' ');
            line.description = std::string(trim_white_space(spaced));
        }
        line.counterparty_name = non_empty(value_of(pairs, "NAME"));
        line.counterparty_iban = non_empty(value_of(pairs, "IBAN"));
        line.structured_ref = non_empty(value_of(pairs, "EREF"));
        if (line.structured_ref && is_not_provided(*line.structured_ref)) line.structured_ref.reset();
        // This must come after the description is set, since the reference is drawn from it.
        line.bank_ref = refs.next(line.booked_on, line.amount, line.description);
        return line;
    }

    // Fills what the booking itself knows; the callers add the description, counterparty and
    // reference.
    static BankLine fields_of(const Pending& pending) {
        return BankLine{pending.booking.booked_on,
                        pending.booking.amount,
                        pending.currency,
                        std::nullopt,
                        std::nullopt,
                        "",
                        std::nullopt,
                        ""};
    }
};

std::optional<std::string> account_of(const std::vector<Field>& fields) {
    // The first tag 25 decides: when it is blank, a later one is not tried.
    auto first = std::find_if(fields.begin(), fields.end(), [](const Field& f) { return f.tag == "25"; });
    if (first == fields.end()) return std::nullopt;
    const std::string_view account = trim_white_space(first->content);
    if (account.empty()) return std::nullopt;
    return std::string(account);
}

}  // namespace

// "2412310102D12,50NTRF" reads as value date 2024-12-31, entry date 0102, mark D and amount 12,50,
// giving a booking of -12.50 on 2025-01-02.
std::optional<Mt940Booking> read_statement_line(std::string_view content) {
    if (content.size() < 7) return std::nullopt;
    const auto year = two_digits(content.substr(0, 2));
    const auto month = two_digits(content.substr(2, 2));
    const auto day = two_digits(content.substr(4, 2));
    if (!year || !month || !day || !is_valid_date(2000 + static_cast<int>(*year), *month, *day)) return std::nullopt;
    const Date value{2000 + static_cast<int>(*year), *month, *day};

    Date booked_on = value;
    std::string_view rest = content.substr(6);
    // A digit after the value date can only begin an entry date, because the mark starts with a
    // letter.
    if (rest.size() >= 4 && is_digit(rest[0])) {
        const auto entry_month = two_digits(rest.substr(0, 2));
        const auto entry_day = two_digits(rest.substr(2, 2));
        // Exactly four characters means nothing is left for the mark and amount.
        if (!entry_month || !entry_day || rest.size() == 4) return std::nullopt;
        // Four digits that form no valid date do not cost the booking: it keeps the value date.
        if (auto entry = entry_date(value, *entry_month, *entry_day)) booked_on = *entry;
        rest.remove_prefix(4);
    } else if (rest.starts_with("    ")) {
        // Some banks (ASN) write four blanks where the entry date goes: no entry
        // date, the line itself is kept.
        rest.remove_prefix(4);
    }

    const auto mark = debit_credit_mark(rest);
    if (!mark) return std::nullopt;
    rest.remove_prefix(mark->length);
    if (!rest.empty() && is_letter(rest.front())) rest.remove_prefix(1);  // funds code
    auto amount = read_mt940_amount(rest);
    if (!amount) return std::nullopt;
    // Money going out is negative.
    return Mt940Booking{booked_on, mark->debit ? amount->negated() : *amount};
}

std::expected<ParsedStatement, std::string_view> parse_mt940(std::string_view text) {
    const auto fields = read_fields(text);
    const auto bookings =
        std::count_if(fields.begin(), fields.end(), [](const Field& f) { return f.tag.starts_with("61"); });
    // This counts fields, not readable bookings: a text whose tag-61 fields all fail to read still
    // gives a statement, with no lines.
    if (bookings == 0) return std::unexpected(malformed_key);

    ParsedStatement statement{account_of(fields), {}};
    // A line per booking at most: room for all at once (grown as they came, the
    // list would take up to twice their room, and as much again as it grew).
    statement.lines.reserve(static_cast<std::size_t>(bookings));
    LineBuilder builder{SyntheticRefs(statement.account_iban.value_or(""))};
    std::string currency(default_currency);
    std::optional<Pending> pending;
    for (const Field& field : fields) {
        if (field.tag.starts_with("61")) {
            // A booking still waiting here had no tag 86, so it is finished before the new one
            // takes its place.
            if (pending) statement.lines.push_back(builder.plain(*pending));
            pending.reset();
            // The currency is copied into the booking, so a later balance cannot change it. An
            // unreadable field leaves nothing pending.
            if (auto booking = read_statement_line(field.content)) pending = Pending{*booking, currency};
        } else if (field.tag == "86") {
            // This tag 86 follows no open booking, for example because its tag 61 could not be
            // read. Skipping it keeps its text off another line.
            if (!pending) continue;
            statement.lines.push_back(builder.with_information(*pending, field.content));
            pending.reset();
        } else if (field.tag == "60F" || field.tag == "60M") {
            // A balance without a readable currency goes back to the default instead of keeping
            // the one from an earlier balance.
            currency = balance_currency(field.content).value_or(std::string(default_currency));
        }
    }
    // The last booking has no following tag 61 to close it.
    if (pending) statement.lines.push_back(builder.plain(*pending));
    return statement;
}

}  // namespace quorvane::bank
