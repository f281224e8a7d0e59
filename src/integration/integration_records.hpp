#pragma once
// The bodies of the integration API, through which shops and tills push their
// data: a sale with its customer and lines, the invoicing of an order, and the
// master-data and till bodies.
//
// The records take the caller's values as they come: document kinds, dates,
// quantities, prices and the till's VAT treatment are texts here, which the
// integration handlers interpret.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/enumerations.hpp"
#include "records/json_cursor.hpp"
#include "records/read_error.hpp"
#include "records/record_members.hpp"
#include "records/request_refusal.hpp"

// The records stay in namespace quorvane::records, beside the machinery they are
// described for: each specialises records::Record, and the JSON reader and writer
// find their functions by argument-dependent lookup.
namespace quorvane::records {

// "1": the quantity of a sale line or till transaction read without one.
std::string default_quantity();
// "0": the unit price of a sale line, till transaction or catalogue body read without one.
std::string default_price();

// The customer of a sale: an existing relation, or the data for a new one.
struct CustomerRef {
    std::optional<std::string> relation_id;
    std::optional<std::string> external_ref;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> street;
    std::optional<std::string> postal_code;
    std::optional<std::string> city;
    // VAT identification number; it becomes a new relation's tax_ident.
    std::optional<std::string> vat;
    std::optional<std::string> iban;

    bool operator==(const CustomerRef&) const = default;
};

template <>
struct Record<CustomerRef> {
    static constexpr std::string_view name = "CustomerRef";
    static constexpr auto members = std::tuple{
        optional("relation_id", &CustomerRef::relation_id),
        optional("external_ref", &CustomerRef::external_ref),
        optional("name", &CustomerRef::name),
        optional("email", &CustomerRef::email),
        optional("street", &CustomerRef::street),
        optional("postal_code", &CustomerRef::postal_code),
        optional("city", &CustomerRef::city),
        optional("vat", &CustomerRef::vat),
        optional("iban", &CustomerRef::iban),
    };
};

// One line of a sale.
struct LineBody {
    LineType line_type = LineType::item;
    std::string description;
    std::string quantity;
    std::optional<std::string> unit;
    std::string unit_price;
    VatTreatment vat = VatTreatment::standard;
    std::optional<std::string> discount_pct;

    bool operator==(const LineBody&) const = default;
};

template <>
struct Record<LineBody> {
    static constexpr std::string_view name = "LineBody";
    static constexpr auto members = std::tuple{
        defaulted("line_type", &LineBody::line_type, LineType::item),
        required("description", &LineBody::description),
        defaulted("quantity", &LineBody::quantity, default_quantity),
        optional("unit", &LineBody::unit),
        defaulted("unit_price", &LineBody::unit_price, default_price),
        defaulted("vat", &LineBody::vat, VatTreatment::standard),
        optional("discount_pct", &LineBody::discount_pct),
    };
};

// One sale of the calling system, turned into a new document.
struct SaleBody {
    std::string external_ref;
    // Exactly "order" asks for an order; any other text, or none, an invoice.
    std::optional<std::string> kind;
    CustomerRef customer;
    std::optional<std::string> reference;
    // Date texts, judged by the sales route.
    std::optional<std::string> issue_date;
    std::optional<std::string> due_date;
    bool prices_include_vat = false;
    std::vector<LineBody> lines;
    bool finalize = true;
    bool paid = false;
    bool email = false;

    bool operator==(const SaleBody&) const = default;
};

template <>
struct Record<SaleBody> {
    static constexpr std::string_view name = "SaleBody";
    static constexpr auto members = std::tuple{
        required("external_ref", &SaleBody::external_ref),
        optional("kind", &SaleBody::kind),
        required("customer", &SaleBody::customer),
        optional("reference", &SaleBody::reference),
        optional("issue_date", &SaleBody::issue_date),
        optional("due_date", &SaleBody::due_date),
        defaulted("prices_include_vat", &SaleBody::prices_include_vat, false),
        required("lines", &SaleBody::lines),
        defaulted("finalize", &SaleBody::finalize, true),
        defaulted("paid", &SaleBody::paid, false),
        defaulted("email", &SaleBody::email, false),
    };
};

// The options for turning a sale's order into an invoice.
struct InvoiceOrderBody {
    bool paid = false;
    bool email = false;

    bool operator==(const InvoiceOrderBody&) const = default;
};

template <>
struct Record<InvoiceOrderBody> {
    static constexpr std::string_view name = "InvoiceOrderBody";
    static constexpr auto members = std::tuple{
        defaulted("paid", &InvoiceOrderBody::paid, false),
        defaulted("email", &InvoiceOrderBody::email, false),
    };
};

// One customer of the calling system, created or updated as a relation.
struct RelationBody {
    std::string external_ref;
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> contact;
    std::optional<std::string> telephone;
    std::optional<std::string> street;
    std::optional<std::string> postal_code;
    std::optional<std::string> city;
    std::optional<std::string> country;
    // VAT identification number; it becomes the relation's tax_ident.
    std::optional<std::string> vat;
    std::optional<std::string> iban;
    std::optional<std::string> segment;

    bool operator==(const RelationBody&) const = default;
};

template <>
struct Record<RelationBody> {
    static constexpr std::string_view name = "RelationBody";
    static constexpr auto members = std::tuple{
        required("external_ref", &RelationBody::external_ref),
        required("name", &RelationBody::name),
        optional("email", &RelationBody::email),
        optional("contact", &RelationBody::contact),
        optional("telephone", &RelationBody::telephone),
        optional("street", &RelationBody::street),
        optional("postal_code", &RelationBody::postal_code),
        optional("city", &RelationBody::city),
        optional("country", &RelationBody::country),
        optional("vat", &RelationBody::vat),
        optional("iban", &RelationBody::iban),
        optional("segment", &RelationBody::segment),
    };
};

// One catalogue item of the calling system.
struct CatalogBody {
    std::string external_ref;
    std::string description;
    // Exactly "service" makes a service; any other text, or none, a product.
    std::optional<std::string> kind;
    std::optional<std::string> unit;
    std::string unit_price;
    VatTreatment vat = VatTreatment::standard;
    bool price_includes_vat = false;

    bool operator==(const CatalogBody&) const = default;
};

template <>
struct Record<CatalogBody> {
    static constexpr std::string_view name = "CatalogBody";
    static constexpr auto members = std::tuple{
        required("external_ref", &CatalogBody::external_ref),
        required("description", &CatalogBody::description),
        optional("kind", &CatalogBody::kind),
        optional("unit", &CatalogBody::unit),
        defaulted("unit_price", &CatalogBody::unit_price, default_price),
        defaulted("vat", &CatalogBody::vat, VatTreatment::standard),
        defaulted("price_includes_vat", &CatalogBody::price_includes_vat, false),
    };
};

// One sale line rung up on a till.
struct PosTxBody {
    std::string register_;  // JSON "register"
    std::string external_ref;
    std::string description;
    std::string quantity;
    std::string unit_price;
    // Any text; the till route stores "standard" when it is absent or blank.
    std::optional<std::string> vat;
    std::optional<std::string> business_day;

    bool operator==(const PosTxBody&) const = default;
};

template <>
struct Record<PosTxBody> {
    static constexpr std::string_view name = "PosTxBody";
    static constexpr auto members = std::tuple{
        required("register", &PosTxBody::register_),
        required("external_ref", &PosTxBody::external_ref),
        required("description", &PosTxBody::description),
        defaulted("quantity", &PosTxBody::quantity, default_quantity),
        defaulted("unit_price", &PosTxBody::unit_price, default_price),
        optional("vat", &PosTxBody::vat),
        optional("business_day", &PosTxBody::business_day),
    };
};

// Closes the open transactions of one till and business day into one invoice.
struct PosCloseBody {
    std::string register_;  // JSON "register"
    std::optional<std::string> business_day;
    bool prices_include_vat = true;

    bool operator==(const PosCloseBody&) const = default;
};

template <>
struct Record<PosCloseBody> {
    static constexpr std::string_view name = "PosCloseBody";
    static constexpr auto members = std::tuple{
        required("register", &PosCloseBody::register_),
        optional("business_day", &PosCloseBody::business_day),
        defaulted("prices_include_vat", &PosCloseBody::prices_include_vat, true),
    };
};

// The nested records of a sale, read where the cursor stands.

}  // namespace quorvane::records
