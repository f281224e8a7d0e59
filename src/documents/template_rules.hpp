#pragma once
// The built-in templates of the template engine: invoice, quote (also
// for orders), credit note and dunning letter, and the asset name of each kind.
//
//   auto name = template_asset_name(DocKind::order);     // "order_template"
//   nlohmann::json t = builtin_document_template(DocKind::order);   // title "Offerte"
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "records/enumerations.hpp"

namespace quorvane::documents {

// "invoice_template", "quote_template", "order_template", "credit_note_template".
std::string_view template_asset_name(records::DocKind kind);
inline constexpr std::string_view dunning_template_asset = "dunning_template";

nlohmann::json builtin_document_template(records::DocKind kind);
nlohmann::json builtin_dunning_template();

// The company's template when its bytes parse as JSON (any JSON value), else none.
std::optional<nlohmann::json> parse_company_template(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::documents
