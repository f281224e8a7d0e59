/*
 * Turns till lines into invoice lines and holds their amounts against the amount limit, without
 * touching storage. pushed_pos_line checks one line by itself, closable_day computes the totals of
 * a whole day, and line_bound and day_bound give an upper estimate that can be kept and added to.
 * These checks and day_close_invoice share pos_line_to_invoice_line, so what is checked is what
 * gets invoiced. The reference functions must keep giving the same text for the same register and
 * day, because stored mappings are found by it.
 */
#include "integration/pos_rules.hpp"

#include <fmt/format.h>

#include "common/white_space.hpp"
#include "invoicing/amount_rules.hpp"
#include "records/enumeration.hpp"
#include "records/error_catalogue.hpp"

namespace quorvane::integration {

std::string business_day(const std::optional<std::string>& given, Date today) {
    if (given && !is_blank(*given)) return *given;
    return format_date(today);
}

std::string day_close_reference(std::string_view register_, std::string_view day) {
    return fmt::format("pos-close-{}-{}", register_, day);
}

std::string register_reference(std::string_view register_) { return fmt::format("pos-register-{}", register_); }

records::VatTreatment pos_vat(std::string_view text) {
    return records::enum_from_text<records::VatTreatment>(text).value_or(records::VatTreatment::standard);
}

std::expected<std::string, std::string_view> pos_vat_text(const std::optional<std::string>& given) {
    if (!given || is_blank(*given)) return std::string(records::enum_text(records::VatTreatment::standard));
    // Refused here because pos_vat would later read an unknown text as standard without a sign
    // that it was wrong.
    if (!records::enum_from_text<records::VatTreatment>(*given))
        return std::unexpected(records::error_keys::invoice_invalid_vat);
    return *given;
}

records::InvoiceLine pos_line_to_invoice_line(std::size_t position, const PosLine& line) {
    records::InvoiceLine out;
    out.line_nr = static_cast<std::int64_t>(position) + 1;
    out.line_type = records::LineType::item;
    out.description = line.description;
    out.quantity = line.quantity;
    out.unit_price = line.unit_price;
    out.vat = pos_vat(line.vat);
    return out;
}

std::vector<records::InvoiceLine> pos_invoice_lines(const std::vector<PosLine>& lines) {
    std::vector<records::InvoiceLine> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) out.push_back(pos_line_to_invoice_line(i, lines[i]));
    return out;
}

std::expected<PosLine, std::string_view> pushed_pos_line(const records::PosTxBody& body, std::string external_ref) {
    auto vat = pos_vat_text(body.vat);
    if (!vat) return std::unexpected(vat.error());
    PosLine line{std::move(external_ref), body.description, body.quantity, body.unit_price, std::move(*vat)};
    // The amounts of the line as the day close will compute them, within the
    // amount limit of everything written.
    if (auto amounts =
            invoicing::line_net_amount(pos_line_to_invoice_line(0, line), true, invoicing::AmountBound::amount_limit);
        !amounts)
        return std::unexpected(invoicing::error_key(amounts.error()));
    return line;
}

std::expected<void, std::string_view> closable_day(const std::vector<PosLine>& lines) {
    const auto invoice_lines = pos_invoice_lines(lines);
    // Both ways are tried because the choice arrives only with the request that closes the day,
    // after the lines have been stored.
    for (const bool prices_include_vat : {false, true}) {
        if (auto totals =
                invoicing::compute_totals(invoice_lines, prices_include_vat, invoicing::AmountBound::amount_limit);
            !totals)
            return std::unexpected(invoicing::error_key(totals.error()));
    }
    return {};
}

std::optional<Decimal> line_bound(const PosLine& line) {
    const auto invoice_line = pos_line_to_invoice_line(0, line);
    Decimal bound;
    for (const bool prices_include_vat : {false, true}) {
        const auto amounts =
            invoicing::line_net_amount(invoice_line, prices_include_vat, invoicing::AmountBound::amount_limit);
        if (!amounts) return std::nullopt;
        // Absolute values keep a negative line from lowering the bound. With net 100 and VAT 21 on
        // top, and net 82.64 and VAT 17.36 included, the bound is 121 + 100 = 221; the same line
        // returned, with all signs turned, also gives 221.
        for (const auto& amount : {amounts->net, amounts->vat}) {
            auto sum = bound.add(amount.abs());
            if (!sum) return std::nullopt;
            bound = *sum;
        }
    }
    return bound;
}

std::optional<Decimal> day_bound(const std::vector<PosLine>& lines) {
    Decimal bound;
    for (const auto& line : lines) {
        const auto added = line_bound(line);
        // One line without a bound leaves the day without one, since a partial sum could pass for
        // a limit that the real totals exceed. Bounds of 221 and 60 give 281.
        if (!added) return std::nullopt;
        auto sum = bound.add(*added);
        if (!sum) return std::nullopt;
        bound = *sum;
    }
    return bound;
}

records::Relation register_relation(const std::string& company_id, std::string_view register_) {
    records::Relation relation = records::new_relation(company_id);
    relation.name = fmt::format("Kassa {}", register_);
    relation.segment = "consument";
    return relation;
}

records::Invoice day_close_invoice(const std::string& company_id, std::string_view register_, std::string_view day,
                                   std::string relation_id, const std::vector<PosLine>& lines, bool prices_include_vat,
                                   Date today) {
    records::Invoice invoice;
    invoice.company_id = company_id;
    invoice.kind = records::DocKind::invoice;
    invoice.relation_id = std::move(relation_id);
    // business_day hands on a given text without reading it as a date, so one that does not parse
    // gets today as its issue date, while the invoice's reference still shows the text as given.
    invoice.issue_date = parse_date(day).value_or(today);
    invoice.due_date = invoice.issue_date;
    invoice.currency = "EUR";
    invoice.reference = fmt::format("Kassa {} {}", register_, day);
    invoice.prices_include_vat = prices_include_vat;
    invoice.lines = pos_invoice_lines(lines);
    return invoice;
}

}  // namespace quorvane::integration
