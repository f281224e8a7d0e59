#pragma once
// Names for the cases of a parameterized suite, so that a test's name says which case
// it runs and can be picked with `ctest -R` or `--gtest_filter`. Without one gtest
// numbers the cases (/0, /1, ...).
//
//   INSTANTIATE_TEST_SUITE_P(DatabaseUrl, RefusedUrl, ::testing::Values(Refused{"sqlite:"}, ...),
//                            quorvane::testing::named_by(&Refused::url));
//
// A text that is already a valid name ([A-Za-z0-9_], not empty) is the case's name
// ("blank_reference"). Any other text (a URL, an input) is made one: its place in the
// table, then the text with each run of other characters (and of "_") as one "_"
// ("1_sqlite_x_db_mode_ro", "0_empty"). The place keeps such names unique even where
// texts differ only in punctuation.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::testing {

inline bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline std::string case_name(std::size_t index, std::string_view text) {
    if (!text.empty() && std::ranges::all_of(text, is_name_character)) return std::string(text);
    std::string name = std::to_string(index);
    bool gap = true;  // a "_" is due before the next letter or digit
    for (char c : text) {
        if (c == '_' || !is_name_character(c)) {
            gap = true;
            continue;
        }
        if (gap) name += '_';
        name += c;
        gap = false;
    }
    // The place alone would read as gtest's own numbering.
    if (name.size() == std::to_string(index).size()) name += text.empty() ? "_empty" : "_no_letters";
    return name;
}

// The name generator (INSTANTIATE_TEST_SUITE_P's fourth argument) that names each
// case after its text member `text`.
template <class Case, class Text>
auto named_by(Text Case::*text) {
    return [text](const auto& info) { return case_name(info.index, info.param.*text); };
}

}  // namespace quorvane::testing
