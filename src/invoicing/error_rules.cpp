/*
 * Translates the refusals of the invoicing rules into the message keys of the records catalogue,
 * so that the rules can return a plain enum and know nothing of client texts. Several refusals
 * share one key, so a key cannot be turned back into the error it came from.
 */
#include "invoicing/error_rules.hpp"

#include "records/error_catalogue.hpp"

namespace quorvane::invoicing {

std::string_view error_key(InvoiceError error) {
    switch (error) {
        case InvoiceError::no_relation:
            return records::error_keys::invoice_no_relation;
        case InvoiceError::no_lines:
            return records::error_keys::invoice_no_lines;
        case InvoiceError::invalid_quantity:
            return records::error_keys::invoice_invalid_quantity;
        case InvoiceError::invalid_price:
        case InvoiceError::out_of_range:
            return records::error_keys::invoice_invalid_price;
        case InvoiceError::invalid_discount:
            return records::error_keys::invoice_invalid_discount;
        case InvoiceError::paid_out_of_range:
        case InvoiceError::paid_not_above_zero:
            return records::error_keys::payment_invalid_amount;
        case InvoiceError::paid_on_unreadable:
            return records::error_keys::payment_invalid_date;
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast. The
    // switch has no default, so a compiler that warns about unhandled enumerators can point out a
    // new one.
    return records::error_keys::internal;
}

}  // namespace quorvane::invoicing
