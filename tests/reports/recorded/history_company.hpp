#pragma once
// A company with years of documents, written into the server's own database the
// way its stores write them, the same on every run (a fixed seed, fixed ids and
// creation times):
//
//   seed_history(server, {.today = *parse_date("2026-11-20")});
//
// Relations (some sharing a name, some with quotes, commas and semicolons in it,
// two deleted after their documents were written); about 2,600 documents of every
// kind and status, issued over five years around `today`, several in the same
// second, a few with a stored issue or due date that does not read as a date,
// a few without a due date; payments none, part, whole, in several parts and more
// than the total; dunning letters sent for some overdue invoices; and a bank
// statement imported through the API whose lines pay some open invoices, one
// line booked and one ignored through the API.
#include <cstddef>

#include "common/dates.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {

struct HistoryShape {
    Date today;
    std::size_t relations = 300;
    std::size_t documents = 2600;
};

// Seeds the company "default" of `server`; fails the test on any refusal.
void seed_history(TestServer& server, const HistoryShape& shape);

}  // namespace quorvane::testing
