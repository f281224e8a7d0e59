/*
 * Compares the JSON text of connector fields and descriptors as whole strings, so member order,
 * spacing and left-out members all count. The tests build a record from positional braces and pass
 * it through to_json and then to_json_text; no server or database takes part.
 */
#include "connectors/connector_records.hpp"

#include <gtest/gtest.h>

#include "records/json_writer.hpp"

namespace quorvane::records {
namespace {

TEST(ConnectorFieldWriting, AbsentPlaceholderAndHelpKeyAreLeftOut) {
    // The last two values are the placeholder and the help key, in that order. Empty braces there
    // mean absent, and the member must then be missing from the text rather than written as null.
    const ConnectorField api_key{"api_key", "conn.field.api_key", FieldKind::password, true, {}, {}};
    EXPECT_EQ(to_json_text(to_json(api_key)),
              R"({"kind":"password","label_key":"conn.field.api_key","name":"api_key","secret":true})");

    const ConnectorField api_base{"api_base", "conn.field.api_base", FieldKind::url, false, {}, "conn.help.api_base"};
    EXPECT_EQ(to_json_text(to_json(api_base)),
              R"({"help_key":"conn.help.api_base","kind":"url","label_key":"conn.field.api_base","name":"api_base",)"
              R"("secret":false})");

    // With both optional values set, help_key comes first and placeholder falls between name and
    // secret, because members are sorted by name. The boolean kind is written as "bool".
    const ConnectorField mark_paid{"mark_paid", "conn.field.mark_paid", FieldKind::boolean, false, "yes", "h"};
    EXPECT_EQ(to_json_text(to_json(mark_paid)),
              R"({"help_key":"h","kind":"bool","label_key":"conn.field.mark_paid","name":"mark_paid",)"
              R"("placeholder":"yes","secret":false})");
}

TEST(ConnectorWriting, MembersSortedFieldsInFormOrder) {
    const ConnectorDescriptor woocommerce{
        "woocommerce",
        "conn.woocommerce",
        "conn.woocommerce_desc",
        Category::webshop,
        Status::available,
        "https://docs.example/rest",
        {{"consumer_key", "conn.field.consumer_key", FieldKind::text, false, {}, {}},
         {"consumer_secret", "conn.field.consumer_secret", FieldKind::password, true, {}, {}}},
        {{"base_url", "conn.field.base_url", FieldKind::url, false, "https://shop.example", {}}}};
    // The braces above give the credential fields before the config fields, yet config_fields is
    // written first: sorting applies to member names, while the entries of a list keep the order
    // they were given.
    EXPECT_EQ(to_json_text(to_json(woocommerce)),
              R"({"category":"webshop","config_fields":[{"kind":"url","label_key":"conn.field.base_url",)"
              R"("name":"base_url","placeholder":"https://shop.example","secret":false}],)"
              R"("credential_fields":[{"kind":"text","label_key":"conn.field.consumer_key","name":"consumer_key",)"
              R"("secret":false},{"kind":"password","label_key":"conn.field.consumer_secret",)"
              R"("name":"consumer_secret","secret":true}],"description_key":"conn.woocommerce_desc",)"
              R"("docs_url":"https://docs.example/rest","kind":"woocommerce","label_key":"conn.woocommerce",)"
              R"("status":"available"})");
}

TEST(ConnectorWriting, NoDocsUrlMemberWhenAbsentAndEmptyListsAsArrays) {
    // The three trailing braces are the docs URL and the two field lists. An absent URL loses its
    // member, but an empty list stays as [], so a reader of the JSON can loop over it without
    // checking that it exists.
    const ConnectorDescriptor bare{"ledger", "conn.ledger", "conn.ledger_desc", Category::accounting,
                                   Status::coming_soon, {}, {}, {}};
    EXPECT_EQ(to_json_text(to_json(bare)),
              R"({"category":"accounting","config_fields":[],"credential_fields":[],)"
              R"("description_key":"conn.ledger_desc","kind":"ledger","label_key":"conn.ledger",)"
              R"("status":"coming_soon"})");
}

}  // namespace
}  // namespace quorvane::records
