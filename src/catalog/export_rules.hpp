#pragma once
// The catalogue as the CSV file the export answers, written one item at a time
// as the rows are read:
//
//   CatalogCsv file(item_count, budget);  // the header line
//   for (...) if (!file.add(item)) ...;   // false: no room for the file
//   auto text = std::move(file).finish();  // TextRefused: no room for its end
//
// Comma-separated, LF after every line (common/csv.hpp): kind, description,
// unit (empty without one), unit_price as stored, vat, price_includes_vat
// ("true" or "false").
#include <cstddef>
#include <string>
#include <utility>

#include "common/csv.hpp"
#include "records/relation_records.hpp"

namespace quorvane::catalog {

class CatalogCsv {
public:
    // `expected`: about how many items will be added. Once a few are written,
    // room is made for that many lines of their average length. `budget`: where
    // the file holds its memory (common/text_room.hpp), or none.
    explicit CatalogCsv(std::size_t expected = 0, TextBudget* budget = nullptr);
    // About how many items will be added, when that is known only later.
    void expect(std::size_t items) { text_.expect(items); }
    // False, and from then on, when the budget has no room for the file.
    bool add(const records::CatalogItem& item);
    std::expected<WholeText, TextRefused> finish() && { return std::move(text_).finish(); }

private:
    csv::FileText text_;
};

}  // namespace quorvane::catalog
