#pragma once
// Percent-encoding (RFC 3986) both ways, on Boost.URL: the one encoder and the
// one decoder of the tree.
//
//   percent_encode("10:00+01:00");                          // "10%3A00%2B01%3A00"
//   percent_decode("a%20b");                                // "a b"
//   percent_decode("a+b%", {.plus_as_space = true,
//                           .keep_stray_percent = true});   // "a b%"
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as
// "%" and two upper-case hex digits: a text that stands for itself in a query
// value, a path segment or an RFC 2231 parameter.
std::string percent_encode(std::string_view text);

struct PercentDecoding {
    // Form encoding: "+" is a blank. Otherwise "+" is itself.
    bool plus_as_space = false;
    // A "%" that starts no escape of two hex digits is itself. Otherwise it
    // makes the whole text undecodable.
    bool keep_stray_percent = false;
};

// The bytes `text` stands for; none when a "%" starts no escape (unless
// `keep_stray_percent`). The result may hold any byte, NUL and "/" included.
std::optional<std::string> percent_decode(std::string_view text, PercentDecoding how = {});

}  // namespace quorvane
