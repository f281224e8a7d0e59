#pragma once
// The descriptors of the connector catalogue: one per connector kind, with the
// form fields the front end shows for it. Built in by the program and only
// written, never read; every text is a fixed text of the program.
//
//   to_json_text(connector_to_json(descriptor));  // docs_url left out when absent
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enumerations.hpp"

namespace quorvane::records {

// One form field of a connector.
struct ConnectorField {
    // The member name of the setting in `credentials` or `config`.
    std::string_view name;
    std::string_view label_key;
    FieldKind kind = FieldKind::text;
    bool secret = false;
    std::optional<std::string_view> placeholder;
    std::optional<std::string_view> help_key;
};

// One connector kind of the catalogue.
struct ConnectorDescriptor {
    std::string_view kind;
    std::string_view label_key;
    std::string_view description_key;
    Category category = Category::webshop;
    Status status = Status::available;
    std::optional<std::string_view> docs_url;
    std::vector<ConnectorField> credential_fields;
    std::vector<ConnectorField> config_fields;
};

nlohmann::json connector_to_json(const ConnectorDescriptor& descriptor);
// `placeholder` and `help_key` are left out when absent.
nlohmann::json connector_field_to_json(const ConnectorField& field);

// A list of fields as an array of connector_field_to_json objects, in list order.
void json_field_connector_fields(nlohmann::json& object, std::string_view name,
                                 const std::vector<ConnectorField>& fields);

}  // namespace quorvane::records
