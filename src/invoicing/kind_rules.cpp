/*
 * Holds what depends on a document's kind: the words its number is built from, the setting that
 * can disable it, and the draft made when one kind is converted into another. The functions keep
 * no state and read no storage, so callers look up the setting and save the copy themselves.
 */
#include "invoicing/kind_rules.hpp"

namespace quorvane::invoicing {

using records::DocKind;

std::string_view counter_word(DocKind kind) {
    switch (kind) {
        case DocKind::invoice:
            // Leaves the switch for the return below it, which also serves a value outside the
            // enumerators.
            break;
        case DocKind::quote:
            return "quote";
        case DocKind::order:
            return "order";
        case DocKind::credit_note:
            return "credit";
    }
    return "invoice";
}

std::string_view number_prefix(DocKind kind) {
    switch (kind) {
        case DocKind::invoice:
            break;
        case DocKind::quote:
            return "OFF-";
        case DocKind::order:
            return "ORD-";
        case DocKind::credit_note:
            return "CN-";
    }
    return "";
}

// The pointer refers to a catalogue entry the caller does not own; null means there is no switch,
// so test it before use.
const records::setting_keys::Switch* kind_switch(DocKind kind) {
    if (kind == DocKind::quote) return &records::setting_keys::enable_quotes;
    if (kind == DocKind::order) return &records::setting_keys::enable_orders;
    return nullptr;
}

DocKind convert_target(const std::optional<std::string>& to) {
    if (!to) return DocKind::invoice;
    return records::enum_from_text<DocKind>(*to).value_or(DocKind::invoice);
}

records::Invoice converted_copy(const records::Invoice& source, DocKind target) {
    // Starting from a full copy carries over every field not reset below, including any field
    // added to the record later.
    records::Invoice copy = source;
    copy.id.clear();
    copy.kind = target;
    copy.number.reset();
    copy.source_id = source.id;
    copy.status = records::InvoiceStatus::draft;
    return copy;
}

}  // namespace quorvane::invoicing
