#pragma once
// Till transactions not yet absorbed into an invoice (table `pos_transactions`).
//
//   QV_TRY(auto lines, open_pos_lines(conn, company, "till-1", "2024-05-01"));
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/pool.hpp"

namespace quorvane::integration {

// One open till line, each field exactly as stored; converting the decimal texts
// and the VAT word is the caller's work.
struct PosLine {
    std::string external_ref;  // the receipt id
    std::string description;
    std::string quantity;
    std::string unit_price;
    std::string vat;
};

// The lines of one register and business day with no invoice yet, ordered by
// created_at then external_ref as texts. Register and day are compared exactly.
storage::Result<std::vector<PosLine>> open_pos_lines(storage::Connection& conn, std::string_view company_id,
                                                     std::string_view register_, std::string_view business_day);
boost::asio::awaitable<storage::Result<std::vector<PosLine>>> open_pos_lines(storage::Pool& pool,
                                                                             std::string company_id,
                                                                             std::string register_,
                                                                             std::string business_day);

}  // namespace quorvane::integration
