// The provider addresses and authentication: paths, paging, cursor encoding and
// where credentials may go.
#include "connectors/request_rules.hpp"

#include <gtest/gtest.h>

namespace quorvane::connectors {
namespace {

// Checks the pure helpers that build provider URLs, authorization headers and cursor parameters.
// Each case compares a whole string, so a changed parameter order or escape fails here without a
// server running. The cursor cases carry the main rule: a stored cursor is appended to a query and
// must remain a single value there.
TEST(ProviderUrls, StripEveryTrailingSlashAndEncodeTheCursorAsOneValue) {
    EXPECT_EQ(woocommerce_orders_url("http://shop//", std::nullopt),
              "http://shop/wp-json/wc/v3/orders?per_page=25&orderby=modified&order=asc&status=processing,completed");
    EXPECT_EQ(woocommerce_orders_url("http://shop", std::string("2024-05-01T10:00:00")),
              "http://shop/wp-json/wc/v3/orders?per_page=25&orderby=modified&order=asc&status=processing,completed"
              "&modified_after=2024-05-01T10%3A00%3A00");
    // The plus of the offset has to become %2B: a bare + in a query is commonly read as a space,
    // which would spoil the timestamp.
    EXPECT_EQ(shopify_orders_url("https://s.myshopify.com/", std::string("2024-01-31T23:35:00+01:00"), 50),
              "https://s.myshopify.com/admin/api/2024-01/orders.json?status=any&order=updated_at+asc&limit=50"
              "&updated_at_min=2024-01-31T23%3A35%3A00%2B01%3A00");
    // This base ends in a blank, so its slash is not trailing and stays. An empty cursor adds no
    // since parameter.
    EXPECT_EQ(lightspeed_sales_url("http://pos/ ", std::string("")),
              "http://pos/ /api/v1/sales?status=completed&order=completed_at+asc");
    // Unescaped, the & would start a second status parameter and the # would cut the query off.
    EXPECT_EQ(lightspeed_sales_url("http://pos", std::string("x&status=any#")),
              "http://pos/api/v1/sales?status=completed&order=completed_at+asc&since=x%26status%3Dany%23");
}

TEST(ProviderUrls, ApiBaseFallsBackToThePublicOne) {
    // A base of blanks alone counts as absent.
    EXPECT_EQ(api_base_or("  ", mollie_public_api), "https://api.mollie.com");
    EXPECT_EQ(api_base_or("http://127.0.0.1:9//", stripe_public_api), "http://127.0.0.1:9");
}

TEST(Authorization, BasicAndBearerFormsEvenWhenEmpty) {
    EXPECT_EQ(basic_authorization("ck_1", "cs_2"), "Basic Y2tfMTpjc18y");
    // The colon stays even without a secret: this is the Base64 of "k:".
    EXPECT_EQ(basic_authorization("k", ""), "Basic azo=");
    EXPECT_EQ(bearer_authorization(""), "Bearer ");
}

TEST(CursorsAndQueries, ControlCharactersAreRefusedAndQueryValuesDecoded) {
    EXPECT_TRUE(usable_cursor("2024-05-01T10:00:00+02:00"));
    EXPECT_FALSE(usable_cursor(""));
    EXPECT_FALSE(usable_cursor("2024\r\nX: y"));
    EXPECT_EQ(query_parameter("https://api.mollie.com/v2/payments?from=tr_100&limit=100", "from"), "tr_100");
    EXPECT_EQ(query_parameter("/v2/payments?limit=100", "from"), std::nullopt);
}

}  // namespace
}  // namespace quorvane::connectors
