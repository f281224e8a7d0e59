#pragma once
// Reading catalogue CSV files: which columns hold which field, how cells become
// item fields, and how rows are matched with stored items.
//
//   auto columns = find_import_columns(header);            // none: no description or price
//   auto item = item_from_record(record, *columns, company);
//   if (stored) item = keep_absent_fields(item, *stored, *columns);
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/csv.hpp"
#include "records/error_catalogue.hpp"
#include "records/relation_records.hpp"

namespace quorvane::catalog {

inline constexpr std::string_view import_empty = records::error_keys::catalog_import_empty;
inline constexpr std::string_view import_failed = records::error_keys::catalog_import_failed;
inline constexpr std::string_view import_no_columns = records::error_keys::catalog_import_no_columns;

// The position of the first column whose header, without white space at both
// ends and in lower case, equals one of `names`.
std::optional<std::size_t> find_csv_column(const csv::Record& header, std::span<const std::string_view> names);

// The column of each item field; description and unit_price are always found.
struct ImportColumns {
    std::size_t description = 0;
    std::size_t unit_price = 0;
    std::optional<std::size_t> unit;
    std::optional<std::size_t> vat;
    std::optional<std::size_t> kind;
    std::optional<std::size_t> price_includes_vat;
};

// The columns of a header row (Dutch and English names); none when it has no
// description or no price column. One column may serve several fields
// ("tarief" names both the price and the VAT).
std::optional<ImportColumns> find_import_columns(const csv::Record& header);

// The cell of a column, without white space at both ends; a missing column or
// a row too short for it gives the empty text.
std::string_view import_cell(const csv::Record& record, std::optional<std::size_t> column);

// The item a data row describes, for `company_id` and without an id.
records::CatalogItem item_from_record(const csv::Record& record, const ImportColumns& columns, std::string company_id);

// `from_row` with each field whose column the file lacks taken from `stored`
// (unit, VAT, kind, price-includes-VAT); present columns, empty cells included,
// keep the row's value. Id and company come from `stored`.
records::CatalogItem keep_absent_fields(records::CatalogItem from_row, const records::CatalogItem& stored,
                                        const ImportColumns& columns);

// The key under which rows and stored items are matched: the description
// without white space at both ends, in Unicode lower case.
std::string match_key(std::string_view description);

// A price cell with its decimal separator made a point: blanks removed, then
// "1.234,56" and "12,50" become "1234.56" and "12.50", "1,234.56" becomes
// "1234.56"; a text without a comma stays as it is.
std::string normalize_decimal(std::string_view text);

// Dutch and English words of a cell (trimmed, lower case).
records::VatTreatment parse_vat_code(std::string_view text);
bool is_service_kind(std::string_view text);
bool parse_yes(std::string_view text);

}  // namespace quorvane::catalog
