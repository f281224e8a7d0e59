#pragma once
// Template lines the recurring tests write into their templates.
namespace quorvane::testing {

inline constexpr const char* hosting_line =
    R"({"line_nr":1,"description":"Hosting","quantity":"1","unit_price":"100.00","vat":"standard"})";

}  // namespace quorvane::testing
