#include "dunning/rules.hpp"

namespace quorvane::dunning {

std::vector<LevelRow> default_dunning_levels(std::string_view company_id) {
    const std::string company(company_id);
    return {
        {company, "", 1, "Betalingsherinnering", 7, "none", "0", false, "0", true},
        {company, "", 2, "Aanmaning", 21, "fixed", "15", false, "0", true},
        {company, "", 3, "Laatste sommatie", 35, "wik", "0", true, "8", true},
    };
}

}  // namespace quorvane::dunning
