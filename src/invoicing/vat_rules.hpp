#pragma once
// The fixed VAT rates of the treatments. No setting, date or country changes them.
#include <optional>

#include "common/decimal.hpp"
#include "records/enumerations.hpp"

namespace quorvane::invoicing {

// The rate in percent: standard 21, reduced 9, zero 0; exempt and reverse have none.
std::optional<Decimal> vat_rate(records::VatTreatment treatment);

// What a price including VAT is divided by (times 100) to give the net price:
// 121 and 109. None for the treatments without a rate above zero.
std::optional<Decimal> vat_divisor(records::VatTreatment treatment);

}  // namespace quorvane::invoicing
