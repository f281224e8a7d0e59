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
    // An amount computed from the lines -- a line amount, a total, a sum of
    // documents -- left the decimal range, or, where amounts are written, reached
    // the amount limit. It is the price times the quantity that makes every such
    // amount, so it is answered as the unit price's refusal,
    // "error.invoice.invalid_price".
    out_of_range,
    // A payment amount, or the total paid on a document with it, at or beyond
    // the amount limit, or an amount less its payments that left the decimal
    // range: "error.payment.invalid_amount".
    paid_out_of_range,
    // A payment amount of zero or below: "error.payment.invalid_amount".
    paid_not_above_zero,
    // A payment date that does not read as a "%Y-%m-%d" date:
    // "error.payment.invalid_date".
    paid_on_unreadable,
};

// The message key for the client.
std::string_view error_key(InvoiceError error);

}  // namespace quorvane::invoicing
