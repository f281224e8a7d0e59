/*
 * Maps the header and rows of a catalogue CSV onto item fields, taking Dutch and English words
 * alike. The header is resolved once into column positions; each row is then read through
 * `import_cell` into an item, and `keep_absent_fields` follows when a stored item matches. Cells
 * raise no error here: unknown words fall back to a default and a price is only rewritten as text,
 * so the item must still pass `validate_catalog_item`.
 */
#include "catalog/import_rules.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/unicode_lower.hpp"
#include "common/white_space.hpp"

namespace quorvane::catalog {
namespace {

using records::VatTreatment;

// Headers are trimmed and lowered before the comparison, so each name in these lists must be in
// lower case without outer white space, or it never matches.
constexpr std::array<std::string_view, 6> description_names{"description", "omschrijving", "naam",
                                                            "name",        "product",      "artikel"};
// With the header "omschrijving,tarief" both the price and the VAT come from column 1, as "tarief"
// is in both lists.
constexpr std::array<std::string_view, 6> price_names{"unit_price", "price", "prijs", "bedrag", "tarief", "stukprijs"};
constexpr std::array<std::string_view, 2> unit_names{"unit", "eenheid"};
constexpr std::array<std::string_view, 4> vat_names{"vat", "btw", "btw-tarief", "tarief"};
constexpr std::array<std::string_view, 3> kind_names{"kind", "soort", "type"};
constexpr std::array<std::string_view, 4> includes_vat_names{"price_includes_vat", "incl_btw", "incl", "inclusief"};

struct VatWords {
    VatTreatment treatment;
    std::array<std::string_view, 6> words;  // empty entries fill up
};

// Standard has no entry because it is the fallback of `parse_vat_code`: "21" or an empty cell
// matches no word here.
constexpr std::array<VatWords, 4> vat_words{{
    {VatTreatment::reduced, {"6", "9", "6%", "9%", "laag", "reduced"}},
    {VatTreatment::zero, {"0", "0%", "nul", "zero"}},
    {VatTreatment::exempt, {"vrij", "exempt", "vrijgesteld"}},
    {VatTreatment::reverse, {"reverse", "verlegd"}},
}};

constexpr std::array<std::string_view, 4> service_words{"uur", "dienst", "diensten", "service"};
constexpr std::array<std::string_view, 8> yes_words{"1", "j", "y", "ja", "yes", "true", "incl", "inclusief"};

// A cell as the word lists compare it: trimmed and in lower case.
std::string word_of(std::string_view text) { return unicode_lower(trim_white_space(text)); }

// An empty word is refused first, since it would equal the filler entries in `vat_words` and make
// a blank VAT cell `zero`.
template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
    return !word.empty() && std::ranges::find(words, word) != words.end();
}

std::string without_white_space(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        if (auto n = white_space_length(text)) {
            text.remove_prefix(n);
        } else {
            out += text.front();
            text.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace

// The header is walked from the left and the order of `names` plays no part: "bedrag,prijs" gives
// 0 for the price although "prijs" stands earlier in its list.
std::optional<std::size_t> find_csv_column(const csv::Record& header, std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (std::ranges::find(names, word_of(header[i])) != names.end()) return i;
    return std::nullopt;
}

std::optional<ImportColumns> find_import_columns(const csv::Record& header) {
    const auto description = find_csv_column(header, description_names);
    const auto unit_price = find_csv_column(header, price_names);
    if (!description || !unit_price) return std::nullopt;
    return ImportColumns{
        .description = *description,
        .unit_price = *unit_price,
        .unit = find_csv_column(header, unit_names),
        .vat = find_csv_column(header, vat_names),
        .kind = find_csv_column(header, kind_names),
        .price_includes_vat = find_csv_column(header, includes_vat_names),
    };
}

// The view points into `record` and must not outlive it.
std::string_view import_cell(const csv::Record& record, std::optional<std::size_t> column) {
    if (!column || *column >= record.size()) return {};
    return trim_white_space(record[*column]);
}

records::CatalogItem item_from_record(const csv::Record& record, const ImportColumns& columns, std::string company_id) {
    const auto unit = import_cell(record, columns.unit);
    return records::CatalogItem{
        .company_id = std::move(company_id),
        .id = {},
        .kind = is_service_kind(import_cell(record, columns.kind)) ? records::ItemKind::service
                                                                   : records::ItemKind::product,
        .description = std::string(import_cell(record, columns.description)),
        .unit = unit.empty() ? std::nullopt : std::optional<std::string>(unit),
        .unit_price = normalize_decimal(import_cell(record, columns.unit_price)),
        .vat = parse_vat_code(import_cell(record, columns.vat)),
        .price_includes_vat = parse_yes(import_cell(record, columns.price_includes_vat)),
    };
}

// `item_from_record` fills an absent column with a default (product, standard VAT, no unit, price
// without VAT); without this step an update would write those over the stored values.
records::CatalogItem keep_absent_fields(records::CatalogItem from_row, const records::CatalogItem& stored,
                                        const ImportColumns& columns) {
    from_row.company_id = stored.company_id;
    from_row.id = stored.id;
    if (!columns.unit) from_row.unit = stored.unit;
    if (!columns.vat) from_row.vat = stored.vat;
    if (!columns.kind) from_row.kind = stored.kind;
    if (!columns.price_includes_vat) from_row.price_includes_vat = stored.price_includes_vat;
    return from_row;
}

std::string match_key(std::string_view description) { return unicode_lower(trim_white_space(description)); }

// When both separators occur, the one that stands last is the decimal mark and the other is
// grouping. A comma without any point counts as the decimal mark, so "1,234" becomes "1.234".
std::string normalize_decimal(std::string_view text) {
    std::string out = without_white_space(text);
    const auto last_point = out.rfind('.');
    const auto last_comma = out.rfind(',');
    if (last_comma == std::string::npos) return out;
    if (last_point != std::string::npos && last_comma < last_point) {
        std::erase(out, ',');
        return out;
    }
    // In "1.234,56" the points go first, giving "1234,56"; were the comma replaced before that,
    // the erase would take the new decimal point too.
    if (last_point != std::string::npos) std::erase(out, '.');
    std::ranges::replace(out, ',', '.');
    return out;
}

VatTreatment parse_vat_code(std::string_view text) {
    const auto word = word_of(text);
    for (const auto& entry : vat_words)
        if (is_one_of(word, entry.words)) return entry.treatment;
    return VatTreatment::standard;
}

bool is_service_kind(std::string_view text) { return is_one_of(word_of(text), service_words); }

bool parse_yes(std::string_view text) { return is_one_of(word_of(text), yes_words); }

}  // namespace quorvane::catalog
