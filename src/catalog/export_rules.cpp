#include "catalog/export_rules.hpp"

#include <string_view>
#include <utility>

#include "records/enumeration.hpp"

namespace quorvane::catalog {
namespace {

// Items written before the room for the rest is guessed from their length.
constexpr std::size_t sampled_lines = 32;

}  // namespace

CatalogCsv::CatalogCsv(std::size_t expected) : expected_(expected) {
    writer_.write_record({"kind", "description", "unit", "unit_price", "vat", "price_includes_vat"});
}

void CatalogCsv::add(const records::CatalogItem& item) {
    writer_.write_record({records::enum_text(item.kind), item.description,
                          item.unit ? std::string_view(*item.unit) : std::string_view{}, item.unit_price,
                          records::enum_text(item.vat), item.price_includes_vat ? "true" : "false"});
    if (++added_ == sampled_lines && expected_ > added_) {
        // Their average length and an eighth more for the lines still to come.
        const std::size_t average = writer_.size() / added_;
        writer_.reserve(writer_.size() + (expected_ - added_) * (average + average / 8));
    }
}

std::string CatalogCsv::finish() && {
    std::string text = std::move(writer_).finish();
    // The file waits in the reply until it is sent: without much room left over.
    if (text.capacity() - text.size() > text.size() / 4) text.shrink_to_fit();
    return text;
}

}  // namespace quorvane::catalog
