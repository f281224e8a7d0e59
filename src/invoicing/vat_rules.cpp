/*
 * Gives a VAT treatment's percentage and the divisor that takes that VAT out of an inclusive
 * price; both switches must change together, since each divisor is 100 plus the rate.
 */
#include "invoicing/vat_rules.hpp"

namespace quorvane::invoicing {

using records::VatTreatment;

std::optional<Decimal> vat_rate(VatTreatment treatment) {
    switch (treatment) {
        case VatTreatment::standard:
            return Decimal::from_integer(21);
        case VatTreatment::reduced:
            return Decimal::from_integer(9);
        case VatTreatment::zero:
            return Decimal::zero();
        case VatTreatment::exempt:
        case VatTreatment::reverse:
            break;
    }
    return std::nullopt;
}

// At the standard treatment 242.00 including VAT gives 242.00 * 100 / 121 = 200.00 net.
std::optional<Decimal> vat_divisor(VatTreatment treatment) {
    switch (treatment) {
        case VatTreatment::standard:
            return Decimal::from_integer(121);
        case VatTreatment::reduced:
            return Decimal::from_integer(109);
        case VatTreatment::zero:
        case VatTreatment::exempt:
        case VatTreatment::reverse:
            break;
    }
    return std::nullopt;
}

}  // namespace quorvane::invoicing
