#pragma once
// A file as the reply: a PDF shown in the browser, an XML or CSV download.
//
//   co_return http::file_reply("application/pdf", "inline", "factuur-2025-0001.pdf", std::move(pdf));
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace quorvane::http {

// The content-disposition value `kind; filename="name"` with "\" put before every
// '"' and "\" of the name; none when the name holds a byte a header cannot carry.
std::optional<std::string> content_disposition(std::string_view kind, std::string_view file_name);

// 200 with exactly a content-type and a content-disposition; 500 plain text when
// the file name cannot be a header value.
Reply file_reply(std::string_view content_type, std::string_view disposition_kind, std::string_view file_name,
                 std::string bytes);
// The same for a large reply's file (http/message.hpp).
Reply file_reply(std::string_view content_type, std::string_view disposition_kind, std::string_view file_name,
                 WholeText bytes);

}  // namespace quorvane::http
