#include "bank/matching_rules.hpp"

#include <algorithm>
#include <cctype>
#include <span>
#include <type_traits>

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

struct InvoiceMatcher::LineKeys {
    Decimal amount;
    std::string texts;                // normalized description and structured reference
    std::optional<std::string> iban;  // normalized
    std::optional<std::string> name;  // lower case
};

InvoiceMatcher::InvoiceMatcher(std::vector<OpenInvoice> invoices) : invoices_(std::move(invoices)) {
    keys_.reserve(invoices_.size());
    by_amount_.reserve(invoices_.size());
    for (std::size_t i = 0; i < invoices_.size(); ++i) {
        const OpenInvoice& invoice = invoices_[i];
        Keys keys{normalize_match_text(invoice.number), std::nullopt, std::nullopt};
        if (!keys.number.empty()) {
            by_number_.emplace(keys.number, i);
            add_distinct(number_lengths_, keys.number.size());
        }
        if (invoice.relation_iban) {
            auto iban = normalize_match_text(*invoice.relation_iban);
            if (!iban.empty()) {
                by_iban_[iban].push_back(i);
                keys.iban = std::move(iban);
            }
        }
        if (invoice.relation_name) {
            auto name = unicode_lower(trim_white_space(*invoice.relation_name));
            if (name.size() >= shortest_name) keys.name = std::move(name);
        }
        // Only the compared forms are read from here on.
        invoices_[i].relation_iban.reset();
        invoices_[i].relation_name.reset();
        keys_.push_back(std::move(keys));
        by_amount_.push_back(i);
    }
    std::stable_sort(by_amount_.begin(), by_amount_.end(),
                     [&](std::size_t a, std::size_t b) { return invoices_[a].outstanding < invoices_[b].outstanding; });
}

// The invoices whose normalized number occurs in the payment texts: every
// substring of the lengths that numbers have, looked up.
void InvoiceMatcher::add_number_hits(std::string_view texts, std::vector<std::size_t>& hits) const {
    for (std::size_t length : number_lengths_) {
        for (std::size_t at = 0; at + length <= texts.size(); ++at) {
            auto [first, last] = by_number_.equal_range(texts.substr(at, length));
            for (auto it = first; it != last; ++it) hits.push_back(it->second);
        }
    }
}

// The invoices whose outstanding amount equals the line's.
void InvoiceMatcher::add_amount_hits(const Decimal& amount, std::vector<std::size_t>& hits) const {
    // An element of by_amount_ (an index) or the amount looked for, as an amount.
    auto amount_of = [&](const auto& item) -> const Decimal& {
        if constexpr (std::is_same_v<std::decay_t<decltype(item)>, Decimal>)
            return item;
        else
            return invoices_[item].outstanding;
    };
    auto [first, last] = std::equal_range(by_amount_.begin(), by_amount_.end(), amount,
                                          [&](const auto& a, const auto& b) { return amount_of(a) < amount_of(b); });
    hits.insert(hits.end(), first, last);
}

std::optional<MatchCandidate> InvoiceMatcher::score(std::size_t index, const LineKeys& line) const {
    const OpenInvoice& invoice = invoices_[index];
    const Keys& keys = keys_[index];
    MatchCandidate candidate{invoice.invoice_id, invoice.number, 0, {}};
    unsigned points = 0;
    auto add = [&](std::string_view reason, unsigned value) {
        candidate.reasons.emplace_back(reason);
        points += value;
    };
    if (!keys.number.empty() && line.texts.find(keys.number) != std::string::npos) add("invoice_number", number_points);
    if (invoice.outstanding == line.amount) {
        add("amount_exact", exact_points);
    } else if (auto difference = invoice.outstanding.sub(line.amount); difference && difference->abs() <= closeness()) {
        add("amount_close", close_points);
    }
    if (line.iban && keys.iban && *keys.iban == *line.iban) add("iban", iban_points);
    if (line.name && keys.name && line.name->find(*keys.name) != std::string::npos) add("name", name_points);
    if (points < threshold) return std::nullopt;
    candidate.score = static_cast<std::uint8_t>(std::min(points, cap));
    return candidate;
}

std::vector<MatchCandidate> InvoiceMatcher::match(const BankLine& line) const {
    if (line.amount <= Decimal::zero()) return {};
    LineKeys keys{line.amount, normalize_match_text(line.description), std::nullopt, std::nullopt};
    if (line.structured_ref) keys.texts.append(normalize_match_text(*line.structured_ref));
    if (line.counterparty_iban) keys.iban = normalize_match_text(*line.counterparty_iban);

    // Every invoice that can reach the threshold has the number, the amount or the IBAN.
    std::vector<std::size_t> hits;
    add_number_hits(keys.texts, hits);
    add_amount_hits(keys.amount, hits);
    if (keys.iban) {
        if (auto found = by_iban_.find(*keys.iban); found != by_iban_.end())
            hits.insert(hits.end(), found->second.begin(), found->second.end());
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());

    // The name counts only beside another signal, so it is lower-cased only for a line that has hits.
    if (line.counterparty_name && !hits.empty()) keys.name = unicode_lower(*line.counterparty_name);
    std::vector<MatchCandidate> candidates;
    for (std::size_t index : hits)
        if (auto candidate = score(index, keys)) candidates.push_back(std::move(*candidate));
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MatchCandidate& a, const MatchCandidate& b) { return a.score > b.score; });
    return candidates;
}

std::vector<MatchCandidate> match_bank_line(const BankLine& line, const std::vector<OpenInvoice>& invoices) {
    return InvoiceMatcher(invoices).match(line);
}

}  // namespace quorvane::bank
