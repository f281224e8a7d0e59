// The request-body reader: refusal statuses and texts, positions, paths,
// presence rules, array forms and the nesting allowance.
#include "records/json_reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/enumerations.hpp"

namespace quorvane::records {

// Small records shaped like the API's, declared the way every record is declared
// (named apart from the real ones, which other files of this binary see).
struct SampleLogin {
    std::string username;
    std::string password;
};
template <>
struct Record<SampleLogin> {
    // Refusals print this name and not the C++ one, hence "expected struct LoginBody" in the tests
    // below.
    static constexpr std::string_view name = "LoginBody";
    // The order of this tuple matters twice: it is the element order of the array form, and it
    // decides which of several absent members is named, so {} complains about username first.
    static constexpr auto members = std::tuple{
        required("username", &SampleLogin::username),
        required("password", &SampleLogin::password),
    };
};

struct Line {
    std::int64_t line_nr = 0;
    LineType line_type = LineType::item;
    std::string description;
    std::optional<std::string> unit;
    std::string quantity;
    VatTreatment vat = VatTreatment::standard;
};
template <>
struct Record<Line> {
    static constexpr std::string_view name = "Line";
    // The array positions run from 0 to 5. Type at 1 and unit at 3 may be absent, but vat is
    // required and comes last, so no array shorter than six elements is complete.
    static constexpr auto members = std::tuple{
        required("line_nr", &Line::line_nr),       defaulted("line_type", &Line::line_type, LineType::item),
        required("description", &Line::description), optional("unit", &Line::unit),
        required("quantity", &Line::quantity),     required("vat", &Line::vat),
    };
};

struct Doc {
    std::string company_id;
    DocKind kind = DocKind::invoice;
    std::optional<std::string> number;
    std::string relation_id;
    Date issue_date;
    std::optional<Date> due_date;
    std::string currency;
    bool prices_include_vat = false;
    std::vector<Line> lines;
};
template <>
struct Record<Doc> {
    static constexpr std::string_view name = "Doc";
    // A default can be a plain value or, as for currency, a callable whose result is used. The
    // required members sit at positions 3, 4 and 8, which are the numbers the array length
    // refusals report.
    static constexpr auto members = std::tuple{
        defaulted("company_id", &Doc::company_id, ""),
        defaulted("kind", &Doc::kind, DocKind::invoice),
        optional("number", &Doc::number),
        required("relation_id", &Doc::relation_id),
        required("issue_date", &Doc::issue_date),
        optional("due_date", &Doc::due_date),
        defaulted("currency", &Doc::currency, [] { return std::string("EUR"); }),
        defaulted("prices_include_vat", &Doc::prices_include_vat, false),
        required("lines", &Doc::lines),
    };
};

// A member whose JSON name is a C++ keyword.
struct TillClose {
    std::string register_;
    std::optional<std::string> business_day;
};
template <>
struct Record<TillClose> {
    static constexpr std::string_view name = "TillClose";
    static constexpr auto members = std::tuple{
        required("register", &TillClose::register_),
        optional("business_day", &TillClose::business_day),
    };
};

// Optional members that the array form must still hold, and any JSON values.
struct Connector {
    std::optional<std::string> company_id;
    std::optional<std::string> name;
    nlohmann::json config;
    bool active = true;
    std::int64_t interval = 0;
};
template <>
struct Record<Connector> {
    static constexpr std::string_view name = "Connector";
    // The two optionals may be left out of an object, yet an array that ends before them is
    // refused. The other three may be cut off the end of an array; config has no explicit default
    // and then stays a JSON null.
    static constexpr auto members = std::tuple{
        optional("company_id", &Connector::company_id, ArrayEnd::needs_element),
        optional("name", &Connector::name, ArrayEnd::needs_element),
        defaulted("config", &Connector::config),
        defaulted("active", &Connector::active, true),
        defaulted("interval", &Connector::interval, 0),
    };
};

struct Wrapper {
    std::vector<Connector> items;
};
template <>
struct Record<Wrapper> {
    static constexpr std::string_view name = "Wrapper";
    // Adds a list and a record around Connector, so that the nesting test can show that both count
    // towards the depth.
    static constexpr auto members = std::tuple{required("items", &Wrapper::items)};
};

struct SampleCompany {
    std::optional<std::string> company_id;
};
template <>
struct Record<SampleCompany> {
    static constexpr std::string_view name = "CompanyBody";
    // As the single member, it also brings out the singular "1 element" in the length refusal.
    static constexpr auto members = std::tuple{
        optional("company_id", &SampleCompany::company_id, ArrayEnd::needs_element),
    };
};

// All members have defaults, so a test body can name just the one it is about.
struct Rates {
    Decimal amount;
    std::uint8_t score = 0;
    std::vector<std::string> ids;
};
template <>
struct Record<Rates> {
    static constexpr std::string_view name = "Rates";
    static constexpr auto members = std::tuple{
        defaulted("amount", &Rates::amount),
        defaulted("score", &Rates::score),
        defaulted("ids", &Rates::ids),
    };
};

namespace {

// This prefix goes with text that is not acceptable JSON, the next one with JSON that does not fit
// the record. Enumerations blur the line: a null or a number in their place counts as the first
// kind.
constexpr std::string_view P400 = "Failed to parse the request body as JSON: ";
constexpr std::string_view P422 = "Failed to deserialize the JSON body into the target type: ";

struct RefusalCase {
    std::string body;
    int status;
    std::string text;  // after the prefix of the status
};

// Any status other than 422 gets the prefix for 400, so a table using this helper may hold only
// those two.
std::string prefixed(const RefusalCase& c) { return std::string(c.status == 422 ? P422 : P400) + c.text; }

template <typename T>
void expect_refused(const std::vector<RefusalCase>& cases) {
    // The fatal check in this loop leaves only this function: at the first body wrongly accepted,
    // the remaining rows of the call are skipped, while the calling test goes on with its next
    // statement.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = read_json_text<T>(c.body);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().status(), c.status);
        EXPECT_EQ(read.error().text, prefixed(c));
    }
}

TEST(BodyReader, LoginRefusals) {
    // Columns count from 1, and 0 means that nothing was read on the line. After a newline the
    // count starts again, so two blanks on the second line end at column 2. A bad scalar is
    // reported at its last character, a list or an object just before its opening bracket: [1] at
    // column 12, where the colon stands. A blank after the repeated key moves the duplicate report
    // from 26 to 27, because blanks up to the colon are passed first.
    expect_refused<SampleLogin>({
        {"", 400, "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", 400, "EOF while parsing a value at line 2 column 2"},
        {"{}", 422, "missing field `username` at line 1 column 2"},
        {R"({"username":"a"})", 422, "missing field `password` at line 1 column 16"},
        {R"({"username":"a","username":"a","password":"p"})", 422, "duplicate field `username` at line 1 column 26"},
        {R"({"username":"a","username" :"a"})", 422, "duplicate field `username` at line 1 column 27"},
        {R"({"username":5})", 422, "username: invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"({"username":null})", 422, "username: invalid type: null, expected a string at line 1 column 16"},
        {R"({"username":[1]})", 422, "username: invalid type: sequence, expected a string at line 1 column 12"},
        {R"({"username": {}})", 422, "username: invalid type: map, expected a string at line 1 column 13"},
        {R"({"username":12.5})", 422, "username: invalid type: floating point `12.5`, expected a string at line 1 column 16"},
        {R"({"username":true})", 422, "username: invalid type: boolean `true`, expected a string at line 1 column 16"},
        {R"(["a"])", 422, "invalid length 1, expected struct LoginBody with 2 elements at line 1 column 5"},
        {R"(["a","b","c"])", 400, "trailing characters at line 1 column 10"},
        {R"(["a","b",])", 400, "trailing comma at line 1 column 10"},
        {R"(["a","b")", 400, "EOF while parsing a list at line 1 column 8"},
        {"5", 422, "invalid type: integer `5`, expected struct LoginBody at line 1 column 1"},
        {R"("x\"\\y")", 422, R"(invalid type: string "x\"\\y", expected struct LoginBody at line 1 column 8)"},
        {"nul", 400, "EOF while parsing a value at line 1 column 3"},
        {"nulL", 400, "expected ident at line 1 column 4"},
        {"x", 400, "expected value at line 1 column 1"},
    });
}

TEST(BodyReader, SyntaxFaults) {
    expect_refused<SampleLogin>({
        {R"({"username")", 400, "EOF while parsing an object at line 1 column 11"},
        {R"({"username" "a"})", 400, "expected `:` at line 1 column 13"},
        {R"({"username":"a" "password":"p"})", 400, "expected `,` or `}` at line 1 column 17"},
        {R"({"username":"a",})", 400, "trailing comma at line 1 column 17"},
        {R"({"username":"a",)", 400, "EOF while parsing a value at line 1 column 16"},
        {R"({username:"a"})", 400, "key must be a string at line 1 column 2"},
        {R"({"username":"a)", 400, "username: EOF while parsing a string at line 1 column 14"},
        {"{\"username\":\"a\x01\"}", 400,
         "username: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
        {R"({"username":"\q"})", 400, "username: invalid escape at line 1 column 15"},
        {R"({"username":"\u12G4"})", 400, "username: invalid escape at line 1 column 18"},
        {R"({"username":"\uDC00"})", 400, "username: lone leading surrogate in hex escape at line 1 column 19"},
        {R"({"username":"\uD800x"})", 400, "username: unexpected end of hex escape at line 1 column 20"},
        {R"({"username":"\uD800\u0041"})", 400, "username: lone leading surrogate in hex escape at line 1 column 25"},
        {"{\"username\":\"\xC3\x28\"}", 400, "username: invalid unicode code point at line 1 column 16"},
        {R"({"username":01})", 400, "username: invalid number at line 1 column 14"},
        {R"({"username":-})", 400, "username: invalid number at line 1 column 14"},
        {R"({"username":1.})", 400, "username: invalid number at line 1 column 15"},
        {R"({"username":1e})", 400, "username: invalid number at line 1 column 15"},
        {R"({"username":1e400})", 400, "username: number out of range at line 1 column 17"},
        {"{\"username\":\n  \"a\",\n  \"password\":x}", 400, "password: expected value at line 3 column 14"},
    });
}

TEST(BodyReader, ReadsBothFormsAndIgnoresWhatFollows) {
    // Three freedoms in one body: members in any order, an unknown member with nested content, and
    // words after the closing brace, which this entry point leaves unread.
    auto object = read_json_text<SampleLogin>(R"({"password":"p","x":{"a":[1,{}]},"username":"u"} trailing words)");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->username, "u");
    EXPECT_EQ(object->password, "p");

    auto array = read_json_text<SampleLogin>(R"( [ "u" , "p" ] )");
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->username, "u");
    EXPECT_EQ(array->password, "p");

    // Letter case counts: "Username" is unknown, so "username" is missing.
    expect_refused<SampleLogin>({{R"({"Username":"u","password":"p"})", 422,
                                 "missing field `username` at line 1 column 31"}});
}

TEST(BodyReader, UnknownMembersAreSkippedButMustBeWellFormed) {
    // A thousand nested arrays pass because the member is unknown: skipped values do not use up
    // the nesting allowance that the values of known members are held to.
    std::string deep = R"({"username":"u","password":"p","deep":)" + std::string(1000, '[') + std::string(1000, ']') + "}";
    EXPECT_TRUE(read_json_text<SampleLogin>(deep).has_value());
    EXPECT_TRUE(read_json_text<SampleLogin>(R"({"x":{"a":{"b":[true,false,null,"s",-1.5e3]}},"username":"u","password":"p"})")
                    .has_value());
    // A huge number in a skipped value is only looked at for its syntax.
    EXPECT_TRUE(read_json_text<SampleLogin>(R"({"x":1e999,"username":"u","password":"p"})").has_value());
    // Inside a skipped value the path stops at the member: the fault in the second element is
    // reported as x and not x[1]. A known member that takes any JSON gives the full path instead,
    // such as config.a[1].
    expect_refused<SampleLogin>({
        {R"({"x":[1,,2],"username":"u","password":"p"})", 400, "x: expected value at line 1 column 9"},
        {R"({"x":{"a" 1}})", 400, "x: expected `:` at line 1 column 11"},
        {R"({"x":[1 2]})", 400, "x: expected `,` or `]` at line 1 column 9"},
        {R"({"x":[1,]})", 400, "x: trailing comma at line 1 column 9"},
        {R"({"x":{"a":1,}})", 400, "x: trailing comma at line 1 column 13"},
        {R"({"x":[[[)", 400, "x: EOF while parsing a list at line 1 column 8"},
        {R"({"x":tru})", 400, "x: expected ident at line 1 column 9"},
        // The first fault decides: a wrong value before broken JSON is a data fault.
        {R"({"username":1,"password":)", 422, "username: invalid type: integer `1`, expected a string at line 1 column 13"},
    });
}

TEST(BodyReader, NestedRecordsAndPaths) {
    const std::string good =
        R"({"relation_id":"r","issue_date":"2024-3-5","lines":[{"line_nr":1,"description":"a","quantity":"2","vat":"zero"},)"
        R"([2,"text","b",null,"1","reverse"]]})";
    // The second line is in array form and has to supply a null for the unit, because the required
    // quantity and VAT treatment come after it.
    auto doc = read_json_text<Doc>(good);
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    EXPECT_EQ(doc->company_id, "");
    EXPECT_EQ(doc->currency, "EUR");
    EXPECT_EQ(doc->kind, DocKind::invoice);
    EXPECT_EQ(doc->issue_date, (Date{2024, 3, 5}));
    EXPECT_FALSE(doc->due_date.has_value());
    ASSERT_EQ(doc->lines.size(), 2u);
    EXPECT_EQ(doc->lines[0].line_type, LineType::item);
    EXPECT_EQ(doc->lines[0].vat, VatTreatment::zero);
    EXPECT_EQ(doc->lines[1].line_type, LineType::text);
    EXPECT_FALSE(doc->lines[1].unit.has_value());

    // When a member is absent the path ends at the record that lacks it, here lines[1], and the
    // message names the member. When a member has a wrong value, the member itself is part of the
    // path. The null currency is refused although currency has a default, which applies only if
    // the member is left out.
    expect_refused<Doc>({
        {R"({"lines":[{"quantity":5}]})", 422,
         "lines[0].quantity: invalid type: integer `5`, expected a string at line 1 column 23"},
        {R"({"lines":[{"line_nr":1,"description":"a","quantity":"1","vat":"zero"},{"description":"b"}]})", 422,
         "lines[1]: missing field `line_nr` at line 1 column 89"},
        {R"({"lines":[{"line_nr":1,"description":"a","quantity":"1","vat":"zero"},{"line_nr":"2"}]})", 422,
         "lines[1].line_nr: invalid type: string \"2\", expected i64 at line 1 column 84"},
        {R"({"lines":{}})", 422, "lines: invalid type: map, expected a sequence at line 1 column 9"},
        {R"({"lines":null})", 422, "lines: invalid type: null, expected a sequence at line 1 column 13"},
        {R"({"lines":[5]})", 422, "lines[0]: invalid type: integer `5`, expected struct Line at line 1 column 11"},
        {R"({"relation_id":"r","issue_date":"2024-3-5","lines":[],"currency":null})", 422,
         "currency: invalid type: null, expected a string at line 1 column 69"},
        {R"({"number":null,"number":"1"})", 422, "duplicate field `number` at line 1 column 23"},
    });
}

TEST(BodyReader, ArrayFormLengthNamesTheFirstMissingMember) {
    // The length in the message is the position of the first required member without an element.
    // An empty array gives 3, because positions 0 to 2 may be absent; five elements give 8,
    // because due date, currency and the VAT flag at 5 to 7 are passed over. A tenth element is a
    // syntax fault, reported where it begins.
    expect_refused<Doc>({
        {"[]", 422, "invalid length 3, expected struct Doc with 9 elements at line 1 column 2"},
        {R"(["c","invoice",null])", 422, "invalid length 3, expected struct Doc with 9 elements at line 1 column 20"},
        {R"(["c","invoice",null,"r"])", 422, "invalid length 4, expected struct Doc with 9 elements at line 1 column 24"},
        {R"(["c","invoice",null,"r","2024-01-01"])", 422,
         "invalid length 8, expected struct Doc with 9 elements at line 1 column 37"},
        {R"(["c","invoice",null,"r","2024-01-01",null,"EUR",false,[],1])", 400,
         "trailing characters at line 1 column 58"},
        {R"({"lines":[[1,"item","a"]]})", 422,
         "lines[0]: invalid length 4, expected struct Line with 6 elements at line 1 column 24"},
        {R"({"lines":[[1,"item","a",null,"1"]]})", 422,
         "lines[0]: invalid length 5, expected struct Line with 6 elements at line 1 column 33"},
    });
    // Nine elements are the only accepted length for this record, as the required lines come last.
    auto full = read_json_text<Doc>(R"(["c","quote",null,"r","2024-01-01",null,"USD",true,[]])");
    ASSERT_TRUE(full.has_value()) << full.error().text;
    EXPECT_EQ(full->kind, DocKind::quote);
    EXPECT_EQ(full->currency, "USD");
    EXPECT_TRUE(full->prices_include_vat);
}

TEST(BodyReader, ArrayFormOptionalMembers) {
    // Members that may be left off at the end take their defaults; optional ones
    // that need their element do not.
    auto three = read_json_text<Connector>(R"(["c","n",{"a":1}])");
    ASSERT_TRUE(three.has_value());
    EXPECT_EQ(three->config, nlohmann::json({{"a", 1}}));
    EXPECT_TRUE(three->active);
    EXPECT_EQ(three->interval, 0);
    // A null satisfies the need for an element: it fills the position and leaves the optional
    // without a value.
    auto two = read_json_text<Connector>(R"([null,"n"])");
    ASSERT_TRUE(two.has_value());
    EXPECT_FALSE(two->company_id.has_value());
    EXPECT_TRUE(two->config.is_null());

    // Neither member is required in an object, yet here they count as the first missing position:
    // 0 for the empty array and 1 after a single element.
    expect_refused<Connector>({
        {"[]", 422, "invalid length 0, expected struct Connector with 5 elements at line 1 column 2"},
        {R"(["c"])", 422, "invalid length 1, expected struct Connector with 5 elements at line 1 column 5"},
    });
    expect_refused<SampleCompany>({
        {"[]", 422, "invalid length 0, expected struct CompanyBody with 1 element at line 1 column 2"},
    });
    // The same record that refuses "[]" accepts "{}", so the need for an element applies to the
    // array form alone.
    auto empty = read_json_text<SampleCompany>("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->company_id.has_value());
}

TEST(BodyReader, KeywordMemberKeepsItsJsonName) {
    auto read = read_json_text<TillClose>(R"({"register":"R1"})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->register_, "R1");
    expect_refused<TillClose>({{"{}", 422, "missing field `register` at line 1 column 2"}});
}

TEST(BodyReader, AnyJsonValueKeepsEverything) {
    auto read = read_json_text<Connector>(R"({"config":{"b":[1,-2,2.5,"x",null,true],"a":{},"a":7}})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->config["a"], 7);  // a repeated member keeps its last value
    EXPECT_EQ(read->config["b"][1], -2);
    // nlohmann tells unsigned from signed integers. A number without a minus is kept as unsigned
    // and -2 as signed; is_number_integer is true for both kinds, so the unsigned check is the one
    // that separates them.
    EXPECT_TRUE(read->config["b"][0].is_number_unsigned());
    EXPECT_TRUE(read->config["b"][1].is_number_integer());
    EXPECT_EQ(read->config["b"][2], 2.5);

    // For a member that takes any JSON, null is a value like any other and not a refusal, in
    // contrast to the boolean member in the first row below.
    auto null = read_json_text<Connector>(R"({"config":null})");
    ASSERT_TRUE(null.has_value());
    EXPECT_TRUE(null->config.is_null());
    expect_refused<Connector>({
        {R"({"active":null})", 422, "active: invalid type: null, expected a boolean at line 1 column 14"},
        // A quoted value shows its control characters escaped.
        {R"({"active":"a\n\u0001"})", 422,
         R"(active: invalid type: string "a\n\u{1}", expected a boolean at line 1 column 21)"},
        {R"({"config":{"a":[1,}]}})", 400, "config.a[1]: expected value at line 1 column 19"},
        {R"({"config":{"a":[1,{"b":x}]}})", 400, "config.a[1].b: expected value at line 1 column 24"},
    });

    // The target can also be JSON itself instead of a declared record, and text after the value is
    // ignored in the same way.
    auto whole = read_json_text<nlohmann::json>(R"([1,"a"] rest)");
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, nlohmann::json::parse(R"([1,"a"])"));
}

TEST(BodyReader, NestingAllowance) {
    const auto nested = [](std::size_t depth) {
        return R"({"config":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The body object takes one level, so 126 arrays make 127 in all, the deepest nesting that is
    // read.
    EXPECT_TRUE(read_json_text<Connector>(nested(126)).has_value());
    auto refused = read_json_text<Connector>(nested(127));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().status(), 400);
    EXPECT_TRUE(refused.error().text.starts_with(std::string(P400) + "config[0][0]"));
    // The opening {"config": is 10 characters long, so the 127th bracket is at column 137: the
    // refusal comes at the bracket that goes too deep, before any closing bracket is seen.
    EXPECT_TRUE(refused.error().text.ends_with("recursion limit exceeded at line 1 column 137"));

    // Lists and nested records take from the allowance too: the body, `items` and
    // its element leave room for 124 arrays.
    const auto wrapped = [](std::size_t depth) {
        return R"({"items":[{"config":)" + std::string(depth, '[') + std::string(depth, ']') + "}]}";
    };
    EXPECT_TRUE(read_json_text<Wrapper>(wrapped(124)).has_value());
    auto deep = read_json_text<Wrapper>(wrapped(125));
    ASSERT_FALSE(deep.has_value());
    // Three levels are open before the arrays, so the 125th array is level 128. The text ahead of
    // them is 20 characters long, which puts its bracket at column 145.
    EXPECT_TRUE(deep.error().text.ends_with("recursion limit exceeded at line 1 column 145"));
}

TEST(BodyReader, Integers) {
    // The wording depends on how the number could be held. 9223372036854775808 is one above the
    // signed maximum but fits 64 unsigned bits, so it is an integer with an invalid value.
    // 18446744073709551616 and -9223372036854775809 fit neither integer type and are described as
    // floating point, rounded. A fraction or an exponent also makes a number floating point, so
    // 1.0 and 1e3 are refused although they are whole.
    expect_refused<Connector>({
        {R"({"interval":9223372036854775808})", 422,
         "interval: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 31"},
        {R"({"interval":18446744073709551616})", 422,
         "interval: invalid type: floating point `18446744073709552000.0`, expected i64 at line 1 column 32"},
        {R"({"interval":-9223372036854775809})", 422,
         "interval: invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 32"},
        {R"({"interval":1.0})", 422, "interval: invalid type: floating point `1.0`, expected i64 at line 1 column 15"},
        {R"({"interval":1e3})", 422, "interval: invalid type: floating point `1000.0`, expected i64 at line 1 column 15"},
        {R"({"interval":"5"})", 422, "interval: invalid type: string \"5\", expected i64 at line 1 column 15"},
    });
    // Both ends of the signed range must be read exactly, which a detour through a double would
    // not manage for the maximum.
    for (const auto& [text, value] : std::vector<std::pair<std::string, std::int64_t>>{
             {"-9223372036854775808", INT64_MIN}, {"9223372036854775807", INT64_MAX}, {"-0", 0}, {"-15", -15}}) {
        auto read = read_json_text<Connector>(R"({"interval":)" + text + "}");
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(read->interval, value);
    }
    // One step outside 0 to 255 on either side; the type is right and the value is not, hence
    // "invalid value" where the rows above with fractions say "invalid type".
    expect_refused<Rates>({
        {R"({"score":256})", 422, "score: invalid value: integer `256`, expected u8 at line 1 column 12"},
        {R"({"score":-1})", 422, "score: invalid value: integer `-1`, expected u8 at line 1 column 11"},
    });
}

TEST(BodyReader, Decimals) {
    // The second text is what the amount looks like when written again: the plus sign and the
    // underscores go, the exponent is worked out, a bare point gains a zero, and trailing zeros
    // stay, so "+2.50" becomes "2.50".
    for (const auto& [text, written] : std::vector<std::pair<std::string, std::string>>{
             {"2.5", "2.5"}, {"+2.50", "2.50"}, {"1_000.50", "1000.50"}, {"1e3", "1000"}, {".5", "0.5"}}) {
        auto read = read_json_text<Rates>(R"({"amount":")" + text + "\"}");
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(read->amount.to_string(), written);
    }
    constexpr std::string_view decimal = "expected a Decimal type representing a fixed-point number";
    // Amounts have to be strings: the numbers 2.5 and 15 are refused by type, whatever their
    // value. A comma, a leading blank and an empty string are of the right type but do not parse,
    // so they are refused by value. The two ids rows check a list of plain strings, where a
    // missing comma is blamed on the list and a wrong element on its index.
    expect_refused<Rates>({
        {R"({"amount":2.5})", 422, fmt::format("amount: invalid type: floating point `2.5`, {} at line 1 column 13", decimal)},
        {R"({"amount":15})", 422, fmt::format("amount: invalid type: integer `15`, {} at line 1 column 12", decimal)},
        {R"({"amount":"2,5"})", 422, fmt::format("amount: invalid value: string \"2,5\", {} at line 1 column 15", decimal)},
        {R"({"amount":" 2.5"})", 422, fmt::format("amount: invalid value: string \" 2.5\", {} at line 1 column 16", decimal)},
        {R"({"ids":["a" "b"]})", 400, "ids: expected `,` or `]` at line 1 column 13"},
        {R"({"ids":["a",1]})", 422, "ids[1]: invalid type: integer `1`, expected a string at line 1 column 13"},
        {R"({"amount":""})", 422, fmt::format("amount: invalid value: string \"\", {} at line 1 column 12", decimal)},
    });
}

TEST(BodyReader, Dates) {
    // The three texts fail for different reasons: 30 February is well formed but does not exist,
    // the slash is not a separator, and a time after a complete date is left over. The column is
    // that of the closing quote and not of the offending character, so the T in the third text is
    // still reported at 50.
    expect_refused<Doc>({
        {R"({"relation_id":"r","issue_date":"2024-02-30","lines":[]})", 422,
         "issue_date: input is out of range at line 1 column 44"},
        {R"({"relation_id":"r","issue_date":"2024/01/05","lines":[]})", 422,
         "issue_date: input contains invalid characters at line 1 column 44"},
        {R"({"relation_id":"r","issue_date":"2024-02-03T00:00","lines":[]})", 422,
         "issue_date: trailing input at line 1 column 50"},
        {R"({"relation_id":"r","issue_date":20240305,"lines":[]})", 422,
         "issue_date: invalid type: integer `20240305`, expected a formatted date string at line 1 column 40"},
    });
}

TEST(BodyReader, Enumerations) {
    // A variant may also be written as an object with the variant as its one key and null as its
    // value. A number other than null there is a data fault under the path kind.quote, while a
    // second key is a syntax fault at the comma, column 22, where the closing brace was due. The
    // unknown variant in object form is reported at its key, column 15.
    expect_refused<Doc>({
        {R"({"kind":"bill"})", 422,
         "kind: unknown variant `bill`, expected one of `invoice`, `quote`, `order`, `credit_note` at line 1 column 14"},
        {R"({"kind":null})", 400, "kind: expected value at line 1 column 9"},
        {R"({"kind":1})", 400, "kind: expected value at line 1 column 9"},
        {R"({"kind":[]})", 400, "kind: expected value at line 1 column 9"},
        {R"({"kind":{"quote":1}})", 422, "kind.quote: invalid type: integer `1`, expected unit at line 1 column 18"},
        {R"({"kind":{"bill":null}})", 422,
         "kind: unknown variant `bill`, expected one of `invoice`, `quote`, `order`, `credit_note` at line 1 column 15"},
        {R"({"kind":{"quote":null,"order":null}})", 400, "kind: expected value at line 1 column 22"},
        {R"({"kind":{}})", 400, "kind: expected value at line 1 column 10"},
        {R"({"lines":[{"line_type":"Text"}]})", 422,
         "lines[0].line_type: unknown variant `Text`, expected `item` or `text` at line 1 column 29"},
    });
    auto object_form = read_json_text<Doc>(R"({"kind":{"quote":null},"relation_id":"r","issue_date":"2024-01-01","lines":[]})");
    ASSERT_TRUE(object_form.has_value());
    EXPECT_EQ(object_form->kind, DocKind::quote);
}

TEST(BodyReader, LogTextQuotesNoValue) {
    auto read = read_json_text<SampleLogin>(R"({"username":"u","password":12345678})");
    ASSERT_FALSE(read.has_value());
    // The error carries two texts. The one for the log keeps path, types and position but drops
    // the value, which the other would show as integer `12345678`; a mistyped password thus stays
    // out of the log.
    EXPECT_EQ(read.error().log_text,
              std::string(P422) + "password: invalid type: integer, expected a string at line 1 column 35");
    auto variant = read_json_text<Doc>(R"({"kind":"secret"})");
    ASSERT_FALSE(variant.has_value());
    // An unknown variant is text from the request too, so it must not be quoted in the log text
    // either.
    EXPECT_EQ(variant.error().log_text.find("secret"), std::string::npos);
}

struct ContentTypeCase {
    std::string value;
    bool json;
};

TEST(BodyReader, ContentType) {
    // The type must be application with json as its whole subtype or as a +json suffix, in any
    // letter case; text/json and json+x fail. A parameter needs a value, so "; charset" alone
    // spoils the header, and the semicolon inside the quoted "a;b" must not be taken for the start
    // of another parameter.
    const std::vector<ContentTypeCase> cases{
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"Application/JSON", true},
        {"application/vnd.api+json", true},
        {"application/problem+JSON;q=\"a;b\"", true},
        {"", false},
        {"text/plain", false},
        {"text/json", false},
        {"application/x-www-form-urlencoded", false},
        {"application/json+x", false},
        {"application/json; charset", false},
        {"application/json\x7f", false},
        {"application/json\xc3\xa9", false},
        {"application /json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_json_content_type(c.value), c.json) << c.value;
}

TEST(BodyReader, BodyCheckOrder) {
    // The body is well formed and would be read under the right content type, so the header alone
    // causes this refusal.
    auto wrong_type = read_json_body<SampleLogin>("text/plain", R"({"username":"u","password":"p"})");
    ASSERT_FALSE(wrong_type.has_value());
    EXPECT_EQ(wrong_type.error().status(), 415);
    EXPECT_EQ(wrong_type.error().text, "Expected request with `Content-Type: application/json`");

    // Exactly the limit is read; one byte more is refused, even as well-formed JSON.
    std::string body = R"({"username":"u","password":"p","pad":")";
    // The 2 reserves room for the closing quote and brace added at the end, which brings the body
    // to exactly max_body_bytes.
    body += std::string(max_body_bytes - body.size() - 2, 'a') + "\"}";
    ASSERT_EQ(body.size(), max_body_bytes);
    EXPECT_TRUE(read_json_body<SampleLogin>("application/json", body).has_value());
    // The extra byte goes in before the closing quote and brace, inside the padding string, so the
    // JSON stays well formed and only the length can be the cause of the refusal.
    body.insert(body.size() - 2, "a");
    auto too_large = read_json_body<SampleLogin>("application/json", body);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().status(), 413);
    EXPECT_EQ(too_large.error().text, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(too_large.error().kind_name(), "BodyTooLarge");
}

TEST(BodyReader, StoredTextRefusesTrailingBytes) {
    // Blanks and a newline after the value do not count as trailing bytes, even in the strict
    // mode.
    EXPECT_TRUE(read_json_value<std::vector<Line>>("[] \n", TrailingBytes::refused).has_value());
    auto trailing = read_json_value<std::vector<Line>>("[] x", TrailingBytes::refused);
    ASSERT_FALSE(trailing.has_value());
    // The x is the fourth character. The formatted text has no "Failed to ..." prefix, since that
    // wording belongs to request bodies and not to a value read on its own.
    EXPECT_EQ(format_read_error(trailing.error()), "trailing characters at line 1 column 4");
}

}  // namespace
}  // namespace quorvane::records
