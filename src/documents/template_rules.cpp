/*
 * Builds the engine's templates as JSON trees and parses a company's own template. Small helpers
 * each return one node, and the two template functions nest these into a body, next to a schema
 * that declares the fields and a meta part. Field names tie the parts together: a name used in the
 * body must also stand in the schema, so rename it in both. Fields the schema leaves optional
 * appear in the body only under a condition. The functions keep no state and give an equal result
 * on each call.
 */
#include "documents/template_rules.hpp"

#include <array>
#include <string>

namespace quorvane::documents {

using nlohmann::json;
using records::DocKind;

// The switch has no default, so a compiler can warn when a kind is added without a case. The
// return after it catches values outside the enumeration.
std::string_view template_asset_name(DocKind kind) {
    switch (kind) {
        case DocKind::invoice:
            return "invoice_template";
        case DocKind::quote:
            return "quote_template";
        case DocKind::order:
            return "order_template";
        case DocKind::credit_note:
            return "credit_note_template";
    }
    return "invoice_template";
}

namespace {

// The digest of the engine's profile "core" version 1 (the same in every template).
constexpr std::array<int, 32> schema_digest{0x5a, 0x1f, 0x93, 0xc4, 0x07, 0xe2, 0x6b, 0xd8, 0x31, 0x4e, 0xa9,
                                            0x72, 0x0c, 0xf5, 0x88, 0x16, 0xbd, 0x43, 0x2e, 0x97, 0x60, 0xca,
                                            0x1b, 0x74, 0xe9, 0x05, 0x3d, 0xa2, 0x58, 0xf1, 0x8c, 0x27};

// The digest becomes an array of numbers and not a hex string: 0x5a, 0x1f is written as 90, 31.
// All values but the title are fixed.
json meta(std::string_view title) {
    json digest = json::array();
    for (int byte : schema_digest) digest.push_back(byte);
    // The JSON library reads a brace list as an object when each element is a pair that starts
    // with a string; other lists become arrays. The nested braces in these helpers rely on that.
    return {{"nodl_version", "1.0"},
            {"profile", {{"id", "core"}, {"version", 1}, {"schema_hash", {{"alg", "sha-256"}, {"value", digest}}}}},
            {"source_locale", "nl-NL"},
            {"created", "2026-01-01T00:00:00Z"},
            {"author", {{"subject", "Quorvane"}}},
            {"confidentiality", "open"},
            {"title", std::string(title)}};
}

json text(std::string_view t) { return {{"node", "text"}, {"text", std::string(t)}}; }
json var(std::string_view field) { return {{"node", "var"}, {"field", std::string(field)}}; }
// Children must be passed as a JSON array. Callers write json::array out, so that the brace rule
// for objects cannot change the shape.
json block(json children) { return {{"node", "block"}, {"type", "block"}, {"children", std::move(children)}}; }
json typed(std::string_view type, json children) {
    return {{"node", "block"}, {"type", std::string(type)}, {"children", std::move(children)}};
}
json heading(std::string_view id, json children) {
    return {{"node", "block"}, {"type", "heading"}, {"id", std::string(id)}, {"children", std::move(children)}};
}
// The role, "header" or "data", goes under attrs and not next to the type.
json cell(std::string_view role, json children) {
    return {{"node", "block"},
            {"type", "table.cell"},
            {"attrs", {{"role", std::string(role)}}},
            {"children", std::move(children)}};
}
// Writes no else part. It wraps the optional fields, so that text around a value, such as
// "Betaling op rekeningnummer ", stands under the same condition as the value.
json if_present(std::string_view field, json then) {
    return {{"node", "if"}, {"cond", {{"op", "present"}, {"field", std::string(field)}}}, {"then", std::move(then)}};
}
// The item name is the prefix for fields inside the body: with item "r" over "regels", a line's
// amount is "r.bedrag".
json repeat(std::string_view item, std::string_view over, json body) {
    return {{"node", "repeat"}, {"item", std::string(item)}, {"over", std::string(over)}, {"body", std::move(body)}};
}
// The number of labels has to equal the number of cells in the table's data rows: four in the
// family template, two in the dunning letter.
json header_row(std::initializer_list<std::string_view> labels) {
    json cells = json::array();
    for (auto label : labels) cells.push_back(cell("header", json::array({text(label)})));
    return typed("table.row", std::move(cells));
}

// A minimum of zero is left out of the JSON. text_type(1) asks for at least one character,
// text_type() also admits an empty text.
json text_type(int min_length = 0) {
    json t = {{"type", "text"}};
    if (min_length > 0) t["min_length"] = min_length;
    return t;
}
json simple(std::string_view type) { return {{"type", std::string(type)}}; }
json money() { return {{"type", "money"}, {"currency", "EUR"}}; }

// The words in which the invoice, quote and credit note templates differ. number_prefix ends in a
// space because the number follows directly: "Factuurnummer " and 17 give "Factuurnummer 17".
struct FamilyTexts {
    std::string_view title;
    std::string_view number_prefix;
    std::string_view open_text;
};

// One structure serves all document kinds, so the field names stay the same for each: a quote's
// number is also in "factuurnummer".
json family_template(const FamilyTexts& texts) {
    json line_fields = {{"omschrijving", text_type()},
                        {"aantal", {{"type", "decimal"}, {"min", "0"}}},
                        {"stukprijs", money()},
                        {"bedrag", money()}};
    // JSON objects are stored sorted by key, so the order written here has no effect. Where order
    // counts, as in the body and the table cells, arrays are used.
    json fields = {
        {"factuurnummer", text_type(1)},
        {"klant", text_type(1)},
        {"adres", text_type()},
        {"datum", simple("date")},
        {"vervaldatum", simple("date")},
        {"iban", text_type()},
        {"status", {{"type", "enum"}, {"values", {"open", "betaald"}}}},
        {"betaaldatum", simple("date")},
        {"subtotaal", money()},
        {"btw", money()},
        {"totaal", money()},
        {"regels",
         {{"type", "list"},
          {"min_items", 1},
          {"of",
           {{"type", "record"},
            {"fields", line_fields},
            {"required", {"omschrijving", "aantal", "stukprijs", "bedrag"}}}}}},
        {"opmerking", text_type()},
    };
    // adres, vervaldatum, iban and opmerking are not required, and the body guards each with
    // if_present. betaaldatum becomes required when status is "betaald", which is exactly the
    // branch of the body that prints it.
    json schema = {
        {"fields", fields},
        {"required", {"factuurnummer", "klant", "datum", "status", "subtotaal", "btw", "totaal", "regels"}},
        {"constraints", json::array({{{"kind", "require-when"},
                                      {"field", "status"},
                                      {"equals", "betaald"},
                                      {"require", json::array({"betaaldatum"})}}})},
    };
    // Same order as the header labels below, since cells and labels are matched by position alone:
    // the third field, r.stukprijs, falls under "Stukprijs".
    json data_cells = json::array();
    for (auto field : {"r.omschrijving", "r.aantal", "r.stukprijs", "r.bedrag"})
        data_cells.push_back(cell("data", json::array({var(field)})));
    // The list order is the reading order. The table has one header row and a repeated row per
    // line, so three lines make four rows. Near the end the status picks one of two sentences: the
    // payment date for "betaald", otherwise open_text.
    json body = json::array({
        heading("titel", json::array({text(texts.title)})),
        block(json::array({text(texts.number_prefix), var("factuurnummer"), text(" · datum "), var("datum")})),
        block(json::array({text("Beste "), var("klant"), text(",")})),
        if_present("adres", json::array({block(json::array({var("adres")}))})),
        block(json::array({text("Hierbij de specificatie van de geleverde producten en diensten:")})),
        typed("table", json::array({header_row({"Omschrijving", "Aantal", "Stukprijs", "Bedrag"}),
                                    repeat("r", "regels", json::array({typed("table.row", data_cells)}))})),
        block(json::array({text("Subtotaal: "), var("subtotaal")})),
        block(json::array({text("Btw: "), var("btw")})),
        block(json::array({text("Totaal te voldoen: "), var("totaal")})),
        if_present("vervaldatum", json::array({block(json::array({text("Wij ontvangen het bedrag graag vóór "),
                                                                  var("vervaldatum"), text(".")}))})),
        if_present("iban",
                   json::array({block(json::array({text("Betaling op rekeningnummer "), var("iban"), text(".")}))})),
        {{"node", "if"},
         {"cond", {{"op", "eq"}, {"field", "status"}, {"value", "betaald"}}},
         {"then", json::array({block(json::array({text("Dit bedrag is voldaan op "), var("betaaldatum"),
                                                  text(". U hoeft niets meer te doen.")}))})},
         {"else", json::array({block(json::array({text(texts.open_text)}))})}},
        if_present("opmerking", json::array({block(json::array({var("opmerking")}))})),
    });
    // The title is used twice, as metadata here and as the visible heading in the body.
    return {{"meta", meta(texts.title)}, {"schema", schema}, {"body", body}};
}

// A row for the two-column dunning table. Both arguments are arrays, so that a cell can join fixed
// text and a field, as in "Factuur " followed by the number.
json data_row(json first, json second) {
    return typed("table.row", json::array({cell("data", std::move(first)), cell("data", std::move(second))}));
}

}  // namespace

// Orders share the quote's wording. An invoice leaves the switch and reaches the last return,
// which also serves values outside the enumeration.
json builtin_document_template(DocKind kind) {
    switch (kind) {
        case DocKind::quote:
        case DocKind::order:
            return family_template({"Offerte", "Offertenummer ", "Deze offerte staat open."});
        case DocKind::credit_note:
            return family_template({"Creditnota", "Creditnotanummer ", "Deze creditnota staat open."});
        case DocKind::invoice:
            break;
    }
    return family_template({"Factuur", "Factuurnummer ", "Deze factuur staat nog open."});
}

// The letter's wording is not fixed here: subject and paragraphs come in as data, through
// onderwerp and alineas.
json builtin_dunning_template() {
    json fields = {
        {"afzender", text_type()},
        {"onderwerp", text_type(1)},
        {"klant", text_type(1)},
        {"adres", text_type()},
        {"datum", simple("date")},
        {"factuurnummer", text_type(1)},
        {"factuurdatum", simple("date")},
        {"vervaldatum", simple("date")},
        {"iban", text_type()},
        {"openstaand", money()},
        {"kosten", money()},
        {"rente", money()},
        {"totaal", money()},
        {"alineas",
         {{"type", "list"},
          {"min_items", 1},
          {"of", {{"type", "record"}, {"fields", {{"tekst", text_type()}}}, {"required", json::array({"tekst"})}}}}},
    };
    // kosten and rente are optional amounts, and the body drops the whole table row when one is
    // absent.
    json schema = {
        {"fields", fields},
        {"required", {"onderwerp", "klant", "datum", "factuurnummer", "openstaand", "totaal", "alineas"}},
        {"constraints", json::array()},
    };
    // With costs but no interest the table has four rows: header, invoice, Incassokosten and Te
    // voldoen. The template adds nothing up; totaal must arrive already including the extra
    // amounts.
    json body = json::array({
        if_present("afzender", json::array({block(json::array({var("afzender")}))})),
        block(json::array({text("Datum: "), var("datum")})),
        block(json::array({text("Aan: "), var("klant")})),
        if_present("adres", json::array({block(json::array({var("adres")}))})),
        heading("onderwerp", json::array({var("onderwerp")})),
        repeat("a", "alineas", json::array({block(json::array({var("a.tekst")}))})),
        typed("table", json::array({header_row({"Omschrijving", "Bedrag"}),
                                    data_row(json::array({text("Factuur "), var("factuurnummer")}),
                                             json::array({var("openstaand")})),
                                    if_present("kosten", json::array({data_row(json::array({text("Incassokosten")}),
                                                                               json::array({var("kosten")}))})),
                                    if_present("rente", json::array({data_row(json::array({text("Rente")}),
                                                                              json::array({var("rente")}))})),
                                    data_row(json::array({text("Te voldoen")}), json::array({var("totaal")}))})),
        if_present("iban", json::array({block(json::array({text("Betaling op rekeningnummer "), var("iban"),
                                                           text(" onder vermelding van het factuurnummer.")}))})),
    });
    return {{"meta", meta("Aanmaning")}, {"schema", schema}, {"body", body}};
}

std::optional<json> parse_company_template(std::span<const std::uint8_t> bytes) {
    // The last argument turns exceptions off, so bad input gives a discarded value to test for.
    // Empty input, comments and text after the JSON value all count as bad.
    json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    // The bytes "null" give a filled optional that holds JSON null, which is not the same as none:
    // the caller then uses it as the template.
    return parsed;
}

}  // namespace quorvane::documents
