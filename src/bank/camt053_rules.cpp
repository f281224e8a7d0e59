#include "bank/camt053_rules.hpp"

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bank/mt940_rules.hpp"
#include "bank/xml_wellformed_rules.hpp"
#include "common/white_space.hpp"

namespace quorvane::bank {
namespace {


std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool named(const pugi::xml_node& node, std::string_view name) {
    return node.type() == pugi::node_element && local_name(node) == name;
}

// The first child element with that local name.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling())
        if (named(node, name)) return node;
    return {};
}

// Visits the elements of `root`'s subtree, `root` included, in document order
// until `visit` answers true. Iterative, so a deeply nested upload cannot
// exhaust the stack.
template <typename Visit>
void walk(const pugi::xml_node& root, Visit&& visit) {
    pugi::xml_node node = root;
    while (node) {
        if (node.type() == pugi::node_element && visit(node)) return;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != root && !node.next_sibling()) node = node.parent();
        if (node == root) return;
        node = node.next_sibling();
    }
}

// The first element with that local name among `root` and everything below it,
// in document order.
pugi::xml_node descendant(const pugi::xml_node& root, std::string_view name) {
    pugi::xml_node found;
    walk(root, [&](const pugi::xml_node& node) {
        if (local_name(node) != name) return false;
        found = node;
        return true;
    });
    return found;
}

std::vector<pugi::xml_node> all_named(const pugi::xml_node& root, std::string_view name) {
    std::vector<pugi::xml_node> found;
    walk(root, [&](const pugi::xml_node& node) {
        if (local_name(node) == name) found.push_back(node);
        return false;
    });
    return found;
}

// The trimmed text of the element's first child node when that is character
// data; none when there is no such text or it is blank.
std::optional<std::string> value(const pugi::xml_node& element) {
    if (!element) return std::nullopt;
    const pugi::xml_node first = element.first_child();
    if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata) return std::nullopt;
    const std::string_view text = trim_white_space(first.value());
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// An optional sign, digits and at most one point; scientific notation only
// when the text holds an "e".
std::optional<Decimal> read_camt_amount(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with("+") || digits.starts_with("-")) digits.remove_prefix(1);
    const bool plain = !digits.empty() && digits.find_first_not_of("0123456789.") == std::string_view::npos;
    if (plain || text.find_first_of("eE") != std::string_view::npos) {
        if (auto amount = Decimal::parse(text)) return *amount;
    }
    return std::nullopt;
}

// From the child Dt, or only when there is none from the child DtTm: the first
// ten characters read as a date.
std::optional<Date> date_of(const pugi::xml_node& element) {
    if (!element) return std::nullopt;
    pugi::xml_node source = child(element, "Dt");
    if (!source) source = child(element, "DtTm");
    const auto text = value(source);
    if (!text) return std::nullopt;
    return parse_date(std::string_view(*text).substr(0, 10));
}

std::optional<Date> booking_date(const pugi::xml_node& entry) {
    if (auto booked = date_of(child(entry, "BookgDt"))) return booked;
    return date_of(child(entry, "ValDt"));
}

std::string description_of(const pugi::xml_node& entry) {
    std::string description;
    for (const auto& text : all_named(entry, "Ustrd")) {
        const auto part = value(text);
        if (!part) continue;
        if (!description.empty()) description.push_back(' ');
        description.append(*part);
    }
    return description;
}

std::optional<std::string> structured_ref_of(const pugi::xml_node& entry) {
    auto ref = value(descendant(descendant(entry, "CdtrRefInf"), "Ref"));
    if (!ref) ref = value(descendant(entry, "EndToEndId"));
    if (ref && is_not_provided(*ref)) return std::nullopt;
    return ref;
}

std::optional<BankLine> read_entry(const pugi::xml_node& entry, SyntheticRefs& refs) {
    pugi::xml_node amount_element = child(entry, "Amt");
    if (!amount_element) amount_element = descendant(entry, "Amt");
    if (!amount_element) return std::nullopt;
    const pugi::xml_attribute currency_attribute = amount_element.attribute("Ccy");
    std::string currency = currency_attribute ? currency_attribute.value() : std::string(default_currency);
    const auto amount_text = value(amount_element);
    if (!amount_text) return std::nullopt;
    auto amount = read_camt_amount(*amount_text);
    if (!amount) return std::nullopt;
    const bool debit = value(child(entry, "CdtDbtInd")) == "DBIT";
    if (debit) amount = amount->negated();
    const auto booked_on = booking_date(entry);
    if (!booked_on) return std::nullopt;

    BankLine line{*booked_on,
                  *amount,
                  std::move(currency),
                  std::nullopt,
                  std::nullopt,
                  description_of(entry),
                  structured_ref_of(entry),
                  ""};
    line.counterparty_name = value(descendant(descendant(entry, debit ? "Cdtr" : "Dbtr"), "Nm"));
    line.counterparty_iban = value(descendant(descendant(entry, debit ? "CdtrAcct" : "DbtrAcct"), "IBAN"));
    auto bank_ref = value(child(entry, "NtryRef"));
    if (!bank_ref) bank_ref = value(descendant(entry, "AcctSvcrRef"));
    line.bank_ref = bank_ref ? std::move(*bank_ref) : refs.next(line.booked_on, line.amount, line.description);
    return line;
}

bool has_doctype(const pugi::xml_document& document) {
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_doctype) return true;
    return false;
}

}  // namespace

std::expected<ParsedStatement, std::string_view> parse_camt053(std::string_view text) {
    // The DOCTYPE is kept as a node (parse_doctype) only to be refused; pugixml
    // neither loads a DTD nor expands the entities one declares.
    constexpr unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata;
    pugi::xml_document document;
    const auto parsed = document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!parsed || has_doctype(document)) return std::unexpected(malformed_key);
    const pugi::xml_node root = document.document_element();
    // pugixml checks neither namespaces nor entity names; XML with namespaces does.
    if (!namespaces_declared(root) || !references_well_formed(text)) return std::unexpected(malformed_key);
    if (!root || (!descendant(root, "Stmt") && !descendant(root, "Ntry"))) return std::unexpected(malformed_key);

    ParsedStatement statement;
    statement.account_iban = value(descendant(descendant(root, "Acct"), "IBAN"));
    SyntheticRefs refs(statement.account_iban.value_or(""));
    const auto entries = all_named(root, "Ntry");
    statement.lines.reserve(entries.size());  // a line per entry at most, room for all at once
    for (const auto& entry : entries)
        if (auto line = read_entry(entry, refs)) statement.lines.push_back(std::move(*line));
    return statement;
}

std::expected<ParsedStatement, std::string_view> parse_bank_statement(std::string_view text) {
    if (trim_white_space(text).starts_with("<")) return parse_camt053(text);
    return parse_mt940(text);
}

}  // namespace quorvane::bank
