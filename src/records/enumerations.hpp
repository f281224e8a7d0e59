/*
 * Defines the enumerations together with the tables that link each variant to its JSON text by
 * position alone. Writing uses the variant as an index into its table; reading searches the table
 * and casts the index found back to the variant. A change to one list therefore needs the same
 * change at the same place in the other. The written-only enumerations have a table but no reader
 * at the end.
 */
#pragma once
// The closed enumerations of the API records, each variant with its one JSON text.
// Enumerators are declared in code order (the order of their texts).
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "records/enumeration.hpp"

namespace quorvane::records {

// Codes must run from 0 without gaps, so giving an enumerator an explicit number would break the
// lookup by position.
enum class DocKind { invoice, quote, order, credit_note };
enum class InvoiceStatus { draft, sent, partially_paid, paid, overdue, cancelled, accepted, rejected, expired };
// `zero` is not code 0: `standard` is 0 and `zero` is 2.
enum class VatTreatment { standard, reduced, zero, exempt, reverse };
enum class LineType { item, text };
enum class Frequency { weekly, monthly, quarterly, yearly };
enum class CostMode { none, fixed, wik };
enum class ItemKind { product, service };
enum class DocLang { nl, en, de, fr };
// Written only.
enum class Category { webshop, pos, payment, accounting };
// Written only: whether a connector can be used.
enum class Status { available, beta, coming_soon };
// Written only: the input kind of a connector form field; `boolean` is written "bool".
enum class FieldKind { text, password, url, number, boolean };

template <>
struct Enumeration<DocKind> {
    // The size is written out. One text too many does not compile, but one too few does, and
    // leaves an empty last text that enum_from_text would accept for empty input.
    static constexpr std::array<std::string_view, 4> texts{"invoice", "quote", "order", "credit_note"};
};
template <>
struct Enumeration<InvoiceStatus> {
    // Counted row by row: "partially_paid" is code 2, "cancelled" starts from code 5 and "expired"
    // is code 8.
    static constexpr std::array<std::string_view, 9> texts{"draft",     "sent",     "partially_paid",
                                                           "paid",      "overdue",  "cancelled",
                                                           "accepted",  "rejected", "expired"};
};
template <>
struct Enumeration<VatTreatment> {
    static constexpr std::array<std::string_view, 5> texts{"standard", "reduced", "zero", "exempt", "reverse"};
};
template <>
struct Enumeration<LineType> {
    static constexpr std::array<std::string_view, 2> texts{"item", "text"};
};
template <>
struct Enumeration<Frequency> {
    static constexpr std::array<std::string_view, 4> texts{"weekly", "monthly", "quarterly", "yearly"};
};
template <>
struct Enumeration<CostMode> {
    static constexpr std::array<std::string_view, 3> texts{"none", "fixed", "wik"};
};
template <>
struct Enumeration<ItemKind> {
    static constexpr std::array<std::string_view, 2> texts{"product", "service"};
};
template <>
struct Enumeration<DocLang> {
    static constexpr std::array<std::string_view, 4> texts{"nl", "en", "de", "fr"};
};
template <>
struct Enumeration<Category> {
    static constexpr std::array<std::string_view, 4> texts{"webshop", "pos", "payment", "accounting"};
};
template <>
struct Enumeration<Status> {
    static constexpr std::array<std::string_view, 3> texts{"available", "beta", "coming_soon"};
};
template <>
struct Enumeration<FieldKind> {
    // `bool` is a keyword and cannot name an enumerator. Since only the position counts,
    // `boolean`, code 4, is still written as "bool".
    static constexpr std::array<std::string_view, 5> texts{"text", "password", "url", "number", "bool"};
};

// Readers from text: the variant, or the unknown-variant message.
std::expected<DocKind, std::string> doc_kind_from_str(std::string_view text);
std::expected<InvoiceStatus, std::string> invoice_status_from_str(std::string_view text);
std::expected<VatTreatment, std::string> vat_treatment_from_str(std::string_view text);
std::expected<LineType, std::string> line_type_from_str(std::string_view text);
std::expected<Frequency, std::string> frequency_from_str(std::string_view text);
std::expected<CostMode, std::string> cost_mode_from_str(std::string_view text);
std::expected<ItemKind, std::string> item_kind_from_str(std::string_view text);
std::expected<DocLang, std::string> doc_lang_from_str(std::string_view text);

}  // namespace quorvane::records
