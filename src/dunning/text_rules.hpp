#pragma once
// The texts of a dunning letter: the built-in subject and body per language,
// the choice between a company's stored cell and the built-in text, and the
// one-pass filling in of "{name}" placeholders.
//
//   auto [subject, body] = dunning_text_for(stored_cell, DocLang::en, "Aanmaning");
//   render_dunning_text("Beste {klant},", {{"klant", "ACME"}});   // "Beste ACME,"
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "records/dunning_records.hpp"
#include "records/enumerations.hpp"

namespace quorvane::dunning {

struct LetterText {
    std::string subject;
    std::string body;
};

// Placeholder name -> the text that replaces it.
using LetterVars = std::unordered_map<std::string, std::string>;

// The built-in subject (with the level's name in it) and body of `lang`.
LetterText default_dunning_texts(records::DocLang lang, std::string_view level_name);

// The stored cell's subject and body where they are not blank (used exactly as
// stored), the built-in text of `lang` for each field that is blank or when
// there is no cell.
LetterText dunning_text_for(const std::optional<records::DunningText>& stored, records::DocLang lang,
                            std::string_view level_name);

// `text` with every "{name}" whose name `vars` holds replaced by its value, in one
// pass from left to right: values are not searched again, unknown names and a
// "{" without a closing "}" stay as written.
std::string render_dunning_text(std::string_view text, const LetterVars& vars);

}  // namespace quorvane::dunning
