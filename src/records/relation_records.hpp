#pragma once
// The records of relations (customers) and of the catalogue: `Relation`,
// `CatalogItem`, and the body of the catalogue's CSV import.
//
//   auto relation = read_json_text<Relation>(body);     // or a RequestRefusal
//   to_json_text(to_json(*relation));             // all 15 members, sorted
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/enumerations.hpp"
#include "records/json_writer.hpp"
#include "records/record_members.hpp"
#include "records/request_refusal.hpp"

namespace quorvane::records {

// "NL": the country of a relation read without one.
std::string default_country();
// "zakelijk": the segment of a relation read without one.
std::string default_segment();

// A customer of one company.
struct Relation {
    std::string company_id;
    std::string id;
    std::string name;
    std::optional<std::string> contact;
    std::optional<std::string> email;
    std::optional<std::string> telephone;
    std::optional<std::string> commerce_nr;
    std::optional<std::string> tax_ident;
    DocLang lang = DocLang::nl;
    std::string street;
    std::string postal_code;
    std::string city;
    std::string country;
    std::optional<std::string> iban;
    // Free label that selects the relation's dunning texts.
    std::string segment;

    bool operator==(const Relation&) const = default;
};

// A new relation of the company with the defaults of a relation read without
// them: Dutch, country default_country(), segment default_segment(); every other
// member empty.
Relation new_relation(std::string company_id);

template <>
struct Record<Relation> {
    static constexpr std::string_view name = "Relation";
    static constexpr auto members = std::tuple{
        defaulted("company_id", &Relation::company_id),
        defaulted("id", &Relation::id),
        required("name", &Relation::name),
        optional("contact", &Relation::contact),
        optional("email", &Relation::email),
        optional("telephone", &Relation::telephone),
        optional("commerce_nr", &Relation::commerce_nr),
        optional("tax_ident", &Relation::tax_ident),
        defaulted("lang", &Relation::lang, DocLang::nl),
        defaulted("street", &Relation::street),
        defaulted("postal_code", &Relation::postal_code),
        defaulted("city", &Relation::city),
        defaulted("country", &Relation::country, default_country),
        optional("iban", &Relation::iban),
        defaulted("segment", &Relation::segment, default_segment),
    };
};

// A product or service of a company's catalogue.
struct CatalogItem {
    std::string company_id;
    std::string id;
    ItemKind kind = ItemKind::product;
    std::string description;
    std::optional<std::string> unit;
    // A decimal number held as text; the catalogue rules parse it.
    std::string unit_price;
    VatTreatment vat = VatTreatment::standard;
    bool price_includes_vat = false;

    bool operator==(const CatalogItem&) const = default;
};

template <>
struct Record<CatalogItem> {
    static constexpr std::string_view name = "CatalogItem";
    static constexpr auto members = std::tuple{
        defaulted("company_id", &CatalogItem::company_id),
        defaulted("id", &CatalogItem::id),
        required("kind", &CatalogItem::kind),
        required("description", &CatalogItem::description),
        optional("unit", &CatalogItem::unit),
        required("unit_price", &CatalogItem::unit_price),
        required("vat", &CatalogItem::vat),
        defaulted("price_includes_vat", &CatalogItem::price_includes_vat, false),
    };
};

namespace catalog {

// A whole CSV catalogue file to import.
struct ImportBody {
    // None: the route takes the request's company.
    std::optional<std::string> company_id;
    std::string content;
};

}  // namespace catalog

template <>
struct Record<catalog::ImportBody> {
    static constexpr std::string_view name = "ImportBody";
    static constexpr auto members = std::tuple{
        optional("company_id", &catalog::ImportBody::company_id, ArrayEnd::needs_element),
        required("content", &catalog::ImportBody::content),
    };
};


}  // namespace quorvane::records
