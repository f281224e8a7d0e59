#pragma once
// Records for the writer tests: one member of every value kind, declared out of
// name order, and a nested record with a member left out when absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "records/enumerations.hpp"
#include "records/record_members.hpp"

namespace quorvane::records {
namespace writer_fixture {

struct Part {
    std::string_view label;
    std::optional<std::uint32_t> count;
};

// One member of every value kind, declared out of name order.
struct Whole {
    std::string name;
    std::int64_t delta = 0;
    std::uint64_t big = 0;
    Decimal amount;
    Date day;
    std::optional<Date> until;
    VatTreatment vat = VatTreatment::standard;
    std::optional<std::string> note;
    Part main;
    std::vector<Part> parts;
    nlohmann::json extra;
    bool open = false;
};

}  // namespace writer_fixture

template <>
struct Record<writer_fixture::Part> {
    static constexpr std::string_view name = "Part";
    static constexpr auto members = std::tuple{
        required("label", &writer_fixture::Part::label),
        optional("count", &writer_fixture::Part::count).left_out_when_absent(),
    };
};

template <>
struct Record<writer_fixture::Whole> {
    using W = writer_fixture::Whole;
    static constexpr std::string_view name = "Whole";
    static constexpr auto members = std::tuple{
        required("name", &W::name),     required("delta", &W::delta), required("big", &W::big),
        required("amount", &W::amount), required("day", &W::day),     optional("until", &W::until),
        required("vat", &W::vat),       optional("note", &W::note),   required("main", &W::main),
        required("parts", &W::parts),   required("extra", &W::extra), required("open", &W::open),
    };
};

}  // namespace quorvane::records
