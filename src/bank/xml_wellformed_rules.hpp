#pragma once
// What pugixml lets through of an XML text that is not well-formed XML with
// namespaces: a prefix no element declares, and a reference (&name;) to an
// entity that is not one of the five predefined ones.
//
//   if (!namespaces_declared(document.document_element()) || !references_well_formed(text)) refuse();
#include <string_view>

#include <pugixml.hpp>

namespace quorvane::bank {

// Whether every prefixed element and attribute name of `root`'s subtree has its
// prefix declared (xmlns:prefix) on itself or an element around it ("xml" needs
// none), and every name holds at most one colon with text on both sides. A
// prefix declaration with an empty value is refused as well.
bool namespaces_declared(const pugi::xml_node& root);

// Whether every "&" outside comments, CDATA sections and processing
// instructions starts &amp; &lt; &gt; &quot; &apos; or a character reference
// (&#N; or &#xH;) to a character XML allows.
bool references_well_formed(std::string_view text);

}  // namespace quorvane::bank
