/*
 * Builds records from pushed bodies field by field; the current date comes in as an argument, and
 * a relation id must be settled before sale_document is called. Relations start from
 * records::new_relation, so a field the body leaves out either keeps that default or is
 * overwritten, depending on the field. A sale's document is put together from sale_kind and
 * sale_line_to_invoice_line, while the other builders stand on their own.
 */
#include "integration/push_rules.hpp"

#include "common/white_space.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::integration {

std::expected<std::string, std::string_view> pushed_reference(std::string_view given) {
    const auto trimmed = trim_white_space(given);
    if (trimmed.empty()) return std::unexpected(records::error_keys::integration_external_ref_required);
    return std::string(trimmed);
}

records::Relation relation_from_body(const std::string& company_id, std::string id, const records::RelationBody& body) {
    records::Relation relation = records::new_relation(company_id);
    relation.id = std::move(id);
    relation.name = body.name;
    relation.contact = body.contact;
    relation.email = body.email;
    relation.telephone = body.telephone;
    relation.tax_ident = body.vat;
    // A missing street, postal code or city becomes empty text, while a missing country or segment
    // keeps what new_relation set.
    relation.street = body.street.value_or("");
    relation.postal_code = body.postal_code.value_or("");
    relation.city = body.city.value_or("");
    if (body.country) relation.country = *body.country;
    relation.iban = body.iban;
    if (body.segment) relation.segment = *body.segment;
    return relation;
}

records::CatalogItem catalog_item_from_body(const std::string& company_id, std::string id,
                                            const records::CatalogBody& body) {
    records::CatalogItem item;
    item.company_id = company_id;
    item.id = std::move(id);
    // The match is exact: any text other than "service", such as "Service" with a capital, gives a
    // product.
    item.kind = body.kind == "service" ? records::ItemKind::service : records::ItemKind::product;
    item.description = body.description;
    item.unit = body.unit;
    item.unit_price = body.unit_price;
    item.vat = body.vat;
    item.price_includes_vat = body.price_includes_vat;
    return item;
}

records::Relation relation_from_customer(const std::string& company_id, const records::CustomerRef& customer,
                                         std::optional<std::string_view> segment) {
    records::Relation relation = records::new_relation(company_id);
    // A missing name becomes empty text here, so a caller that needs a name has to check it first,
    // as resolve_sale_customer_in does.
    relation.name = customer.name.value_or("");
    relation.email = customer.email;
    relation.tax_ident = customer.vat;
    relation.iban = customer.iban;
    relation.street = customer.street.value_or("");
    relation.postal_code = customer.postal_code.value_or("");
    relation.city = customer.city.value_or("");
    if (segment) relation.segment = std::string(*segment);
    return relation;
}

records::DocKind sale_kind(const std::optional<std::string>& kind) {
    // An empty optional compares unequal to the text, so a sale without a kind becomes an invoice
    // without a separate check.
    return kind == "order" ? records::DocKind::order : records::DocKind::invoice;
}

records::InvoiceLine sale_line_to_invoice_line(std::size_t position, const records::LineBody& line) {
    records::InvoiceLine out;
    // Positions count from 0 and line numbers from 1, so the sale line at position 2 gets line_nr
    // 3.
    out.line_nr = static_cast<std::int64_t>(position) + 1;
    out.line_type = line.line_type;
    out.description = line.description;
    out.quantity = line.quantity;
    out.unit = line.unit;
    out.unit_price = line.unit_price;
    out.vat = line.vat;
    out.discount_pct = line.discount_pct;
    return out;
}

records::Invoice sale_document(const std::string& company_id, const records::SaleBody& body, std::string relation_id,
                               Date today) {
    records::Invoice document;
    document.company_id = company_id;
    document.kind = sale_kind(body.kind);
    document.relation_id = std::move(relation_id);
    document.issue_date = body.issue_date ? parse_date(*body.issue_date).value_or(today) : today;
    if (body.due_date) document.due_date = parse_date(*body.due_date);
    // The currency is fixed here and not read from the body.
    document.currency = "EUR";
    document.reference = body.reference;
    document.prices_include_vat = body.prices_include_vat;
    // Lines keep the order of the body, so their numbers run from 1 without gaps. An empty list
    // gives a document without lines; push_sale refuses that before it gets here.
    for (std::size_t i = 0; i < body.lines.size(); ++i)
        document.lines.push_back(sale_line_to_invoice_line(i, body.lines[i]));
    return document;
}

}  // namespace quorvane::integration
