/*
 * Writes connector descriptors as JSON objects. A descriptor's two field lists go through
 * json_field_connector_fields, which hands each element to connector_field_to_json, so both lists
 * have elements of the same shape.
 */
#include "records/connector_records.hpp"

#include "records/json_writer.hpp"

namespace quorvane::records {

nlohmann::json connector_to_json(const ConnectorDescriptor& descriptor) {
    // Starts from an explicit empty object, because a default-constructed nlohmann::json is null.
    // The order of the calls below does not shape the output, since the library keeps object
    // members sorted by name.
    nlohmann::json out = nlohmann::json::object();
    json_field_fixed_text(out, "kind", descriptor.kind);
    json_field_fixed_text(out, "label_key", descriptor.label_key);
    json_field_fixed_text(out, "description_key", descriptor.description_key);
    json_field_category(out, "category", descriptor.category);
    json_field_connector_status(out, "status", descriptor.status);
    json_field_opt_fixed_text(out, "docs_url", descriptor.docs_url);
    json_field_connector_fields(out, "credential_fields", descriptor.credential_fields);
    json_field_connector_fields(out, "config_fields", descriptor.config_fields);
    return out;
}

nlohmann::json connector_field_to_json(const ConnectorField& field) {
    nlohmann::json out = nlohmann::json::object();
    json_field_fixed_text(out, "name", field.name);
    json_field_fixed_text(out, "label_key", field.label_key);
    json_field_field_kind(out, "kind", field.kind);
    // Only a flag about the setting; a ConnectorField holds no value entered for it.
    json_field_bool(out, "secret", field.secret);
    json_field_opt_fixed_text(out, "placeholder", field.placeholder);
    json_field_opt_fixed_text(out, "help_key", field.help_key);
    return out;
}

void json_field_connector_fields(nlohmann::json& object, std::string_view name,
                                 const std::vector<ConnectorField>& fields) {
    json_field_list(object, name, fields, connector_field_to_json);
}

}  // namespace quorvane::records
