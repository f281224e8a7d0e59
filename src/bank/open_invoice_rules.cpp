/*
 * Works out what is still owed on one invoice from its computed gross total and the amount paid,
 * and turns it into an entry for matching when something is left.
 */
#include "bank/open_invoice_rules.hpp"

#include "invoicing/amount_rules.hpp"
#include "invoicing/payment_rules.hpp"

namespace quorvane::bank {

std::expected<Decimal, invoicing::InvoiceError> outstanding_amount(const records::Invoice& invoice,
                                                                   const Decimal& paid) {
    auto totals = invoicing::compute_totals(invoice.lines, invoice.prices_include_vat);
    if (!totals) return std::unexpected(totals.error());
    return invoicing::open_amount(totals->gross, paid);
}

std::expected<std::optional<OpenInvoice>, invoicing::InvoiceError> open_invoice(const records::Invoice& invoice,
                                                                                const Decimal& paid) {
    // Checked before the totals, so an unnumbered invoice gives none even when its total could not
    // be computed.
    if (!invoice.number) return std::nullopt;
    auto outstanding = outstanding_amount(invoice, paid);
    if (!outstanding) return std::unexpected(outstanding.error());
    // Paid exactly or overpaid both count as closed: 121.00 gross with 121.00 or 130.00 paid gives
    // none.
    if (*outstanding <= Decimal::zero()) return std::nullopt;
    return OpenInvoice{invoice.id, *invoice.number, std::nullopt, std::nullopt, *outstanding};
}

}  // namespace quorvane::bank
