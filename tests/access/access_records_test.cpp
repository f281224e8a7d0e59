/*
 * Feeds JSON texts to read_json_text for the access request bodies and compares the resulting
 * struct, or the refusal's status and exact message. Each test pairs a table of accepted texts
 * with a table of refused ones and hands both to the shared helpers. A body may come as an object,
 * matched by member name, or as an array, matched by position, so the order of a struct's members
 * is part of the accepted input. Columns in the messages count from 1, so rewording a sample text
 * also moves the expected column.
 */
#include "access/access_records.hpp"
#include "records/json_reader.hpp"

#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/refusal_table.hpp"

namespace quorvane::records {
namespace {

TEST(LoginBodyReading, ObjectAndArrayForms) {
    // The second text shows that an unknown member is skipped together with its nested value, that
    // member order is free, and that an empty password and blanks around the name pass through
    // unchanged.
    const Reads<LoginBody> accepted[] = {
        {R"({"username":"u","password":"p"})", {"u", "p"}},
        {R"({"remember":{"days":[30]},"password":"","username":" U "})", {" U ", ""}},
        {R"(["u","p"])", {"u", "p"}},
    };
    expect_accepted(read_json_text<LoginBody>, accepted);

    // A wrong value is reported at its last character: in {"username":null} the null fills columns
    // 13 to 16, hence 16. A duplicate is reported at the end of the repeated name, column 26,
    // before its value is read. A surplus array element is the one case with status 400: two
    // elements complete the struct, so the third, starting at column 10, counts as trailing
    // characters.
    const Refusal refused[] = {
        {"{}", 422, "missing field `username` at line 1 column 2"},
        {R"({"username":"a"})", 422, "missing field `password` at line 1 column 16"},
        {R"({"username":"a","username":"a","password":"p"})", 422, "duplicate field `username` at line 1 column 26"},
        {R"({"username":5})", 422, "username: invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"({"username":null})", 422, "username: invalid type: null, expected a string at line 1 column 16"},
        {"[]", 422, "invalid length 0, expected struct LoginBody with 2 elements at line 1 column 2"},
        {R"(["a"])", 422, "invalid length 1, expected struct LoginBody with 2 elements at line 1 column 5"},
        {R"(["a","b","c"])", 400, "trailing characters at line 1 column 10"},
        {"true", 422, "invalid type: boolean `true`, expected struct LoginBody at line 1 column 4"},
    };
    expect_refusals(read_json_text<LoginBody>, refused);
}

TEST(UserCreateBodyReading, IsAdminDefaultsToFalse) {
    // The array form may stop after the password, because the email and is_admin behind it have
    // defaults. A null email reads the same as an absent one.
    const Reads<users::CreateBody> accepted[] = {
        {R"({"username":"u","password":"p"})", {"u", "p", std::nullopt, false}},
        {R"({"username":"u","password":"p","email":null,"is_admin":true})", {"u", "p", std::nullopt, true}},
        {R"(["u","p"])", {"u", "p", std::nullopt, false}},
        {R"(["u","p","e@x",true])", {"u", "p", "e@x", true}},
    };
    expect_accepted(read_json_text<users::CreateBody>, accepted);

    // Unlike the email, is_admin has a default but does not take null: leaving it out gives false,
    // writing null is refused.
    const Refusal refused[] = {
        {R"({"username":"u","password":"p","is_admin":null})", 422,
         "is_admin: invalid type: null, expected a boolean at line 1 column 46"},
        {R"(["u"])", 422, "invalid length 1, expected struct CreateBody with 4 elements at line 1 column 5"},
    };
    expect_refusals(read_json_text<users::CreateBody>, refused);
}

TEST(UserUpdateBodyReading, NullAndAbsentBothLeaveAMemberUnchanged) {
    // An empty optional means "leave as it is", so {"active":false} must arrive as a set value
    // holding false and not as an empty one. In the array form [null,true] skips the email, sets
    // is_admin and leaves active out.
    const Reads<UpdateBody> accepted[] = {
        {"{}", {}},
        {"[]", {}},
        {R"({"email":null,"is_admin":null,"active":null})", {}},
        {R"({"active":false})", {std::nullopt, std::nullopt, false}},
        {"[null,true]", {std::nullopt, true, std::nullopt}},
    };
    expect_accepted(read_json_text<UpdateBody>, accepted);

    const Refusal refused[] = {
        {R"({"active":"true"})", 422, "active: invalid type: string \"true\", expected a boolean at line 1 column 16"},
        {R"({"is_admin":1})", 422, "is_admin: invalid type: integer `1`, expected a boolean at line 1 column 13"},
    };
    expect_refusals(read_json_text<UpdateBody>, refused);
}

TEST(PasswordBodyReading, ExactlyOneMember) {
    const Reads<PasswordBody> accepted[] = {{R"({"password":"n3w"})", {"n3w"}}, {R"(["n3w"])", {"n3w"}}};
    expect_accepted(read_json_text<PasswordBody>, accepted);

    const Refusal refused[] = {
        {"[]", 422, "invalid length 0, expected struct PasswordBody with 1 element at line 1 column 2"},
        {"{}", 422, "missing field `password` at line 1 column 2"},
    };
    expect_refusals(read_json_text<PasswordBody>, refused);
}

TEST(ApiKeyCreateBodyReading, ArrayFormNeedsBothElements) {
    // An object may leave out both members, but an array must have two elements, with null for an
    // unset one. This differs from UpdateBody above, where [] is accepted. The company comes first
    // and the name second.
    const Reads<apikeys::CreateBody> accepted[] = {
        {"{}", {}},
        {"[null,null]", {}},
        {R"({"name":"shop"})", {std::nullopt, "shop"}},
        {R"(["c","shop"])", {"c", "shop"}},
    };
    expect_accepted(read_json_text<apikeys::CreateBody>, accepted);

    const Refusal refused[] = {
        {"[]", 422, "invalid length 0, expected struct CreateBody with 2 elements at line 1 column 2"},
        {R"(["c"])", 422, "invalid length 1, expected struct CreateBody with 2 elements at line 1 column 5"},
    };
    expect_refusals(read_json_text<apikeys::CreateBody>, refused);
}

TEST(CompanyCreateBodyReading, NameRequiredBlankAllowed) {
    // The reader lets an empty name through, so a rule against blank names cannot rely on this
    // step.
    const Reads<companies::CreateBody> accepted[] = {{R"({"name":""})", {""}}, {R"(["Acme"])", {"Acme"}}};
    expect_accepted(read_json_text<companies::CreateBody>, accepted);

    const Refusal refused[] = {
        {R"({"name":5})", 422, "name: invalid type: integer `5`, expected a string at line 1 column 9"},
        {"[]", 422, "invalid length 0, expected struct CreateBody with 1 element at line 1 column 2"},
    };
    expect_refusals(read_json_text<companies::CreateBody>, refused);
}

}  // namespace
}  // namespace quorvane::records
