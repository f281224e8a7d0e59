#pragma once
// The CAMT.053 statement reader (ISO 20022 XML), and the choice between it and
// the MT940 reader. Elements are found by their local name only, so any
// namespace and version, prefixed or not, reads the same way. A document type
// declaration is refused before anything in it is looked at; no DTD is loaded
// and no entity of one is expanded.
//
//   auto statement = parse_bank_statement(upload);   // ParsedStatement, or malformed_key
#include <expected>
#include <string_view>

#include "bank/statement_rules.hpp"

namespace quorvane::bank {

// Malformed when the text is no well-formed XML document with namespaces (an
// undeclared prefix, an entity other than the predefined five), holds a
// DOCTYPE, or has no element named Stmt or Ntry; an entry without a readable amount or
// date is left out.
std::expected<ParsedStatement, std::string_view> parse_camt053(std::string_view text);

// CAMT.053 when the first character after the leading white space is "<",
// otherwise MT940; the reader gets the text as uploaded.
std::expected<ParsedStatement, std::string_view> parse_bank_statement(std::string_view text);

}  // namespace quorvane::bank
