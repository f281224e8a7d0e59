#include "reports/csv_rules.hpp"

#include <algorithm>

#include "common/try.hpp"
#include "invoicing/amount_rules.hpp"
#include "invoicing/payment_rules.hpp"
#include "records/enumeration.hpp"

namespace quorvane::reports {
namespace {

std::string_view or_empty(const std::optional<std::string>& text) { return text ? std::string_view(*text) : ""; }

// A text cell of an export. Much of what the exports hold comes from outside (a
// shop pushes relation names), and a spreadsheet that opens the file runs a cell
// that begins with "=", "+", "-", "@", a tab or a carriage return as a formula: such
// a text gets a leading apostrophe, which makes it plain text there. Amounts and
// dates are written as they are, a negative amount's "-" included.
class TextCell {
public:
    explicit TextCell(std::string_view text) : text_(text) {
        if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
            guarded_ = "'" + std::string(text);
            text_ = guarded_;
        }
    }
    TextCell(const TextCell&) = delete;
    TextCell& operator=(const TextCell&) = delete;
    operator std::string_view() const { return text_; }

private:
    std::string_view text_;
    std::string guarded_;
};

}  // namespace

InvoicesCsv::InvoicesCsv(TextBudget* budget)
    : text_({"nummer", "soort", "datum", "vervaldatum", "relatie", "status", "netto", "btw", "bruto", "betaald",
             "openstaand"},
            budget) {}

void InvoicesCsv::add(const records::Invoice& document, std::string_view relation, const Decimal& paid) {
    if (failure_ || dropped() || !document.number) return;
    const auto totals = invoicing::compute_totals(document.lines, document.prices_include_vat);
    if (!totals) {
        failure_ = totals.error();
        return;
    }
    const auto open = invoicing::open_amount(totals->gross, paid);
    if (!open) {
        failure_ = open.error();
        return;
    }
    const std::string due = document.due_date ? format_date(*document.due_date) : "";
    text_.add({TextCell(*document.number), records::enum_text(document.kind), format_date(document.issue_date), due,
               TextCell(relation), records::enum_text(document.status),
               totals->net.to_string(), totals->vat.to_string(), totals->gross.to_string(), paid.to_string(),
               open->to_string()});
}

RelationsCsv::RelationsCsv(TextBudget* budget)
    : text_({"nummer", "naam", "contact", "email", "telefoon", "kvk", "btw", "adres", "postcode", "plaats", "land",
             "iban", "segment"},
            budget) {}

void RelationsCsv::add(const records::Relation& r) {
    using Text = TextCell;
    text_.add({Text(r.id), Text(r.name), Text(or_empty(r.contact)), Text(or_empty(r.email)),
               Text(or_empty(r.telephone)), Text(or_empty(r.commerce_nr)), Text(or_empty(r.tax_ident)), Text(r.street),
               Text(r.postal_code), Text(r.city), Text(r.country), Text(or_empty(r.iban)), Text(r.segment)});
}

std::expected<std::string, invoicing::InvoiceError> invoices_csv(std::vector<records::Invoice> documents,
                                                                 const PaidAmounts& paid, const RelationNames& names) {
    std::stable_sort(documents.begin(), documents.end(),
                     [](const auto& a, const auto& b) { return a.issue_date < b.issue_date; });
    InvoicesCsv file;
    for (const auto& document : documents)
        file.add(document, relation_text(names, document.relation_id), paid_of(paid, document.id));
    if (file.failure()) return std::unexpected(*file.failure());
    return std::move(file).finish().value().text();  // without a budget, nothing refuses it
}

std::string relations_csv(const std::vector<records::Relation>& relations) {
    RelationsCsv file;
    for (const auto& relation : relations) file.add(relation);
    return std::move(file).finish().value().text();  // without a budget, nothing refuses it
}

}  // namespace quorvane::reports
