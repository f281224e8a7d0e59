/*
 * Makes the 503 for a server without room, asking the client to retry after one second.
 */
#include "http/large_reply.hpp"

#include "http/error_reply.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::http {

Reply busy_reply() {
    auto reply = error_key_reply(status::service_unavailable, records::error_keys::server_busy);
    reply.set(field::retry_after, "1");
    return reply;
}

}  // namespace quorvane::http
