#pragma once
// The JSON views of the dunning routes that are not stored records: a row of
// the overdue list, the preview of a letter and the answer to a letter sent.
// Written by records::to_json, members in byte order of their names.
//
//   records::to_json(preview_of(state));   // {"body":...,"customer_email":...,...}
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "dunning/state_rules.hpp"
#include "records/enumerations.hpp"
#include "records/record_members.hpp"

namespace quorvane::dunning {

// A level as the views name it.
struct LevelRef {
    std::string name;
    std::int64_t ordinal = 0;
};

// One invoice of the overdue list.
struct OverdueInvoice {
    std::string id;
    std::string number;
    std::string relation_id;
    Date due_date;
    std::int64_t days_overdue = 0;
    Decimal outstanding;
    std::optional<std::int64_t> last_level_sent;  // null: no letter logged
    std::optional<LevelRef> next_level;           // null: no level is due
};

// What the letter of an invoice would say and cost.
struct DunningPreview {
    std::string body;
    std::optional<std::string> customer_email;  // null: no customer or no address
    std::int64_t days_overdue = 0;
    Decimal fee;
    Decimal interest;
    records::DocLang lang = records::DocLang::nl;
    LevelRef level;
    Decimal outstanding;
    std::string segment;
    std::string subject;
    Decimal total;
};

// The answer to a letter sent.
struct SendReply {
    std::string channel;  // "post" or "email"
    std::int64_t level = 0;
    bool printable = false;  // by post: the letter is still to be printed
    std::string status = "sent";
};

LevelRef level_ref(const records::DunningLevel& level);

DunningPreview preview_of(const InvoiceDunning& state);

}  // namespace quorvane::dunning

template <>
struct quorvane::records::Record<quorvane::dunning::LevelRef> {
    using T = quorvane::dunning::LevelRef;
    static constexpr std::string_view name = "LevelRef";
    static constexpr auto members = std::tuple{required("name", &T::name), required("ordinal", &T::ordinal)};
};

template <>
struct quorvane::records::Record<quorvane::dunning::OverdueInvoice> {
    using T = quorvane::dunning::OverdueInvoice;
    static constexpr std::string_view name = "OverdueInvoice";
    static constexpr auto members = std::tuple{
        required("id", &T::id),
        required("number", &T::number),
        required("relation_id", &T::relation_id),
        required("due_date", &T::due_date),
        required("days_overdue", &T::days_overdue),
        required("outstanding", &T::outstanding),
        optional("last_level_sent", &T::last_level_sent),
        optional("next_level", &T::next_level),
    };
};

template <>
struct quorvane::records::Record<quorvane::dunning::DunningPreview> {
    using T = quorvane::dunning::DunningPreview;
    static constexpr std::string_view name = "DunningPreview";
    static constexpr auto members = std::tuple{
        required("body", &T::body),
        optional("customer_email", &T::customer_email),
        required("days_overdue", &T::days_overdue),
        required("fee", &T::fee),
        required("interest", &T::interest),
        required("lang", &T::lang),
        required("level", &T::level),
        required("outstanding", &T::outstanding),
        required("segment", &T::segment),
        required("subject", &T::subject),
        required("total", &T::total),
    };
};

template <>
struct quorvane::records::Record<quorvane::dunning::SendReply> {
    using T = quorvane::dunning::SendReply;
    static constexpr std::string_view name = "SendReply";
    static constexpr auto members = std::tuple{
        required("channel", &T::channel),
        required("level", &T::level),
        required("printable", &T::printable),
        required("status", &T::status),
    };
};
