/*
 * Finds the open invoices that a received payment may settle, looking them up in sorted lists
 * first so that only invoices with a chance are scored. OpenInvoiceTable packs the invoices into
 * rows and text buffers; InvoiceMatcher takes the filled table over and sorts row positions by
 * number, amount and IBAN. For each line, match() normalizes the texts once, gathers positions
 * from those lists and hands each distinct one to score(). Numbers and IBANs pass through
 * normalize_match_text on both sides, so case and punctuation do not matter. The table must be
 * complete before the matcher is built, because the lists refer to its rows by position.
 */
#include "bank/matching_rules.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <span>
#include <stdexcept>

#include "bank/alphanumeric_table_rules.hpp"
#include "common/ascii_case.hpp"
#include "common/text_room.hpp"
#include "common/unicode_lower.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"

namespace quorvane::bank {
namespace {

constexpr std::uint8_t number_points = 60;
constexpr std::uint8_t exact_points = 30;
// A close amount with the name gives 18 + 10 = 28, just short of the threshold, so a close amount
// needs the number or the IBAN beside it. Raising these points can let in invoices that match()
// never looks up.
constexpr std::uint8_t close_points = 18;
constexpr std::uint8_t iban_points = 20;
constexpr std::uint8_t name_points = 10;
constexpr unsigned threshold = 30;
constexpr unsigned cap = 100;
constexpr std::size_t shortest_name = 3;  // bytes

bool is_alphanumeric(char32_t cp) {
    const auto& ranges = unicode_data::alphanumeric_ranges;
    // Finds the first range that starts after cp; only the range before it can hold cp. This needs
    // the ranges sorted by first and not overlapping.
    auto after = std::ranges::upper_bound(ranges, cp, {}, &unicode_data::CodePointRange::first);
    return after != ranges.begin() && cp <= (after - 1)->last;
}

const Decimal& closeness() {
    // Parsed once, on the first call. The bound itself still counts as close.
    static const Decimal two_cents = *Decimal::parse("0.02");
    return two_cents;
}

// A linear search is enough for the few distinct lengths expected. Lengths stay in order of first
// appearance, not sorted.
void add_distinct(std::vector<std::size_t>& lengths, std::size_t length) {
    if (std::find(lengths.begin(), lengths.end(), length) == lengths.end()) lengths.push_back(length);
}

}  // namespace

std::string normalize_match_text(std::string_view text) {
    std::string normalized;
    // Only a first guess: a lower-case form can take more bytes than the original, and the string
    // then grows.
    normalized.reserve(text.size());
    while (!text.empty()) {
        const unsigned char first = static_cast<unsigned char>(text.front());
        if (first < 0x80) {
            if (std::isalnum(first)) normalized.push_back(ascii_lower(static_cast<char>(first)));
            text.remove_prefix(1);
            continue;
        }
        const Utf8Sequence next = decode_utf8(text);
        // Each character is lowered on its own, so the result does not depend on its neighbours
        // and a number reads the same alone as inside a longer text. An invalid sequence is
        // dropped, and its length must be at least one for the loop to end.
        if (next.valid && is_alphanumeric(next.code_point))
            normalized.append(unicode_lower(text.substr(0, next.length)));
        text.remove_prefix(next.length);
    }
    return normalized;
}

// --- the table -------------------------------------------------------------------
namespace {

constexpr std::size_t hex_id_digits = 32;

// Appends `text` after its length, seven bits a byte, low bits first (one byte below 128).
void append_text(std::string& buffer, std::string_view text) {
    // Keeps the buffer within 32-bit offsets, which the rows store. The 8 spare bytes cover the
    // length prefix, at most 5 bytes here, and the subtraction cannot wrap because earlier calls
    // kept the same bound.
    if (text.size() + 8 > std::numeric_limits<std::uint32_t>::max() - buffer.size())
        throw std::length_error("open invoice texts above 4 GiB");
    std::size_t length = text.size();
    do {
        // The high bit marks that more length bytes follow: 300 is written as 0xac 0x02, and an
        // empty text as the single byte 0.
        const auto low = static_cast<unsigned char>(length & 0x7f);
        length >>= 7;
        buffer.push_back(static_cast<char>(length == 0 ? low : low | 0x80));
    } while (length != 0);
    buffer.append(text);
}

// The text number `field` of the record that starts at `at`.
std::string_view text_at(std::string_view buffer, std::size_t at, std::size_t field) {
    // Walks over the texts before the wanted one by their lengths. `at` must be the start of a
    // record that has this field, since nothing in the buffer marks where a record ends.
    for (;;) {
        std::size_t length = 0;
        for (unsigned shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(buffer[at++]);
            length |= std::size_t{byte & 0x7fu} << shift;
            if ((byte & 0x80) == 0) break;
        }
        if (field-- == 0) return buffer.substr(at, length);
        at += length;
    }
}

// The cast loses nothing, because append_text throws before the buffer outgrows 32 bits. Take the
// start before appending the record's first text.
std::uint32_t next_start(const std::string& buffer) { return static_cast<std::uint32_t>(buffer.size()); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper-case digits are refused on purpose: unpacking writes lower case, so an id with "A"
    // would come back changed. Such an id is kept as plain text instead.
    return -1;
}

// The 16 bytes of an id of 32 lower-case hex digits; none for any other id.
std::optional<std::string> packed_hex_id(std::string_view id) {
    if (id.size() != hex_id_digits) return std::nullopt;
    std::string bytes(hex_id_digits / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hex_value(id[2 * i]), low = hex_value(id[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits make one byte, the first one high: "3f" gives 3 << 4 | 15 = 0x3f.
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    return bytes;
}

std::string unpacked_hex_id(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        id.push_back(digits[static_cast<unsigned char>(byte) >> 4]);
        id.push_back(digits[static_cast<unsigned char>(byte) & 0xf]);
    }
    return id;
}

}  // namespace

void OpenInvoiceTable::reserve(std::size_t invoices) {
    // About what a typical invoice's id and number and a relation's IBAN and name take.
    rows_.reserve(invoices);
    // For example, number "2024-0012" with a hex id takes 9 + 10 + 17 = 36 bytes, length bytes
    // included.
    invoice_texts_.reserve(invoices * 40);
    relation_starts_.reserve(invoices);
    relation_texts_.reserve(invoices * 48);
}

void OpenInvoiceTable::add_invoice(const OpenInvoice& invoice, std::uint32_t relation) {
    const Decimal::Coefficient coefficient = invoice.outstanding.coefficient();
    // The casts cut the coefficient into 32-bit words, which outstanding() joins again. The row is
    // pushed only after its texts are stored, so a throw from append_text leaves the rows as they
    // were.
    Row row{next_start(invoice_texts_),
            relation,
            {static_cast<std::uint32_t>(coefficient), static_cast<std::uint32_t>(coefficient >> 32),
             static_cast<std::uint32_t>(coefficient >> 64)},
            static_cast<std::uint8_t>(invoice.outstanding.scale()),
            invoice.outstanding.is_negative(),
            false};
    const auto packed_id = packed_hex_id(invoice.invoice_id);
    row.hex_id = packed_id.has_value();
    // The normalized number first: the one read most, by the number index.
    append_text(invoice_texts_, normalize_match_text(invoice.number));
    // The order of these texts is fixed: number() reads field 1 and id() field 2.
    append_text(invoice_texts_, invoice.number);
    append_text(invoice_texts_, packed_id ? std::string_view(*packed_id) : std::string_view(invoice.invoice_id));
    rows_.push_back(row);
}

std::uint32_t OpenInvoiceTable::add_relation(std::optional<std::string_view> iban,
                                             std::optional<std::string_view> name) {
    relation_starts_.push_back(next_start(relation_texts_));
    // An absent IBAN is still stored, as an empty text, so that the name stays field 1.
    append_text(relation_texts_, iban ? normalize_match_text(*iban) : std::string());
    const std::string lower = name ? unicode_lower(trim_white_space(*name)) : std::string();
    // A very short name would turn up inside many unrelated names. The limit counts bytes: "ab" is
    // dropped, while "éé", four bytes in UTF-8, is kept.
    append_text(relation_texts_, lower.size() >= shortest_name ? std::string_view(lower) : std::string_view());
    return static_cast<std::uint32_t>(relation_starts_.size() - 1);
}

void OpenInvoiceTable::shrink_to_fit() {
    // Held while the whole entry list is written: an eighth unused at most.
    give_back_spare_room(rows_, 8);
    give_back_spare_room(invoice_texts_, 8);
    give_back_spare_room(relation_starts_, 8);
    give_back_spare_room(relation_texts_, 8);
}

std::string OpenInvoiceTable::id(std::size_t invoice) const {
    const std::string_view stored = text_at(invoice_texts_, rows_[invoice].texts, 2);
    // hex_id must be consulted here, as the stored bytes alone do not tell a packed id from a text
    // one.
    return rows_[invoice].hex_id ? unpacked_hex_id(stored) : std::string(stored);
}

std::string_view OpenInvoiceTable::number(std::size_t invoice) const {
    // The view points into invoice_texts_, so adding an invoice, reserving or shrinking can
    // invalidate it.
    return text_at(invoice_texts_, rows_[invoice].texts, 1);
}

std::string_view OpenInvoiceTable::normalized_number(std::size_t invoice) const {
    return text_at(invoice_texts_, rows_[invoice].texts, 0);
}

Decimal OpenInvoiceTable::outstanding(std::size_t invoice) const {
    const Row& row = rows_[invoice];
    // Each word is widened before its shift; shifting a 32-bit value by 32 or more would be
    // undefined.
    const Decimal::Coefficient coefficient = Decimal::Coefficient{row.coefficient[0]} |
                                             Decimal::Coefficient{row.coefficient[1]} << 32 |
                                             Decimal::Coefficient{row.coefficient[2]} << 64;
    // Unpacks what a Decimal gave: always within its range.
    return *Decimal::from_parts(coefficient, row.scale, row.negative);
}

std::string_view OpenInvoiceTable::relation_text(std::size_t invoice, std::size_t field) const {
    const std::uint32_t relation = rows_[invoice].relation;
    // A relation number that was never added is allowed: the invoice then has no IBAN or name and
    // can earn points only by number and amount.
    if (relation >= relation_starts_.size()) return {};
    return text_at(relation_texts_, relation_starts_[relation], field);
}

// --- the matcher -----------------------------------------------------------------

struct InvoiceMatcher::LineKeys {
    // Worked out once per line, so that score() normalizes nothing per invoice. The amount is
    // above zero here, as match() turns other lines away.
    Decimal amount;
    std::string texts;                // normalized description and structured reference
    std::optional<std::string> iban;  // normalized
    std::optional<std::string> name;  // lower case
};

InvoiceMatcher::InvoiceMatcher(const std::vector<OpenInvoice>& invoices)
    : InvoiceMatcher([&] {
          OpenInvoiceTable table;
          table.reserve(invoices.size());
          // Each invoice gets a relation entry of its own, even when several share the same IBAN
          // and name.
          for (const OpenInvoice& invoice : invoices)
              table.add_invoice(invoice, table.add_relation(invoice.relation_iban, invoice.relation_name));
          return table;
      }()) {}

InvoiceMatcher::InvoiceMatcher(OpenInvoiceTable table) : table_(std::move(table)) {
    // Must come before the indexing, which reads views into the buffers that shrinking may move.
    table_.shrink_to_fit();
    // The count fits 32 bits: each invoice adds at least three length bytes to a buffer kept below
    // 4 GiB.
    const auto count = static_cast<std::uint32_t>(table_.size());
    by_amount_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        by_amount_.push_back(i);
        if (!table_.iban(i).empty()) by_iban_.push_back(i);
    }
    by_iban_.shrink_to_fit();
    // Stable: equal keys stay in the order of the invoices.
    std::ranges::stable_sort(by_iban_, {}, [&](std::uint32_t i) { return table_.iban(i); });
    std::ranges::stable_sort(by_amount_, {}, [&](std::uint32_t i) { return table_.outstanding(i); });
    index_numbers();
}

void InvoiceMatcher::index_numbers() {
    const auto count = static_cast<std::uint32_t>(table_.size());
    by_number_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // A number made of punctuation alone normalizes to nothing and is left out; first_byte
        // below relies on every listed number having a first byte.
        if (const auto number = table_.normalized_number(i); !number.empty()) {
            by_number_.push_back(i);
            add_distinct(number_lengths_, number.size());
        }
    }
    by_number_.shrink_to_fit();
    std::ranges::stable_sort(by_number_, {}, [&](std::uint32_t i) { return table_.normalized_number(i); });
    // Sorted by bytes, so the numbers of one first byte lie together.
    const auto first_byte = [&](std::size_t at) {
        return static_cast<unsigned char>(table_.normalized_number(by_number_[at]).front());
    };
    // For the sorted numbers "a1", "b2", "b7" the entry for 'a' is 0, for 'b' 1 and for 'c' and
    // all later bytes 3, so the numbers under 'b' are positions 1 up to 3. Entry 256 ends up as
    // the size of the list, which gives byte 255 its end.
    for (std::size_t byte = 0, at = 0; byte < number_starts_.size(); ++byte) {
        while (at < by_number_.size() && first_byte(at) < byte) ++at;
        number_starts_[byte] = static_cast<std::uint32_t>(at);
    }
}

// The invoices whose normalized number occurs in the payment texts: every
// substring of the lengths that numbers have, looked up.
void InvoiceMatcher::add_number_hits(std::string_view texts, std::vector<std::uint32_t>& hits) const {
    const auto number_of = [&](std::uint32_t i) { return table_.normalized_number(i); };
    for (std::size_t at = 0; at < texts.size(); ++at) {
        const auto byte = static_cast<unsigned char>(texts[at]);
        const std::span starting(by_number_.begin() + number_starts_[byte],
                                 by_number_.begin() + number_starts_[byte + 1]);
        if (starting.empty()) continue;
        for (std::size_t length : number_lengths_) {
            // Skips this length but tries the others, because the lengths are not in ascending
            // order.
            if (at + length > texts.size()) continue;
            // Several invoices may share a normalized number, hence a range. A number that occurs
            // twice in the texts is added twice; match() removes the repeats.
            const auto found = std::ranges::equal_range(starting, texts.substr(at, length), {}, number_of);
            hits.insert(hits.end(), found.begin(), found.end());
        }
    }
}

// The invoices whose outstanding amount equals the line's.
void InvoiceMatcher::add_amount_hits(const Decimal& amount, std::vector<std::uint32_t>& hits) const {
    // Finds exact amounts only. An invoice with a close amount has to come in through its number
    // or IBAN.
    const auto found =
        std::ranges::equal_range(by_amount_, amount, {}, [&](std::uint32_t i) { return table_.outstanding(i); });
    hits.insert(hits.end(), found.begin(), found.end());
}

// The invoices whose relation's IBAN is the line's.
void InvoiceMatcher::add_iban_hits(std::string_view iban, std::vector<std::uint32_t>& hits) const {
    if (iban.empty()) return;
    const auto found = std::ranges::equal_range(by_iban_, iban, {}, [&](std::uint32_t i) { return table_.iban(i); });
    hits.insert(hits.end(), found.begin(), found.end());
}

std::optional<MatchCandidate> InvoiceMatcher::score(std::uint32_t invoice, const LineKeys& line) const {
    std::vector<std::string> reasons;
    unsigned points = 0;
    auto add = [&](std::string_view reason, unsigned value) {
        reasons.emplace_back(reason);
        points += value;
    };
    const std::string_view number = table_.normalized_number(invoice);
    if (!number.empty() && line.texts.find(number) != std::string::npos) add("invoice_number", number_points);
    const Decimal outstanding = table_.outstanding(invoice);
    if (outstanding == line.amount) {
        // Exact and close exclude each other. Against a line of 100.00, an outstanding 99.98
        // counts as close and 99.97 earns nothing; a subtraction that fails earns nothing either.
        add("amount_exact", exact_points);
    } else if (auto difference = outstanding.sub(line.amount); difference && difference->abs() <= closeness()) {
        add("amount_close", close_points);
    }
    const std::string_view iban = table_.iban(invoice);
    // The check for an empty IBAN keeps two missing IBANs from counting as equal.
    if (line.iban && !iban.empty() && iban == *line.iban) add("iban", iban_points);
    const std::string_view name = table_.name(invoice);
    // The relation's name must occur within the line's, not the other way round: "acme" is found
    // in "acme holding", but "acme holding" is not found in "acme".
    if (line.name && !name.empty() && line.name->find(name) != std::string::npos) add("name", name_points);
    if (points < threshold) return std::nullopt;
    // All four signals together give 60 + 30 + 20 + 10 = 120, which is reported as 100. The
    // reasons still list every signal.
    return MatchCandidate{table_.id(invoice), std::string(table_.number(invoice)),
                          static_cast<std::uint8_t>(std::min(points, cap)), std::move(reasons)};
}

std::vector<MatchCandidate> InvoiceMatcher::match(const BankLine& line) const {
    if (line.amount <= Decimal::zero()) return {};
    LineKeys keys{line.amount, normalize_match_text(line.description), std::nullopt, std::nullopt};
    if (line.structured_ref) keys.texts.append(normalize_match_text(*line.structured_ref));
    if (line.counterparty_iban) keys.iban = normalize_match_text(*line.counterparty_iban);

    // Every invoice that can reach the threshold has the number, the amount or the IBAN.
    std::vector<std::uint32_t> hits;
    add_number_hits(keys.texts, hits);
    add_amount_hits(keys.amount, hits);
    if (keys.iban) add_iban_hits(*keys.iban, hits);
    // Sorting brings repeats together for unique and also puts the positions in invoice order,
    // which the stable sort by score keeps for ties.
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());

    // The name counts only beside another signal, so it is lower-cased only for a line that has hits.
    if (line.counterparty_name && !hits.empty()) keys.name = unicode_lower(*line.counterparty_name);
    std::vector<MatchCandidate> candidates;
    for (std::uint32_t invoice : hits)
        if (auto candidate = score(invoice, keys)) candidates.push_back(std::move(*candidate));
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MatchCandidate& a, const MatchCandidate& b) { return a.score > b.score; });
    return candidates;
}

std::vector<MatchCandidate> match_bank_line(const BankLine& line, const std::vector<OpenInvoice>& invoices) {
    // Builds the whole index for a single line; for several lines, keep one InvoiceMatcher. The
    // candidates own their strings, so they outlive the temporary matcher.
    return InvoiceMatcher(invoices).match(line);
}

}  // namespace quorvane::bank
