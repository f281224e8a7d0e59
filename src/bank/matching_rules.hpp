#pragma once
// Which open invoices a received payment may settle: every open invoice is
// scored against the line by the invoice number in the payment texts (60), the
// amount (exact 30, within 0.02 18), the counterparty's IBAN (20) and name
// (10); those with at least 30 points are suggested, best first.
//
//   InvoiceMatcher matcher(open_invoices);           // built once per list
//   for (const auto& line : lines) use(matcher.match(line));
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bank/statement_rules.hpp"
#include "common/decimal.hpp"
#include "records/record_members.hpp"

namespace quorvane::bank {

struct OpenInvoice {
    std::string invoice_id;
    std::string number;  // empty when the invoice has none
    std::optional<std::string> relation_iban;
    std::optional<std::string> relation_name;
    Decimal outstanding;  // above zero
};

struct MatchCandidate {
    std::string invoice_id;
    std::string number;
    std::uint8_t score = 0;            // 30 to 100
    std::vector<std::string> reasons;  // "invoice_number", "amount_exact" | "amount_close", "iban", "name"
};

// Alphanumeric characters (Unicode Alphabetic or Numeric) in their full
// lower-case form; everything else dropped. "NL00 test-0123" gives "nl00test0123".
std::string normalize_match_text(std::string_view text);

// The open invoices of a company, indexed once by normalized number, amount and
// IBAN, so that matching one line scores only the invoices that can reach the
// threshold: without the number (60) or the exact amount (30), only the IBAN
// (20) with the name or a close amount gets there. The result is that of
// scoring every invoice in turn.
class InvoiceMatcher {
public:
    explicit InvoiceMatcher(std::vector<OpenInvoice> invoices);

    // The candidates for one line, highest score first; equal scores keep the
    // order of the open invoices. Only a line above zero gets any.
    std::vector<MatchCandidate> match(const BankLine& line) const;

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Index = std::unordered_map<std::string, std::vector<std::size_t>, StringHash, std::equal_to<>>;
    // Numbers are nearly all distinct: one entry per invoice costs less than a list per number.
    using NumberIndex = std::unordered_multimap<std::string, std::size_t, StringHash, std::equal_to<>>;

    // The invoice's texts in the form they are compared in.
    struct Keys {
        std::string number;               // normalized
        std::optional<std::string> iban;  // normalized, not empty
        std::optional<std::string> name;  // trimmed, lower case, at least 3 bytes
    };

    struct LineKeys;
    std::optional<MatchCandidate> score(std::size_t index, const LineKeys& line) const;
    void add_number_hits(std::string_view texts, std::vector<std::size_t>& hits) const;
    void add_amount_hits(const Decimal& amount, std::vector<std::size_t>& hits) const;

    std::vector<OpenInvoice> invoices_;  // without the relation texts: keys_ holds their compared forms
    std::vector<Keys> keys_;
    NumberIndex by_number_;
    Index by_iban_;
    std::vector<std::size_t> number_lengths_;  // the distinct lengths of the normalized numbers
    std::vector<std::size_t> by_amount_;       // the invoices' indexes by outstanding amount
};

// One line against a list of open invoices.
std::vector<MatchCandidate> match_bank_line(const BankLine& line, const std::vector<OpenInvoice>& invoices);

}  // namespace quorvane::bank

// A candidate as the entry list writes it.
template <>
struct quorvane::records::Record<quorvane::bank::MatchCandidate> {
    using T = quorvane::bank::MatchCandidate;
    static constexpr std::string_view name = "MatchCandidate";
    static constexpr auto members = std::tuple{
        required("invoice_id", &T::invoice_id),
        required("number", &T::number),
        required("score", &T::score),
        required("reasons", &T::reasons),
    };
};

// An open invoice as the open-invoice list writes it (the IBAN is not shown).
template <>
struct quorvane::records::Record<quorvane::bank::OpenInvoice> {
    using T = quorvane::bank::OpenInvoice;
    static constexpr std::string_view name = "OpenInvoice";
    static constexpr auto members = std::tuple{
        required("invoice_id", &T::invoice_id),
        required("number", &T::number),
        required("outstanding", &T::outstanding),
        optional("relation_name", &T::relation_name),
    };
};
