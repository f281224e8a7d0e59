#include "invoicing/error_rules.hpp"

namespace quorvane::invoicing {

std::string_view error_key(InvoiceError error) {
    switch (error) {
        case InvoiceError::no_relation:
            return "error.invoice.no_relation";
        case InvoiceError::no_lines:
            return "error.invoice.no_lines";
        case InvoiceError::invalid_quantity:
            return "error.invoice.invalid_quantity";
        case InvoiceError::invalid_price:
        case InvoiceError::out_of_range:
            return "error.invoice.invalid_price";
        case InvoiceError::invalid_discount:
            return "error.invoice.invalid_discount";
        case InvoiceError::paid_out_of_range:
        case InvoiceError::paid_not_above_zero:
            return "error.payment.invalid_amount";
        case InvoiceError::paid_on_unreadable:
            return "error.payment.invalid_date";
    }
    return "error.internal";
}

}  // namespace quorvane::invoicing
