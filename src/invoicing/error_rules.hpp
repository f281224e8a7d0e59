#pragma once
// Why a document's amounts cannot be computed or the document cannot be kept.
#include <string_view>

namespace quorvane::invoicing {

enum class InvoiceError {
    no_relation,       // "error.invoice.no_relation"
    no_lines,          // "error.invoice.no_lines"
    invalid_quantity,  // "error.invoice.invalid_quantity"
    invalid_price,     // "error.invoice.invalid_price"
    invalid_discount,  // "error.invoice.invalid_discount"
    // An intermediate amount left the range of Decimal (absurd quantities or
    // prices). Not the client's typo but no computable document either: the API
    // answers it as an internal error.
    out_of_range,
};

// The message key for the client; out_of_range has none and gives "error.internal".
std::string_view error_key(InvoiceError error);

}  // namespace quorvane::invoicing
