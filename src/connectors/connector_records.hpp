#pragma once
// The descriptors of the connector catalogue: one per connector kind, with the
// form fields the front end shows for it. Built in by the program and only
// written, never read; every text is a fixed text of the program, so the
// members are std::string_view (which has no reader).
//
//   to_json_text(to_json(descriptor));  // docs_url left out when absent
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/enumerations.hpp"
#include "records/json_writer.hpp"
#include "records/record_members.hpp"

// The records stay in namespace quorvane::records, beside the machinery they are
// described for: each specialises records::Record, and the JSON reader and writer
// find their functions by argument-dependent lookup.
namespace quorvane::records {

// One form field of a connector.
struct ConnectorField {
    // The member name of the setting in `credentials` or `config`.
    std::string_view name;
    std::string_view label_key;
    FieldKind kind = FieldKind::text;
    bool secret = false;
    std::optional<std::string_view> placeholder = std::nullopt;
    std::optional<std::string_view> help_key = std::nullopt;
};

// `placeholder` and `help_key` are left out when absent.
template <>
struct Record<ConnectorField> {
    static constexpr std::string_view name = "ConnectorField";
    static constexpr auto members = std::tuple{
        required("name", &ConnectorField::name),
        required("label_key", &ConnectorField::label_key),
        required("kind", &ConnectorField::kind),
        required("secret", &ConnectorField::secret),
        optional("placeholder", &ConnectorField::placeholder).left_out_when_absent(),
        optional("help_key", &ConnectorField::help_key).left_out_when_absent(),
    };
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

// `docs_url` is left out when absent; the field lists are in form order.
template <>
struct Record<ConnectorDescriptor> {
    static constexpr std::string_view name = "ConnectorDescriptor";
    static constexpr auto members = std::tuple{
        required("kind", &ConnectorDescriptor::kind),
        required("label_key", &ConnectorDescriptor::label_key),
        required("description_key", &ConnectorDescriptor::description_key),
        required("category", &ConnectorDescriptor::category),
        required("status", &ConnectorDescriptor::status),
        optional("docs_url", &ConnectorDescriptor::docs_url).left_out_when_absent(),
        required("credential_fields", &ConnectorDescriptor::credential_fields),
        required("config_fields", &ConnectorDescriptor::config_fields),
    };
};

}  // namespace quorvane::records
