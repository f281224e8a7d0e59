#include "http/extract.hpp"

#include "common/log.hpp"

namespace quorvane::http {

Reply refusal_reply(const records::RequestRefusal& refusal) {
    // The log line never quotes the refused input.
    log::debug("quorvane_api", "request refused: {} {}", refusal.kind_name(), refusal.log_text);
    return text_reply(static_cast<http::status>(refusal.status()), refusal.text);
}

}  // namespace quorvane::http
