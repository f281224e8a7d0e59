// The CAMT.053 reader and the choice between the two formats.
#include "bank/camt053_rules.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::bank {
namespace {

// A document of one statement holding `entries`, with the given prefix on every element.
std::string document(const std::string& entries, const std::string& p = "") {
    // Argument 0 prefixes the wrapper elements, 1 completes the namespace declaration and 2 is the
    // entries, inserted as given without a prefix. A prefix must end in its colon, which the
    // substr drops: "c:" gives xmlns:c="...", while an empty prefix gives plain xmlns="...". The
    // spaces around the IBAN are deliberate, as the tests expect it back trimmed.
    return fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?>
<{0}Document xmlns{1}="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><{0}BkToCstmrStmt><{0}Stmt>
<{0}Acct><{0}Id><{0}IBAN> NL91ABNA0417164300 </{0}IBAN></{0}Id></{0}Acct>{2}</{0}Stmt></{0}BkToCstmrStmt></{0}Document>)",
        p, p.empty() ? "" : ":" + p.substr(0, p.size() - 1), entries);
}

// A credit that names both parties, so a test can tell which one was taken. The blank Ustrd
// between two filled ones checks that it adds nothing to the joined description.
const std::string first_entry = R"(<Ntry><NtryRef>REF-1</NtryRef><Amt Ccy="EUR">121.00</Amt><CdtDbtInd>CRDT</CdtDbtInd>
<BookgDt><Dt>2024-03-05</Dt></BookgDt><NtryDtls><TxDtls><Refs><EndToEndId>E2E-77</EndToEndId></Refs>
<RltdPties><Dbtr><Nm>Acme Trading B.V.</Nm></Dbtr><DbtrAcct><Id><IBAN>NL00 TEST 0123 4567 89</IBAN></Id></DbtrAcct>
<Cdtr><Nm>Us</Nm></Cdtr></RltdPties><RmtInf><Ustrd>Factuur 2025-0001</Ustrd><Ustrd>  </Ustrd><Ustrd>dank u</Ustrd></RmtInf>
</TxDtls></NtryDtls></Ntry>)";

// Has no NtryRef, so its bank reference must be derived, and its date comes as a DtTm with an
// offset. Only the debtor is named, which is the wrong side for a debit.
const std::string second_entry = R"(<Ntry><Amt Ccy="USD">20.10</Amt><CdtDbtInd>DBIT</CdtDbtInd>
<BookgDt><DtTm>2024-03-06T10:15:00+01:00</DtTm></BookgDt><NtryDtls><TxDtls><RltdPties><Dbtr><Nm>Not taken</Nm></Dbtr>
</RltdPties></TxDtls></NtryDtls></Ntry>)";

TEST(Camt053, ReadsEntriesWithTheirTextsAndReferences) {
    auto statement = parse_camt053(document(first_entry + second_entry));
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->account_iban, "NL91ABNA0417164300");
    ASSERT_EQ(statement->lines.size(), 2u);
    // Both references point into statement->lines, so statement has to stay alive and unchanged
    // until the prefixed comparison at the end.
    const BankLine& credit = statement->lines[0];
    EXPECT_EQ(format_date(credit.booked_on), "2024-03-05");
    EXPECT_EQ(credit.amount.to_string(), "121.00");
    EXPECT_EQ(credit.description, "Factuur 2025-0001 dank u");
    EXPECT_EQ(credit.structured_ref, "E2E-77");
    EXPECT_EQ(credit.counterparty_name, "Acme Trading B.V.");
    // Spaces inside the counterparty IBAN are kept.
    EXPECT_EQ(credit.counterparty_iban, "NL00 TEST 0123 4567 89");
    EXPECT_EQ(credit.bank_ref, "REF-1");
    const BankLine& debit = statement->lines[1];
    // The file holds 20.10 unsigned; DBIT supplies the minus, and the trailing zero survives.
    EXPECT_EQ(debit.amount.to_string(), "-20.10");
    EXPECT_EQ(debit.currency, "USD");
    EXPECT_EQ(format_date(debit.booked_on), "2024-03-06");
    EXPECT_FALSE(debit.counterparty_name);  // a debit names the creditor, and there is none
    // The expected value comes from the same function, so this pins what goes in (account IBAN,
    // booking date, signed amount and an empty text) and not how the reference looks.
    EXPECT_EQ(debit.bank_ref, synthetic_bank_ref("NL91ABNA0417164300", Date{2024, 3, 6}, debit.amount, ""));

    // The same entries inside prefixed wrappers must give the same lines, so elements have to be
    // matched by name without regard to the prefix.
    auto prefixed = parse_camt053(document(first_entry + second_entry, "c:"));
    ASSERT_TRUE(prefixed);
    ASSERT_EQ(prefixed->lines.size(), 2u);
    EXPECT_EQ(prefixed->lines[0].description, credit.description);
    EXPECT_EQ(prefixed->lines[1].bank_ref, debit.bank_ref);
}

// One entry's XML and the line expected from it. The defaults describe the commonest outcome, so a
// row spells out only the fields up to the last one that differs.
struct EntryCase {
    std::string what;
    std::string entry;
    std::optional<std::string> amount;  // none: left out
    std::string currency = "EUR";
    std::optional<std::string> structured_ref = std::nullopt;
    std::string booked_on = "2024-03-05";
};

TEST(Camt053, OneEntryAtATime) {
    const std::string date = "<BookgDt><Dt>2024-03-05</Dt></BookgDt>";
    // Amounts keep their written scale: 5 stays "5", and 1.5E2 with DBIT becomes "-150". Only an
    // upper-case DBIT negates, and a minus already written on a credit stays. A missing Ccy gives
    // EUR, but an empty one stays empty. When Dt cannot be read, the DtTm beside it is not tried:
    // the date comes from ValDt, here 2024-03-07. A Ref of NOTPROVIDED yields no reference at all,
    // even with an EndToEndId present.
    const std::vector<EntryCase> cases = {
        {"no Ccy", "<Amt>5.00</Amt>" + date, "5.00"},
        {"prefixed Ccy is not seen", R"(<Amt xmlns:x="urn:x" x:Ccy="USD">5.00</Amt>)" + date, "5.00"},
        {"empty Ccy", R"(<Amt Ccy="">5</Amt>)" + date, "5", ""},
        {"amount only in the details",
         R"(<NtryDtls><TxDtls><AmtDtls><TxAmt><Amt Ccy="GBP">7.5</Amt></TxAmt></AmtDtls></TxDtls></NtryDtls>)" + date,
         "7.5", "GBP"},
        {"scientific and debit", "<Amt>1.5E2</Amt><CdtDbtInd>DBIT</CdtDbtInd>" + date, "-150"},
        {"written minus on a credit", "<Amt>-3.00</Amt>" + date, "-3.00"},
        {"lower-case dbit is a credit", "<Amt>3.00</Amt><CdtDbtInd>dbit</CdtDbtInd>" + date, "3.00"},
        {"unreadable amount", "<Amt>1,00</Amt>" + date, std::nullopt},
        {"no amount", date, std::nullopt},
        {"no date", "<Amt>1</Amt>", std::nullopt},
        {"unreadable Dt falls back to ValDt",
         "<Amt>1</Amt><BookgDt><Dt>x</Dt><DtTm>2024-01-01T00:00:00</DtTm></BookgDt><ValDt><Dt>2024-03-07</Dt></ValDt>",
         "1", "EUR", std::nullopt, "2024-03-07"},
        {"Ref wins over EndToEndId",
         "<Amt>1</Amt>" + date + "<CdtrRefInf><Ref>RF18</Ref></CdtrRefInf><EndToEndId>E</EndToEndId>", "1", "EUR",
         "RF18"},
        {"NOTPROVIDED Ref does not fall back",
         "<Amt>1</Amt>" + date + "<CdtrRefInf><Ref>NOTPROVIDED</Ref></CdtrRefInf><EndToEndId>E</EndToEndId>", "1"},
        {"notprovided EndToEndId", "<Amt>1</Amt>" + date + "<EndToEndId>notprovided</EndToEndId>", "1"},
        {"CDATA text", "<Amt><![CDATA[4.20]]></Amt>" + date, "4.20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto statement = parse_camt053(document("<Ntry>" + c.entry + "</Ntry>"));
        ASSERT_TRUE(statement);
        // An entry without a usable amount or date is left out while the statement itself still
        // parses. A failed ASSERT leaves the whole test, so later rows are not run.
        ASSERT_EQ(statement->lines.size(), c.amount ? 1u : 0u);
        if (!c.amount) continue;
        const BankLine& line = statement->lines[0];
        EXPECT_EQ(line.amount.to_string(), *c.amount);
        EXPECT_EQ(line.currency, c.currency);
        EXPECT_EQ(line.structured_ref, c.structured_ref);
        EXPECT_EQ(format_date(line.booked_on), c.booked_on);
    }
}

// With no NtryRef, the servicer's reference is picked up from deep inside the transaction details,
// before any synthetic reference is made.
TEST(Camt053, AccountServicerReferenceStandsInForTheEntryReference) {
    auto statement = parse_camt053(
        document("<Ntry><Amt>1</Amt><BookgDt><Dt>2024-03-05</Dt></BookgDt><NtryDtls><TxDtls><Refs><AcctSvcrRef>ASR-9"
                 "</AcctSvcrRef></Refs></TxDtls></NtryDtls></Ntry>"));
    ASSERT_TRUE(statement);
    ASSERT_EQ(statement->lines.size(), 1u);
    EXPECT_EQ(statement->lines[0].bank_ref, "ASR-9");
}

TEST(StatementFormat, FirstCharacterChoosesTheReader) {
    struct Case {
        std::string what;
        std::string text;
        // Zero and none differ: a statement without entries is a valid result with 0 lines, while
        // none expects an error.
        std::optional<std::size_t> lines;  // none: malformed
    };
    // Leading white space and line breaks are skipped before the choice is made. The byte-order
    // mark is not, so its first byte, not '<', decides and the XML behind it ends up malformed.
    // Any DOCTYPE row is refused as a whole, even where the entity is never used.
    const std::vector<Case> cases = {
        {"white space then XML",
         "  \n <Document><Stmt><Ntry><Amt>1</Amt><ValDt><Dt>2024-01-01</Dt></ValDt></Ntry>"
         "</Stmt></Document>",
         1},
        {"statement without entries", "  \n <Document><Stmt/></Document>", 0},
        {"line break then MT940", "\n:61:240315C5,00\n", 1},
        {"byte-order mark goes to MT940", "\xEF\xBB\xBF<Document><Stmt><Ntry/></Stmt></Document>", std::nullopt},
        {"DOCTYPE", "<!DOCTYPE d [<!ENTITY x \"y\">]><Document><Stmt><Ntry/></Stmt></Document>", std::nullopt},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Document><Stmt><Ntry>"
         "<Amt>1</Amt><AddtlNtryInf>&x;</AddtlNtryInf></Ntry></Stmt></Document>",
         std::nullopt},
        {"unrelated XML", "<Foo><Bar/></Foo>", std::nullopt},
        {"truncated", "<Document><Stmt></Document>", std::nullopt},
        {"garbage", "<<<>>>", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto statement = parse_bank_statement(c.text);
        // Stops on a mismatch, so below this point both optionals are filled or both are empty,
        // and dereferencing c.lines is valid.
        ASSERT_EQ(statement.has_value(), c.lines.has_value());
        if (statement) {
            EXPECT_EQ(statement->lines.size(), *c.lines);
        } else {
            EXPECT_EQ(statement.error(), malformed_key);
        }
    }
}

// pugixml reads both of these without complaint; XML with namespaces does not.
TEST(Camt053, UndeclaredPrefixesAndUnknownEntitiesAreMalformed) {
    const std::string entry = "<Ntry><Amt>1</Amt><ValDt><Dt>2024-01-01</Dt></ValDt><Ustrd>{}</Ustrd></Ntry>";
    // Formatting happens twice. document() inserts the entry as an argument, so its {} survives
    // the first pass and is filled here. The format string exists only at run time, hence
    // fmt::runtime, and the wrapper must contain no other braces.
    const auto with_text = [&](const std::string& text) { return fmt::format(fmt::runtime(document(entry)), text); };
    // A bare Ntry would merely be left out, giving zero lines, so the errors in the prefix rows
    // come from the names themselves. A declaration covers its own element and what is inside it,
    // not a sibling that follows.
    const std::vector<std::pair<std::string, std::string>> malformed = {
        {"prefix nobody declares", "<c:Document><c:Stmt><c:Ntry/></c:Stmt></c:Document>"},
        {"prefix declared on a sibling only",
         "<Document><Stmt><a xmlns:c=\"urn:x\"/><c:Ntry/></Stmt></Document>"},
        {"prefixed attribute", "<Document><Stmt q:x=\"1\"><Ntry/></Stmt></Document>"},
        {"two colons", "<Document xmlns:c=\"urn:x\"><c:S:tmt/></Document>"},
        {"empty prefix declaration", "<c:Document xmlns:c=\"\"><c:Stmt/></c:Document>"},
        {"HTML entity", with_text("A&nbsp;B")},
        {"unknown entity", with_text("&foo;")},
        {"unknown entity in an attribute", "<Document><Stmt><Ntry><Amt Ccy=\"&eur;\">1</Amt></Ntry></Stmt></Document>"},
        {"bare ampersand", with_text("Jansen & Zn")},
        {"reference to no character", with_text("&#0;")},
    };
    for (const auto& [what, text] : malformed) {
        SCOPED_TRACE(what);
        const auto statement = parse_camt053(text);
        ASSERT_FALSE(statement);
        EXPECT_EQ(statement.error(), malformed_key);
    }
    struct Read {
        std::string what;
        std::string text;
        std::string description;
    };
    // &#65; is A and hexadecimal 42 is 66, which is B. An ampersand is plain text within CDATA,
    // and the comment adds nothing to the description.
    const std::vector<Read> read = {
        {"predefined and character references", with_text("&lt;A&amp;B&gt; &quot;&apos; &#65;&#x42;"), "<A&B> \"' AB"},
        {"ampersand in CDATA and comments", with_text("<![CDATA[A&B]]><!-- & -->"), "A&B"},
        {"prefix declared around, xml: needs none",
         "<c:Document xmlns:c=\"urn:x\"><c:Stmt><c:Ntry xml:lang=\"nl\"><c:Amt>1</c:Amt><c:ValDt><c:Dt>2024-01-01</c:Dt>"
         "</c:ValDt><c:Ustrd>x</c:Ustrd></c:Ntry></c:Stmt></c:Document>",
         "x"},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.what);
        const auto statement = parse_camt053(c.text);
        ASSERT_TRUE(statement);
        ASSERT_EQ(statement->lines.size(), 1u);
        EXPECT_EQ(statement->lines[0].description, c.description);
    }
}

// 200000 open elements would exhaust a usual call stack if each level took a frame. They all close
// before the Ntry, so the one entry is still a direct child of Stmt and must be found after the
// deep branch.
TEST(Camt053, DeepNestingIsReadWithoutRecursion) {
    std::string deep = "<Document><Stmt>";
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    for (int i = 0; i < 200000; ++i) deep += "</a>";
    deep += "<Ntry><Amt>1</Amt><ValDt><Dt>2024-01-01</Dt></ValDt></Ntry></Stmt></Document>";
    auto statement = parse_bank_statement(deep);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->lines.size(), 1u);
}

}  // namespace
}  // namespace quorvane::bank
