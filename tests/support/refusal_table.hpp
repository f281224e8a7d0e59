#pragma once
// Tables of bodies a record reader must accept, with the record they give, and
// of bodies it must refuse, with the status and the text after the refusal's
// fixed prefix.
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quorvane::records {

inline constexpr std::string_view p422 = "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view p400 = "Failed to parse the request body as JSON: ";

struct Refusal {
    std::string_view body;
    int status;
    std::string_view text;  // after the refusal's prefix
};

template <typename Reader>
inline void expect_refusals(Reader read, std::span<const Refusal> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto record = read(c.body);
        ASSERT_FALSE(record.has_value());
        EXPECT_EQ(record.error().status(), c.status);
        EXPECT_EQ(record.error().text, std::string(c.status == 400 ? p400 : p422) + std::string(c.text));
    }
}

template <typename Record>
struct Reads {
    std::string_view body;
    Record expected;
};

template <typename Reader, typename Cases>
void expect_accepted(Reader read, const Cases& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto record = read(c.body);
        ASSERT_TRUE(record.has_value()) << record.error().text;
        EXPECT_EQ(*record, c.expected);
    }
}

}  // namespace quorvane::records
