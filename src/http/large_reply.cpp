#include "http/large_reply.hpp"

#include "http/error_reply.hpp"

namespace quorvane::http {

Reply busy_reply() {
    auto reply = json_reply(status::service_unavailable, {{"error_key", "error.server_busy"}});
    reply.set(field::retry_after, "1");
    return reply;
}

}  // namespace quorvane::http
