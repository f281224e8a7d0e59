#pragma once
// The dunning ladder the tests of letters and their state start from.
#include <string>

#include "support/test_server.hpp"

namespace quorvane::testing {

// Three levels in `company`: "Betalingsherinnering" 7 days after due without
// costs, "Aanmaning" after 21 days with 15.00 fixed costs, "Laatste sommatie"
// after 35 days with the statutory collection costs and 8 % interest.
inline void insert_dunning_ladder(TestServer& server, const std::string& company) {
    server.exec(
        "INSERT INTO dunning_levels (company_id, id, ordinal, name, days_after_due, cost_mode, fixed_amount, "
        "include_interest, interest_rate) VALUES (?1, '0001', 1, 'Betalingsherinnering', 7, 'none', '0', 0, '0'), "
        "(?1, '0002', 2, 'Aanmaning', 21, 'fixed', '15', 0, '0'), "
        "(?1, '0003', 3, 'Laatste sommatie', 35, 'wik', '0', 1, '8')",
        {company});
}

}  // namespace quorvane::testing
