#pragma once
// The plain rules of sending a dunning letter: the channel a request names, the
// customer's reachability by e-mail, the letter's mail, and the time a letter
// is logged at.
//
//   const auto channel = channel_of(body.channel);           // "post" only for exactly "post"
//   auto mail = letter_mail(state, std::move(pdf));           // to the relation's address as stored
//   entry.sent_at = local_time_text(std::chrono::system_clock::now());
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/mail_rules.hpp"
#include "dunning/state_rules.hpp"

namespace quorvane::dunning {

inline constexpr std::string_view channel_post = "post";
inline constexpr std::string_view channel_email = "email";

// "post" for exactly "post"; "email" for anything else and for none.
std::string_view channel_of(const std::optional<std::string>& requested);

// Whether the state holds a relation with an e-mail that is not blank.
bool reachable_by_email(const InvoiceDunning& state);

// The letter's mail: subject and body of the state, the PDF attached under
// letter_file_name.
delivery::PdfMail letter_mail(const InvoiceDunning& state, std::string pdf);

// `moment` in the server's local time zone as RFC 3339 text with its offset
// ("2025-03-01T10:00:00.250+01:00"; a zero offset is "+00:00", never "Z"), the
// fraction as time_text writes it.
std::string local_time_text(std::chrono::system_clock::time_point moment);

// The same with the offset given (seconds east of UTC).
std::string offset_time_text(std::chrono::system_clock::time_point moment, std::chrono::seconds offset);

}  // namespace quorvane::dunning
