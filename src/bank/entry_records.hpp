#pragma once
// The stored bank lines as the area and its entry list see them: a line as it
// is stored, and as the list shows it, with the invoices it may pay.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bank/matching_rules.hpp"
#include "records/record_members.hpp"

namespace quorvane::bank {

// Line statuses.
inline constexpr std::string_view status_unmatched = "unmatched";
inline constexpr std::string_view status_booked = "booked";
inline constexpr std::string_view status_ignored = "ignored";

// One stored line; `booked_on` and `amount` stay the stored texts.
struct BankEntry {
    std::string id;
    std::string statement_id;
    std::string booked_on;
    std::string amount;
    std::string currency;
    std::optional<std::string> counterparty_name;
    std::optional<std::string> counterparty_iban;
    std::string description;
    std::optional<std::string> structured_ref;
    std::string status;
    std::optional<std::string> matched_invoice_id;
};

// A line as the entry list shows it: its members and its `candidates`, the open
// invoices it may pay, best first (only an unmatched credit has any).
struct ListedEntry : BankEntry {
    std::vector<MatchCandidate> candidates;
};

}  // namespace quorvane::bank

// The entry list writes each entry with these members (the statement id is not shown).
template <>
struct quorvane::records::Record<quorvane::bank::BankEntry> {
    using T = quorvane::bank::BankEntry;
    static constexpr std::string_view name = "BankEntry";
    static constexpr auto members = std::tuple{
        required("id", &T::id),
        required("booked_on", &T::booked_on),
        required("amount", &T::amount),
        required("currency", &T::currency),
        optional("counterparty_name", &T::counterparty_name),
        optional("counterparty_iban", &T::counterparty_iban),
        required("description", &T::description),
        optional("structured_ref", &T::structured_ref),
        required("status", &T::status),
        optional("matched_invoice_id", &T::matched_invoice_id),
    };
};

template <>
struct quorvane::records::Record<quorvane::bank::ListedEntry> {
    using T = quorvane::bank::ListedEntry;
    static constexpr std::string_view name = "ListedEntry";
    static constexpr auto members =
        std::tuple_cat(Record<quorvane::bank::BankEntry>::members, std::tuple{required("candidates", &T::candidates)});
};
