#pragma once
// Who may call a route: every entry of a route table says it. (A handler may
// still refuse part of what a caller sends: branding's settings that only an
// administrator may change, http/admin_check.hpp.)
//
//   http::Router user_routes() {
//       using enum http::Caller;
//       http::Router router;
//       router.get("/api/v1/users", administrator, http::answer(list_users));
//       ...
//
// The API's access layer holds each request to its route's caller before the
// route runs: a session for session and administrator routes (401 without one),
// the API key for API-key routes. Whether the session's user is an administrator
// is asked last, once the route has read its query and body (http/extract.hpp),
// so that a body that does not fit is refused (400, 422) before a user who may
// not call the route is (403).
namespace quorvane::http {

// From 1: a Caller{} is none of them, and the router refuses a route of it.
enum class Caller {
    none = 1,       // anybody: the request carries nothing
    session,        // a live session (header `x-session-id`)
    administrator,  // a live session of an administrator
    api_key,        // an integration API key (header `authorization`), no session
};

// Whether `caller` is one of the four above.
constexpr bool is_caller(Caller caller) {
    return caller == Caller::none || caller == Caller::session || caller == Caller::administrator ||
           caller == Caller::api_key;
}

// Whether a route of `caller` needs a live session (outside single-user mode).
constexpr bool needs_session(Caller caller) { return caller == Caller::session || caller == Caller::administrator; }

}  // namespace quorvane::http
