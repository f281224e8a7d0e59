#include "records/relation_records.hpp"

#include "records/json_reader.hpp"
#include "records/json_writer.hpp"

namespace quorvane::records {

std::string default_country() { return "NL"; }

std::string default_segment() { return "zakelijk"; }

std::expected<Relation, RequestRefusal> relation_from_json(std::string_view body) {
    return read_json_text<Relation>(body);
}

std::expected<CatalogItem, RequestRefusal> catalog_item_from_json(std::string_view body) {
    return read_json_text<CatalogItem>(body);
}

std::expected<catalog::ImportBody, RequestRefusal> catalog_import_body_from_json(std::string_view body) {
    return read_json_text<catalog::ImportBody>(body);
}

nlohmann::json relation_to_json(const Relation& relation) {
    nlohmann::json out = nlohmann::json::object();
    json_field_string(out, "company_id", relation.company_id);
    json_field_string(out, "id", relation.id);
    json_field_string(out, "name", relation.name);
    json_field_opt_string(out, "contact", relation.contact);
    json_field_opt_string(out, "email", relation.email);
    json_field_opt_string(out, "telephone", relation.telephone);
    json_field_opt_string(out, "commerce_nr", relation.commerce_nr);
    json_field_opt_string(out, "tax_ident", relation.tax_ident);
    json_field_doc_lang(out, "lang", relation.lang);
    json_field_string(out, "street", relation.street);
    json_field_string(out, "postal_code", relation.postal_code);
    json_field_string(out, "city", relation.city);
    json_field_string(out, "country", relation.country);
    json_field_opt_string(out, "iban", relation.iban);
    json_field_string(out, "segment", relation.segment);
    return out;
}

nlohmann::json catalog_item_to_json(const CatalogItem& item) {
    nlohmann::json out = nlohmann::json::object();
    json_field_string(out, "company_id", item.company_id);
    json_field_string(out, "id", item.id);
    json_field_item_kind(out, "kind", item.kind);
    json_field_string(out, "description", item.description);
    json_field_opt_string(out, "unit", item.unit);
    json_field_string(out, "unit_price", item.unit_price);
    json_field_vat_treatment(out, "vat", item.vat);
    json_field_bool(out, "price_includes_vat", item.price_includes_vat);
    return out;
}

}  // namespace quorvane::records
