// Unicode lower-casing, as the catalogue's match keys and the bank's matching
// texts use it.
#include "common/unicode_lower.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quorvane {
namespace {

TEST(UnicodeLower, FullMappingWithFinalSigma) {
    const std::array<std::pair<std::string_view, std::string_view>, 17> cases{{
        {"ABC xyz 123", "abc xyz 123"},
        {"\xC3\x80\xC3\x9E\xC3\x9F", "\xC3\xA0\xC3\xBE\xC3\x9F"},  // ÀÞß: ß has no lower form to change
        {"\xC4\x80\xC4\x81\xC5\xB8", "\xC4\x81\xC4\x81\xC3\xBF"},  // ĀāŸ: alternating pairs and a far one
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                   // İ becomes i + combining dot
        {"\xE2\x84\xAA", "k"},                                     // Kelvin sign
        {"\xE2\x84\xA6", "\xCF\x89"},                              // Ohm sign
        {"\xE1\xBA\x9E", "\xC3\x9F"},                              // capital sharp s
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret, four bytes
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final sigma
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // ΣΑ: not final
        {"\xCE\xA3", "\xCF\x83"},                                                  // a lone sigma is no word end
        {"\xCE\x91\xCE\xA3 \xCE\x92", "\xCE\xB1\xCF\x82 \xCE\xB2"},                // word end before a blank
        {"\xCE\x91\xCE\xA3'\xCE\x92", "\xCE\xB1\xCF\x83'\xCE\xB2"},                // apostrophe is case-ignorable
        {"ab\xFF\xC3(C", "ab\xFF\xC3(c"},                                          // broken bytes copied
        {"\xCE\x91\xCE\xA3\xE2\x82", "\xCE\xB1\xCF\x82\xE2\x82"},                  // broken bytes end a word
        {"\xCE\x91\xE2\x82\xCE\xA3", "\xCE\xB1\xE2\x82\xCF\x83"},                  // and are no letter before it
        {"\xF0\x9F\x98\xC3\x89", "\xF0\x9F\x98\xC3\xA9"},                          // broken off, then É
    }};
    for (const auto& [in, out] : cases) EXPECT_EQ(unicode_lower(in), out) << in;
}

}  // namespace
}  // namespace quorvane
