#pragma once
// Finding a document's internal id from its legal number (table `invoices`), as
// payments fetched from payment providers carry only the number.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::invoicing {

// The id of a document of the company with exactly this number, or none. Drafts
// have no number. Numbers are not unique in the schema; with several matches the
// first row SQLite returns is taken.
storage::Result<std::optional<std::string>> find_invoice_id_by_number(storage::Connection& conn,
                                                                      std::string_view company_id,
                                                                      std::string_view number);
boost::asio::awaitable<storage::Result<std::optional<std::string>>> find_invoice_id_by_number(storage::Pool& pool,
                                                                                              std::string company_id,
                                                                                              std::string number);

}  // namespace quorvane::invoicing
