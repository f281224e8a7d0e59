/*
 * Two independent checks back the header's promises: one walks the parsed tree for name prefixes,
 * the other scans the raw text for references. The walk is a loop rather than recursion, so deep
 * nesting grows the vectors of PrefixScope and not the call stack. An element is opened before its
 * names are resolved, which lets its own declarations count for itself, and closed once its
 * subtree is done. The scan runs forward once, jumping over the constructs in which an ampersand
 * is plain text.
 */
#include "bank/xml_wellformed_rules.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvane::bank {
namespace {

constexpr std::string_view xmlns_prefix = "xmlns:";

// The prefixes in scope while the tree is walked: a count per prefix, and the
// declarations of each open element to take back when it closes.
class PrefixScope {
public:
    void open(const pugi::xml_node& element) {
        // The mark is the number of declarations before this element's own. It is pushed even when
        // the element declares nothing, so that close can pop one mark per element.
        marks_.push_back(declared_.size());
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            const std::string_view name = attribute.name();
            if (!name.starts_with(xmlns_prefix)) continue;
            const std::string_view prefix = name.substr(xmlns_prefix.size());
            declared_.push_back(prefix);
            // A count rather than a flag, because an inner element may declare the same prefix
            // again: with p on both a and its child b the count goes 1, 2 and back to 1, so p
            // still resolves after b closes. The keys are views of the document's own names, so
            // the tree must stay unchanged during the walk.
            ++count_[prefix];
        }
    }
    // Needs an earlier open that is not yet closed; with no mark left, back() would be undefined.
    void close() {
        for (std::size_t i = marks_.back(); i < declared_.size(); ++i) --count_[declared_[i]];
        declared_.resize(marks_.back());
        marks_.pop_back();
    }
    bool in_scope(std::string_view prefix) const {
        if (prefix == "xml") return true;
        const auto found = count_.find(prefix);
        // A closed prefix stays in the map with count 0, so finding it is not enough.
        return found != count_.end() && found->second > 0;
    }

private:
    std::vector<std::string_view> declared_;
    std::vector<std::size_t> marks_;
    std::unordered_map<std::string_view, std::size_t> count_;
};

// A name without a colon, or prefix:local with a declared prefix other than
// "xmlns" and no further colon.
bool name_resolves(std::string_view name, const PrefixScope& scope) {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string_view prefix = name.substr(0, colon);
    const std::string_view local = name.substr(colon + 1);
    // Refuses ":a", "a:" and "a:b:c".
    if (prefix.empty() || local.empty() || local.find(':') != std::string_view::npos) return false;
    return prefix != "xmlns" && scope.in_scope(prefix);
}

bool attribute_resolves(const pugi::xml_attribute& attribute, const PrefixScope& scope) {
    const std::string_view name = attribute.name();
    if (name == "xmlns") return true;
    if (name.starts_with(xmlns_prefix)) {
        const std::string_view prefix = name.substr(xmlns_prefix.size());
        // PrefixScope::open counts a declaration without checking it. A bad one is refused here,
        // on the element that carries it, before the walk reaches any child.
        return !prefix.empty() && prefix.find(':') == std::string_view::npos && *attribute.value() != '\0';
    }
    return name_resolves(name, scope);
}

bool element_resolves(const pugi::xml_node& element, const PrefixScope& scope) {
    if (!name_resolves(element.name(), scope)) return false;
    for (const pugi::xml_attribute& attribute : element.attributes())
        if (!attribute_resolves(attribute, scope)) return false;
    return true;
}

// May return `node` itself; text, comments and other non-elements are passed over, and a null node
// means no element is left.
pugi::xml_node first_element(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element) node = node.next_sibling();
    return node;
}

// The gaps leave out NUL and most control characters, the surrogates D800 to DFFF, and FFFE and
// FFFF.
bool is_xml_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The reference that starts with "&" at the front of `text` ("&amp;", "&#38;"),
// including its ";"; false when it is none that needs no DTD.
bool reference_known(std::string_view text) {
    // The search starts at 1 to step over the "&". For "&#38;" it stops at index 5, giving the
    // name "#38", the digits "38" and the character 38.
    const auto end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#", 1);
    if (end == std::string_view::npos || text[end] != ';') return false;
    const std::string_view name = text.substr(1, end - 1);
    for (std::string_view predefined : {"amp", "lt", "gt", "quot", "apos"})
        if (name == predefined) return true;
    if (!name.starts_with('#')) return false;
    const bool hex = name.starts_with("#x");
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t code = 0;
    const auto [rest, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    // A number too large for 32 bits fails in from_chars, and the test on `rest` refuses trailing
    // letters as in "&#3a;". The hex marker must be a small x: "&#X26;" is read as decimal and
    // fails.
    return failed == std::errc{} && rest == digits.data() + digits.size() && is_xml_char(code);
}

// Where the construct at `at` ends when it is one whose "&" is plain text
// (comment, CDATA section, processing instruction); npos when it is none.
std::size_t skipped_until(std::string_view text, std::size_t at) {
    struct Span {
        std::string_view open;
        std::string_view close;
    };
    for (const Span span : {Span{"<!--", "-->"}, Span{"<![CDATA[", "]]>"}, Span{"<?", "?>"}}) {
        if (text.substr(at, span.open.size()) != span.open) continue;
        // Searching behind the opener keeps "<!-->" from closing itself with its own dashes.
        // Without a closer the construct runs to the end of the text.
        const auto close = text.find(span.close, at + span.open.size());
        return close == std::string_view::npos ? text.size() : close + span.close.size();
    }
    return std::string_view::npos;
}

}  // namespace

bool namespaces_declared(const pugi::xml_node& root) {
    PrefixScope scope;
    pugi::xml_node node = root;
    while (node) {
        scope.open(node);
        if (!element_resolves(node, scope)) return false;
        if (const pugi::xml_node inner = first_element(node.first_child())) {
            node = inner;
            continue;
        }
        // Climbs until an element with a following sibling is found. For r holding a (with child
        // b) and c, it closes b and a, then goes on to open c.
        while (true) {
            scope.close();
            // Tested before the siblings are looked at, so the walk stays inside the subtree of
            // `root`.
            if (node == root) return true;
            if (const pugi::xml_node next = first_element(node.next_sibling())) {
                node = next;
                break;
            }
            node = node.parent();
        }
    }
    return true;
}

bool references_well_formed(std::string_view text) {
    std::size_t at = 0;
    while ((at = text.find_first_of("<&", at)) != std::string_view::npos) {
        if (text[at] == '&') {
            if (!reference_known(text.substr(at))) return false;
            ++at;
            continue;
        }
        const auto skipped = skipped_until(text, at);
        // For an ordinary tag only the "<" is stepped over, so references in its attribute values
        // are checked too.
        at = skipped == std::string_view::npos ? at + 1 : skipped;
    }
    return true;
}

}  // namespace quorvane::bank
