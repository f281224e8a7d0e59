#pragma once
// The records of dunning: a level of a company's ladder, the letter text of a
// level for one customer segment, and the body that sends an invoice's reminder.
//
//   auto level = read_json_text<DunningLevel>(body);       // or a RequestRefusal
//   to_json_text(to_json(*level));                    // "fixed_amount":"0", ...
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/decimal.hpp"
#include "records/enumerations.hpp"
#include "records/json_writer.hpp"
#include "records/record_members.hpp"
#include "records/request_refusal.hpp"

// The records stay in namespace quorvane::records, beside the machinery they are
// described for: each specialises records::Record, and the JSON reader and writer
// find their functions by argument-dependent lookup.
namespace quorvane::records {

// One level of a company's dunning ladder.
struct DunningLevel {
    std::string company_id;
    std::string id;
    std::int64_t ordinal = 0;
    std::string name;
    std::int64_t days_after_due = 0;
    CostMode cost_mode = CostMode::none;
    // Charged when cost_mode is fixed; zero (scale 0) when not given.
    Decimal fixed_amount;
    bool include_interest = false;
    // Yearly rate in percent; zero (scale 0) when not given.
    Decimal interest_rate;
    bool active = true;
};

template <>
struct Record<DunningLevel> {
    static constexpr std::string_view name = "DunningLevel";
    static constexpr auto members = std::tuple{
        defaulted("company_id", &DunningLevel::company_id),
        defaulted("id", &DunningLevel::id),
        required("ordinal", &DunningLevel::ordinal),
        required("name", &DunningLevel::name),
        required("days_after_due", &DunningLevel::days_after_due),
        defaulted("cost_mode", &DunningLevel::cost_mode, CostMode::none),
        defaulted("fixed_amount", &DunningLevel::fixed_amount),
        defaulted("include_interest", &DunningLevel::include_interest, false),
        defaulted("interest_rate", &DunningLevel::interest_rate),
        defaulted("active", &DunningLevel::active, true),
    };
};

// The letter of one level for one customer segment ("*": every segment).
struct DunningText {
    std::string company_id;
    std::int64_t level_ordinal = 0;
    std::string segment;
    // Blank subject or body: the letter uses the built-in text.
    std::string subject;
    std::string body;

    bool operator==(const DunningText&) const = default;
};

template <>
struct Record<DunningText> {
    static constexpr std::string_view name = "DunningText";
    static constexpr auto members = std::tuple{
        defaulted("company_id", &DunningText::company_id),
        required("level_ordinal", &DunningText::level_ordinal),
        required("segment", &DunningText::segment),
        required("subject", &DunningText::subject),
        required("body", &DunningText::body),
    };
};

// Sends the reminder of one invoice.
struct SendBody {
    std::optional<std::string> company_id;
    // Any text; the route gives "email" (its default) and "post" their meaning.
    std::optional<std::string> channel;
    // The ordinal of the level to send; none: the level that is due.
    std::optional<std::int64_t> level;

    bool operator==(const SendBody&) const = default;
};

template <>
struct Record<SendBody> {
    static constexpr std::string_view name = "SendBody";
    static constexpr auto members = std::tuple{
        optional("company_id", &SendBody::company_id, ArrayEnd::needs_element),
        optional("channel", &SendBody::channel),
        optional("level", &SendBody::level),
    };
};


}  // namespace quorvane::records
