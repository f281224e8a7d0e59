/*
 * Turns records and figures the caller already holds into reply objects, reading no storage
 * itself. Both views that show a total take it from one helper over the invoicing computation, so
 * an uncomputable line gives a zero there, not an error. Each builder adds its members in name
 * order; a new one belongs at its sorted place.
 */
#include "integration/view_rules.hpp"

#include "invoicing/amount_rules.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::integration {
namespace {

Decimal gross_or_zero(const std::vector<records::InvoiceLine>& lines, bool prices_include_vat) {
    // The default bound applies, so amounts above the amount limit still total; one failing line
    // zeroes the whole sum.
    auto totals = invoicing::compute_totals(lines, prices_include_vat);
    return totals ? totals->gross : Decimal::zero();
}

}  // namespace

records::ObjectText sale_status_text(const records::Invoice& document, const Decimal& paid,
                                     std::string_view external_ref) {
    const Decimal total = gross_or_zero(document.lines, document.prices_include_vat);
    records::ObjectText out;
    out.add("external_ref", external_ref);
    out.add("id", document.id);
    out.add("kind", document.kind);
    out.add("number", document.number);
    // With 121.00 paid and lines that fail to compute, this gives -121.00.
    out.add("open", total.sub(paid).value_or(Decimal::zero()));
    out.add("paid", paid);
    out.add("status", document.status);
    out.add("total", total);
    return out;
}

Decimal open_total(const std::vector<PosLine>& lines) { return gross_or_zero(pos_invoice_lines(lines), true); }

records::ObjectText open_day_text(std::string_view register_, std::string_view day, const std::vector<PosLine>& lines) {
    records::ObjectText out;
    out.add("business_day", day);
    out.add("closed", false);
    // Counts lines that do not compute too, so 3 can stand beside a zero total.
    out.add("open_count", static_cast<std::int64_t>(lines.size()));
    out.add("open_total", open_total(lines));
    out.add("register", register_);
    return out;
}

records::ObjectText upsert_text(bool created, std::string_view external_ref, std::string_view id) {
    records::ObjectText out;
    out.add("created", created);
    out.add("external_ref", external_ref);
    out.add("id", id);
    return out;
}

}  // namespace quorvane::integration
