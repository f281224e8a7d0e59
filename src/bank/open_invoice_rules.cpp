#include "bank/open_invoice_rules.hpp"

#include "invoicing/amount_rules.hpp"

namespace quorvane::bank {

std::expected<Decimal, invoicing::InvoiceError> outstanding_amount(const records::Invoice& invoice,
                                                                   const Decimal& paid) {
    auto totals = invoicing::compute_totals(invoice.lines, invoice.prices_include_vat);
    if (!totals) return std::unexpected(totals.error());
    auto outstanding = totals->gross.sub(paid);
    if (!outstanding) return std::unexpected(invoicing::InvoiceError::out_of_range);
    return *outstanding;
}

std::expected<std::vector<OpenInvoice>, invoicing::InvoiceError> open_invoices(
    const std::vector<records::Invoice>& invoices, const std::unordered_map<std::string, Decimal>& paid,
    const std::unordered_map<std::string, records::Relation>& relations) {
    std::vector<OpenInvoice> open;
    for (const records::Invoice& invoice : invoices) {
        if (!invoice.number) continue;
        const auto payments = paid.find(invoice.id);
        auto outstanding = outstanding_amount(invoice, payments == paid.end() ? Decimal::zero() : payments->second);
        if (!outstanding) return std::unexpected(outstanding.error());
        if (*outstanding <= Decimal::zero()) continue;
        OpenInvoice item{invoice.id, *invoice.number, std::nullopt, std::nullopt, *outstanding};
        if (auto relation = relations.find(invoice.relation_id); relation != relations.end()) {
            item.relation_name = relation->second.name;
            item.relation_iban = relation->second.iban;
        }
        open.push_back(std::move(item));
    }
    return open;
}

}  // namespace quorvane::bank
