/*
 * Checks that a Content-Disposition value quotes the file name, puts a backslash before quotes and
 * backslashes, and is nullopt for a line feed or non-ASCII bytes.
 */
#include "http/file_reply.hpp"

#include <gtest/gtest.h>

namespace quorvane::http {
namespace {

TEST(ContentDisposition, QuotesAndRefusesControls) {
    EXPECT_EQ(content_disposition("inline", "factuur-2025-0001.pdf"), "inline; filename=\"factuur-2025-0001.pdf\"");
    EXPECT_EQ(content_disposition("attachment", "a\"b\\c"), "attachment; filename=\"a\\\"b\\\\c\"");
    EXPECT_EQ(content_disposition("inline", "a\nb"), std::nullopt);
    EXPECT_EQ(content_disposition("inline", "f\xc3\xa9"), std::nullopt);
}

}  // namespace
}  // namespace quorvane::http
