#include "bank/matching_rules.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "bank/alphanumeric_table_rules.hpp"
#include "common/ascii_case.hpp"
#include "common/unicode_lower.hpp"
#include "common/utf8.hpp"
#include "common/white_space.hpp"

namespace quorvane::bank {
namespace {

constexpr std::uint8_t number_points = 60;
constexpr std::uint8_t exact_points = 30;
constexpr std::uint8_t close_points = 18;
constexpr std::uint8_t iban_points = 20;
constexpr std::uint8_t name_points = 10;
constexpr unsigned threshold = 30;
constexpr unsigned cap = 100;
constexpr std::size_t shortest_name = 3;  // bytes

bool is_alphanumeric(char32_t cp) {
    const auto& ranges = unicode_data::alphanumeric_ranges;
    auto after = std::ranges::upper_bound(ranges, cp, {}, &unicode_data::CodePointRange::first);
    return after != ranges.begin() && cp <= (after - 1)->last;
}

const Decimal& closeness() {
    static const Decimal two_cents = *Decimal::parse("0.02");
    return two_cents;
}

void add_distinct(std::vector<std::size_t>& lengths, std::size_t length) {
    if (std::find(lengths.begin(), lengths.end(), length) == lengths.end()) lengths.push_back(length);
}

}  // namespace

std::string normalize_match_text(std::string_view text) {
    std::string normalized;
    normalized.reserve(text.size());
    while (!text.empty()) {
        const unsigned char first = static_cast<unsigned char>(text.front());
        if (first < 0x80) {
            if (std::isalnum(first)) normalized.push_back(ascii_lower(static_cast<char>(first)));
            text.remove_prefix(1);
            continue;
        }
        const Utf8Sequence next = decode_utf8(text);
        if (next.valid && is_alphanumeric(next.code_point))
            normalized.append(unicode_lower(text.substr(0, next.length)));
        text.remove_prefix(next.length);
    }
    return normalized;
}

// --- the table -------------------------------------------------------------------

void OpenInvoiceTable::TextList::reserve(std::size_t texts, std::size_t bytes) {
    ends_.reserve(texts);
    bytes_.reserve(bytes);
}

void OpenInvoiceTable::TextList::add(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size())
        throw std::length_error("open invoice texts above 4 GiB");
    bytes_.append(text);
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

void OpenInvoiceTable::TextList::shrink_to_fit() {
    if (bytes_.capacity() - bytes_.size() > bytes_.size() / 8) bytes_.shrink_to_fit();
    if (ends_.capacity() - ends_.size() > ends_.size() / 8) ends_.shrink_to_fit();
}

std::string_view OpenInvoiceTable::TextList::operator[](std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
}

void OpenInvoiceTable::reserve(std::size_t invoices) {
    // About what a typical invoice's id and number and a relation's IBAN and name take.
    invoice_texts_.reserve(invoices * invoice_fields, invoices * 64);
    relation_texts_.reserve(invoices * relation_fields, invoices * 48);
    amounts_.reserve(invoices);
    relation_of_.reserve(invoices);
}

void OpenInvoiceTable::add_invoice(const OpenInvoice& invoice, std::uint32_t relation) {
    invoice_texts_.add(invoice.invoice_id);
    invoice_texts_.add(invoice.number);
    invoice_texts_.add(normalize_match_text(invoice.number));
    const Decimal::Coefficient coefficient = invoice.outstanding.coefficient();
    amounts_.push_back(PackedAmount{{static_cast<std::uint32_t>(coefficient), static_cast<std::uint32_t>(coefficient >> 32),
                                     static_cast<std::uint32_t>(coefficient >> 64)},
                                    static_cast<std::uint8_t>(invoice.outstanding.scale()),
                                    invoice.outstanding.is_negative()});
    relation_of_.push_back(relation);
}

std::uint32_t OpenInvoiceTable::add_relation(std::optional<std::string_view> iban,
                                             std::optional<std::string_view> name) {
    const auto number = static_cast<std::uint32_t>(relation_texts_.size() / relation_fields);
    relation_texts_.add(iban ? normalize_match_text(*iban) : std::string());
    const std::string lower = name ? unicode_lower(trim_white_space(*name)) : std::string();
    relation_texts_.add(lower.size() >= shortest_name ? std::string_view(lower) : std::string_view());
    return number;
}

void OpenInvoiceTable::shrink_to_fit() {
    invoice_texts_.shrink_to_fit();
    relation_texts_.shrink_to_fit();
    if (amounts_.capacity() - amounts_.size() > amounts_.size() / 8) amounts_.shrink_to_fit();
    if (relation_of_.capacity() - relation_of_.size() > relation_of_.size() / 8) relation_of_.shrink_to_fit();
}

Decimal OpenInvoiceTable::outstanding(std::size_t invoice) const {
    const PackedAmount& packed = amounts_[invoice];
    const Decimal::Coefficient coefficient = Decimal::Coefficient{packed.words[0]} |
                                             Decimal::Coefficient{packed.words[1]} << 32 |
                                             Decimal::Coefficient{packed.words[2]} << 64;
    // Unpacks what a Decimal gave: always within its range.
    return *Decimal::from_parts(coefficient, packed.scale, packed.negative);
}

std::string_view OpenInvoiceTable::relation_text(std::size_t invoice, std::size_t field) const {
    const std::size_t text = std::size_t{relation_of_[invoice]} * relation_fields + field;
    return text < relation_texts_.size() ? relation_texts_[text] : std::string_view();
}

// --- the matcher -----------------------------------------------------------------

struct InvoiceMatcher::LineKeys {
    Decimal amount;
    std::string texts;                // normalized description and structured reference
    std::optional<std::string> iban;  // normalized
    std::optional<std::string> name;  // lower case
};

InvoiceMatcher::InvoiceMatcher(const std::vector<OpenInvoice>& invoices)
    : InvoiceMatcher([&] {
          OpenInvoiceTable table;
          table.reserve(invoices.size());
          for (const OpenInvoice& invoice : invoices)
              table.add_invoice(invoice, table.add_relation(invoice.relation_iban, invoice.relation_name));
          return table;
      }()) {}

InvoiceMatcher::InvoiceMatcher(OpenInvoiceTable table) : table_(std::move(table)) {
    table_.shrink_to_fit();
    const auto count = static_cast<std::uint32_t>(table_.size());
    by_amount_.reserve(count);
    by_number_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        by_amount_.push_back(i);
        if (const auto number = table_.normalized_number(i); !number.empty()) {
            by_number_.push_back(i);
            add_distinct(number_lengths_, number.size());
        }
        if (!table_.iban(i).empty()) by_iban_.push_back(i);
    }
    by_number_.shrink_to_fit();
    by_iban_.shrink_to_fit();
    // Stable: equal keys stay in the order of the invoices.
    std::ranges::stable_sort(by_number_, {}, [&](std::uint32_t i) { return table_.normalized_number(i); });
    std::ranges::stable_sort(by_iban_, {}, [&](std::uint32_t i) { return table_.iban(i); });
    std::ranges::stable_sort(by_amount_, {}, [&](std::uint32_t i) { return table_.outstanding(i); });
}

// The invoices whose normalized number occurs in the payment texts: every
// substring of the lengths that numbers have, looked up.
void InvoiceMatcher::add_number_hits(std::string_view texts, std::vector<std::uint32_t>& hits) const {
    const auto number_of = [&](std::uint32_t i) { return table_.normalized_number(i); };
    for (std::size_t length : number_lengths_) {
        for (std::size_t at = 0; at + length <= texts.size(); ++at) {
            const auto found = std::ranges::equal_range(by_number_, texts.substr(at, length), {}, number_of);
            hits.insert(hits.end(), found.begin(), found.end());
        }
    }
}

// The invoices whose outstanding amount equals the line's.
void InvoiceMatcher::add_amount_hits(const Decimal& amount, std::vector<std::uint32_t>& hits) const {
    const auto found = std::ranges::equal_range(by_amount_, amount, {},
                                                [&](std::uint32_t i) { return table_.outstanding(i); });
    hits.insert(hits.end(), found.begin(), found.end());
}

// The invoices whose relation's IBAN is the line's.
void InvoiceMatcher::add_iban_hits(std::string_view iban, std::vector<std::uint32_t>& hits) const {
    if (iban.empty()) return;
    const auto found =
        std::ranges::equal_range(by_iban_, iban, {}, [&](std::uint32_t i) { return table_.iban(i); });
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
        add("amount_exact", exact_points);
    } else if (auto difference = outstanding.sub(line.amount); difference && difference->abs() <= closeness()) {
        add("amount_close", close_points);
    }
    const std::string_view iban = table_.iban(invoice);
    if (line.iban && !iban.empty() && iban == *line.iban) add("iban", iban_points);
    const std::string_view name = table_.name(invoice);
    if (line.name && !name.empty() && line.name->find(name) != std::string::npos) add("name", name_points);
    if (points < threshold) return std::nullopt;
    return MatchCandidate{std::string(table_.id(invoice)), std::string(table_.number(invoice)),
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
    return InvoiceMatcher(invoices).match(line);
}

}  // namespace quorvane::bank
