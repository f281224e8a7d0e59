/*
 * Turns the optional query texts of the document list into typed filters, where no value means
 * that the list is not narrowed. The two treat unknown text differently: an unknown kind narrows
 * the list to invoices, an unknown status drops the filter.
 */
#include "invoicing/filter_rules.hpp"

#include "common/white_space.hpp"
#include "records/enumeration.hpp"

namespace quorvane::invoicing {

using records::DocKind;
using records::InvoiceStatus;

std::optional<DocKind> parse_kind_filter(const std::optional<std::string>& kind) {
    if (!kind) return std::nullopt;
    const auto text = trim_white_space(*kind);
    if (text.empty()) return std::nullopt;
    return records::enum_from_text<DocKind>(text).value_or(DocKind::invoice);
}

std::optional<InvoiceStatus> parse_status_filter(const std::optional<std::string>& status) {
    if (!status) return std::nullopt;
    auto parsed = records::enum_from_text<InvoiceStatus>(trim_white_space(*status));
    if (!parsed) return std::nullopt;
    // These three do parse as statuses, so they have to be turned away after parsing. A status
    // added to the enum later becomes filterable through the default branch unless it is listed
    // here.
    switch (*parsed) {
        case InvoiceStatus::accepted:
        case InvoiceStatus::rejected:
        case InvoiceStatus::expired:
            return std::nullopt;
        default:
            return parsed;
    }
}

}  // namespace quorvane::invoicing
