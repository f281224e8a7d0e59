#include "reports/csv_rules.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/csv.hpp"
#include "common/try.hpp"
#include "invoicing/amount_rules.hpp"
#include "records/enumeration.hpp"

namespace quorvane::reports {
namespace {

constexpr std::string_view invoices_header =
    "nummer,soort,datum,vervaldatum,relatie,status,netto,btw,bruto,betaald,openstaand\n";
constexpr std::string_view relations_header =
    "nummer,naam,contact,email,telefoon,kvk,btw,adres,postcode,plaats,land,iban,segment\n";

std::string_view or_empty(const std::optional<std::string>& text) { return text ? std::string_view(*text) : ""; }

std::string with_header(std::string_view header, std::string rows) {
    std::string file(header);
    file += rows;
    return file;
}

}  // namespace

std::expected<std::string, invoicing::InvoiceError> invoices_csv(std::vector<records::Invoice> documents,
                                                                 const PaidAmounts& paid, const RelationNames& names) {
    std::stable_sort(documents.begin(), documents.end(),
                     [](const auto& a, const auto& b) { return a.issue_date < b.issue_date; });
    csv::Writer writer;
    for (const auto& document : documents) {
        if (!document.number) continue;
        QV_TRY(const auto totals, invoicing::compute_totals(document.lines, document.prices_include_vat));
        const Decimal paid_amount = paid_of(paid, document.id);
        const auto open = totals.gross.sub(paid_amount);
        if (!open) return std::unexpected(invoicing::InvoiceError::out_of_range);
        const std::string due = document.due_date ? format_date(*document.due_date) : "";
        writer.write_record({*document.number, records::enum_text(document.kind), format_date(document.issue_date), due,
                             relation_text(names, document.relation_id), records::enum_text(document.status),
                             totals.net.to_string(), totals.vat.to_string(), totals.gross.to_string(),
                             paid_amount.to_string(), open->to_string()});
    }
    return with_header(invoices_header, std::move(writer).finish());
}

std::string relations_csv(const std::vector<records::Relation>& relations) {
    csv::Writer writer;
    for (const auto& r : relations) {
        writer.write_record({r.id, r.name, or_empty(r.contact), or_empty(r.email), or_empty(r.telephone),
                             or_empty(r.commerce_nr), or_empty(r.tax_ident), r.street, r.postal_code, r.city, r.country,
                             or_empty(r.iban), r.segment});
    }
    return with_header(relations_header, std::move(writer).finish());
}

}  // namespace quorvane::reports
