#include "records/relation_records.hpp"

#include "records/json_reader.hpp"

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

}  // namespace quorvane::records
