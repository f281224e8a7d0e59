/*
 * Maps provider names to `Provider` values and serves the built-in connector descriptors, singly
 * or as JSON text. The descriptors live in one static list that the lookup and the text writer
 * both go through, so an entry added there reaches both. The name table is separate: a descriptor
 * counts as implemented when its `kind` is also found in that table. A new connector therefore
 * needs an enum value, a row in the name table and a catalogue entry with the same spelling.
 */
#include "connectors/catalog_rules.hpp"

#include <array>
#include <utility>

#include "records/record_text_writer.hpp"

namespace quorvane::connectors {
namespace {

using records::Category;
using records::ConnectorDescriptor;
using records::ConnectorField;
using records::FieldKind;
using records::Status;

// The size is written out, so a new provider needs the 5 raised as well: too many rows do not
// compile, while a size above the number of rows leaves an empty name paired with the enum's first
// value.
constexpr std::array<std::pair<std::string_view, Provider>, 5> provider_names{{
    {"woocommerce", Provider::woocommerce},
    {"shopify", Provider::shopify},
    {"lightspeed", Provider::lightspeed},
    {"mollie", Provider::mollie},
    {"stripe", Provider::stripe},
}};

// The views are stored without copying their characters, so the arguments must outlive the
// catalogue; the callers here pass string literals.
ConnectorField secret_field(std::string_view name, std::string_view label_key) {
    return {.name = name, .label_key = label_key, .kind = FieldKind::password, .secret = true};
}

ConnectorField mark_paid_field() {
    return {.name = "mark_paid", .label_key = "conn.field.mark_paid", .kind = FieldKind::boolean};
}

// Leaves `secret` and `placeholder` at their defaults. Designated initialisers must keep the order
// in which ConnectorField declares its members.
ConnectorField api_base_field(std::string_view help_key) {
    return {.name = "api_base", .label_key = "conn.field.api_base", .kind = FieldKind::url, .help_key = help_key};
}

}  // namespace

std::optional<Provider> parse_provider(std::string_view text) {
    for (const auto& [name, provider] : provider_names)
        if (name == text) return provider;
    return std::nullopt;
}

const std::vector<ConnectorDescriptor>& connector_catalog() {
    // Filled on the first call, once even when several threads arrive together; later calls return
    // a reference to the same vector.
    static const std::vector<ConnectorDescriptor> catalog{
        {.kind = "woocommerce",
         .label_key = "conn.woocommerce",
         .description_key = "conn.woocommerce_desc",
         .category = Category::webshop,
         .status = Status::available,
         .docs_url = "https://woocommerce.github.io/document/woocommerce-rest-api/",
         .credential_fields = {{.name = "consumer_key",
                                .label_key = "conn.field.consumer_key",
                                .kind = FieldKind::text},
                               secret_field("consumer_secret", "conn.field.consumer_secret")},
         .config_fields = {{.name = "base_url",
                            .label_key = "conn.field.base_url",
                            .kind = FieldKind::url,
                            .placeholder = "https://mijnwinkel.nl"},
                           mark_paid_field()}},
        {.kind = "shopify",
         .label_key = "conn.shopify",
         .description_key = "conn.shopify_desc",
         .category = Category::webshop,
         .status = Status::available,
         .docs_url = "https://shopify.dev/docs/api/admin-rest",
         .credential_fields = {secret_field("access_token", "conn.field.access_token")},
         .config_fields = {{.name = "base_url",
                            .label_key = "conn.field.shop_url",
                            .kind = FieldKind::url,
                            .placeholder = "https://mijnwinkel.myshopify.com"},
                           mark_paid_field()}},
        {.kind = "lightspeed",
         .label_key = "conn.lightspeed",
         .description_key = "conn.lightspeed_desc",
         .category = Category::pos,
         .status = Status::beta,
         .docs_url = "https://developers.lightspeedhq.com/",
         .credential_fields = {secret_field("api_token", "conn.field.api_token")},
         .config_fields = {{.name = "base_url",
                            .label_key = "conn.field.base_url",
                            .kind = FieldKind::url,
                            .placeholder = "https://api.lightspeedapp.com"}}},
        {.kind = "mollie",
         .label_key = "conn.mollie",
         .description_key = "conn.mollie_desc",
         .category = Category::payment,
         .status = Status::available,
         .docs_url = "https://docs.mollie.com/reference/v2/payments-api/list-payments",
         .credential_fields = {secret_field("api_key", "conn.field.api_key")},
         .config_fields = {api_base_field("conn.help.api_base")}},
        {.kind = "stripe",
         .label_key = "conn.stripe",
         .description_key = "conn.stripe_desc",
         .category = Category::payment,
         .status = Status::available,
         .docs_url = "https://stripe.com/docs/api/charges/list",
         .credential_fields = {secret_field("secret_key", "conn.field.secret_key")},
         .config_fields = {api_base_field("conn.help.api_base_stripe")}},
    };
    return catalog;
}

// Hands out a copy, field lists included, so a caller may change it without touching the
// catalogue.
std::optional<ConnectorDescriptor> connector_by_kind(std::string_view kind) {
    for (const auto& descriptor : connector_catalog())
        if (descriptor.kind == kind) return descriptor;
    return std::nullopt;
}

std::string connector_catalog_text() {
    // `implemented` is worked out here and is no member of the record. It is independent of
    // `status`: "lightspeed" is beta and still gets true, because parse_provider knows the name.
    return records::array_text(connector_catalog(), [](const ConnectorDescriptor& descriptor) {
        return records::ObjectText()
            .add_members_of(descriptor)
            .add("implemented", parse_provider(descriptor.kind).has_value())
            .finish();
    });
}

}  // namespace quorvane::connectors
