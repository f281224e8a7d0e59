#pragma once
// Till transactions (table `pos_transactions`): stored once per register and
// receipt line, open until a day close gives them its invoice.
//
//   QV_TRY(auto lines, open_pos_lines(conn, company, "till-1", "2024-05-01"));
//   QV_TRY(bool stored, insert_pos_transaction(conn, company, {"till-1", "2024-05-01", line}));
#include <string>
#include <string_view>
#include <vector>

#include "integration/pos_rules.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::integration {

// The lines of one register and business day with no invoice yet, ordered by
// created_at then external_ref as texts. Register and day are compared exactly.
storage::Result<std::vector<PosLine>> open_pos_lines(storage::Connection& conn, std::string_view company_id,
                                                     std::string_view register_, std::string_view business_day);

// A line to store: its register (trimmed) and business day, and the line itself.
struct NewPosTransaction {
    std::string register_;
    std::string business_day;
    PosLine line;
};

// Whether the register holds a line of that external reference (open or invoiced).
storage::Result<bool> pos_transaction_exists(storage::Connection& conn, std::string_view company_id,
                                             std::string_view register_, std::string_view external_ref);

// Stores the line with a new id and the current time; false when the register
// holds a line of that external reference already (the stored one stays).
storage::Result<bool> insert_pos_transaction(storage::Connection& conn, std::string_view company_id,
                                             const NewPosTransaction& transaction);

// Gives exactly `lines` of the register (those still open) the invoice id.
storage::Result<void> mark_pos_lines_invoiced(storage::Connection& conn, std::string_view company_id,
                                              std::string_view register_, const std::vector<PosLine>& lines,
                                              std::string_view invoice_id);

}  // namespace quorvane::integration
