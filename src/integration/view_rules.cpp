#include "integration/view_rules.hpp"

#include "invoicing/amount_rules.hpp"
#include "records/json_writer.hpp"

namespace quorvane::integration {
namespace {

Decimal gross_or_zero(const std::vector<records::InvoiceLine>& lines, bool prices_include_vat) {
    auto totals = invoicing::compute_totals(lines, prices_include_vat);
    return totals ? totals->gross : Decimal::zero();
}

}  // namespace

nlohmann::json sale_status_json(const records::Invoice& document, const Decimal& paid, std::string_view external_ref) {
    const Decimal total = gross_or_zero(document.lines, document.prices_include_vat);
    nlohmann::json out = nlohmann::json::object();
    records::json_field_string(out, "external_ref", external_ref);
    records::json_field_string(out, "id", document.id);
    records::json_field_enum(out, "kind", document.kind);
    records::json_field_opt_string(out, "number", document.number);
    records::json_field_decimal(out, "open", total.sub(paid).value_or(Decimal::zero()));
    records::json_field_decimal(out, "paid", paid);
    records::json_field_enum(out, "status", document.status);
    records::json_field_decimal(out, "total", total);
    return out;
}

Decimal open_total(const std::vector<PosLine>& lines) { return gross_or_zero(pos_invoice_lines(lines), true); }

nlohmann::json open_day_json(std::string_view register_, std::string_view day, const std::vector<PosLine>& lines) {
    nlohmann::json out = nlohmann::json::object();
    records::json_field_string(out, "business_day", day);
    records::json_field_bool(out, "closed", false);
    records::json_field_i64(out, "open_count", static_cast<std::int64_t>(lines.size()));
    records::json_field_decimal(out, "open_total", open_total(lines));
    records::json_field_string(out, "register", register_);
    return out;
}

nlohmann::json upsert_json(bool created, std::string_view external_ref, std::string_view id) {
    nlohmann::json out = nlohmann::json::object();
    records::json_field_bool(out, "created", created);
    records::json_field_string(out, "external_ref", external_ref);
    records::json_field_string(out, "id", id);
    return out;
}

}  // namespace quorvane::integration
