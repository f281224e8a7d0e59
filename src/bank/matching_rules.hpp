#pragma once
// Which open invoices a received payment may settle: every open invoice is
// scored against the line by the invoice number in the payment texts (60), the
// amount (exact 30, within 0.02 18), the counterparty's IBAN (20) and name
// (10); those with at least 30 points are suggested, best first.
//
//   InvoiceMatcher matcher(open_invoices);           // built once per list
//   for (const auto& line : lines) use(matcher.match(line));
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The open invoices as the matcher keeps them, taken one at a time as they are
// read. The matcher holds every open invoice of a company while the whole entry
// list is written, so the layout is compact: one fixed 24-byte row per invoice
// (where its texts start, its relation, its amount packed) and the texts of all
// invoices end to end in one buffer, each after its length (one byte below
// 128), instead of a string object and an allocation each; an id of 32 hex
// digits is kept as the 16 bytes they give. A relation's IBAN and name are kept
// once, in a buffer of their own, however many invoices it has, and only in
// their compared forms.
//
//   OpenInvoiceTable table;
//   table.add_invoice(open, 0);
//   table.add_relation("NL00 TEST 0123", "ACME");   // relation 0
class OpenInvoiceTable {
public:
    // Room for `invoices` invoices and as many relations.
    void reserve(std::size_t invoices);
    // `invoice`'s own relation texts are not read: its relation is `relation`,
    // a number add_relation gave or will give.
    void add_invoice(const OpenInvoice& invoice, std::uint32_t relation);
    // A relation's IBAN and name; its number, counted from 0.
    std::uint32_t add_relation(std::optional<std::string_view> iban, std::optional<std::string_view> name);
    // The room of a buffer that grew past its texts given back.
    void shrink_to_fit();

    std::size_t size() const { return rows_.size(); }
    std::string id(std::size_t invoice) const;
    std::string_view number(std::size_t invoice) const;
    std::string_view normalized_number(std::size_t invoice) const;
    Decimal outstanding(std::size_t invoice) const;
    // Normalized; empty when the relation has none or is not known.
    std::string_view iban(std::size_t invoice) const { return relation_text(invoice, 0); }
    // Trimmed and lower case; empty when shorter than 3 bytes, absent or not known.
    std::string_view name(std::size_t invoice) const { return relation_text(invoice, 1); }

private:
    struct Row {
        std::uint32_t texts;           // where the normalized number, number and id start in invoice_texts_
        std::uint32_t relation;        // its number
        std::uint32_t coefficient[3];  // the amount's 96 bits, low word first: a Decimal takes 32 bytes
        std::uint8_t scale;
        bool negative;
        bool hex_id;  // the id is 32 lower-case hex digits, kept as the 16 bytes they give
    };
    static_assert(sizeof(Row) == 24);

    std::string_view relation_text(std::size_t invoice, std::size_t field) const;

    std::vector<Row> rows_;
    std::string invoice_texts_;
    std::vector<std::uint32_t> relation_starts_;  // where each relation's IBAN and name start in relation_texts_
    std::string relation_texts_;
};

// The open invoices of a company, indexed once by normalized number, amount and
// IBAN, so that matching one line scores only the invoices that can reach the
// threshold: without the number (60) or the exact amount (30), only the IBAN
// (20) with the name or a close amount gets there. The result is that of
// scoring every invoice in turn. The indexes are sorted lists of invoice
// positions, searched by halving: four bytes per invoice each.
class InvoiceMatcher {
public:
    explicit InvoiceMatcher(OpenInvoiceTable table);
    explicit InvoiceMatcher(const std::vector<OpenInvoice>& invoices);

    // The candidates for one line, highest score first; equal scores keep the
    // order of the open invoices. Only a line above zero gets any.
    std::vector<MatchCandidate> match(const BankLine& line) const;

private:
    struct LineKeys;
    void index_numbers();
    std::optional<MatchCandidate> score(std::uint32_t invoice, const LineKeys& line) const;
    void add_number_hits(std::string_view texts, std::vector<std::uint32_t>& hits) const;
    void add_amount_hits(const Decimal& amount, std::vector<std::uint32_t>& hits) const;
    void add_iban_hits(std::string_view iban, std::vector<std::uint32_t>& hits) const;

    OpenInvoiceTable table_;
    // Each list holds invoice positions, equal keys in the order of the invoices.
    std::vector<std::uint32_t> by_number_;     // those with a number, by normalized number
    std::vector<std::uint32_t> by_amount_;     // all, by outstanding amount
    std::vector<std::uint32_t> by_iban_;       // those whose relation has an IBAN, by it
    std::vector<std::size_t> number_lengths_;  // the distinct lengths of the normalized numbers
    // Where the numbers of each first byte begin in by_number_ (and, at 256, where they end):
    // a position in the payment texts whose byte starts no number is passed at once.
    std::array<std::uint32_t, 257> number_starts_{};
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
