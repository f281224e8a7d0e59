// The UBL text writer: escaping, amounts, and the whole layout of a small document.
#include "documents/ubl_xml_rules.hpp"

#include <gtest/gtest.h>
#include "support/sample_values.hpp"

namespace quorvane::documents {
namespace {

// The root element with the three UBL 2.1 namespaces, as OASIS names them.
const std::string oasis_ubl = std::string("urn:oasis:names:sp") + "ecification:ubl:schema:xsd:";
// WholeDocumentLayout compares this tag byte for byte, so the order of the xmlns attributes and
// the single spaces between them are part of the expectation. oasis_ubl has to stay defined above
// it, as globals in one source file are initialised in order of definition.
const std::string invoice_open = "<Invoice xmlns=\"" + oasis_ubl + "Invoice-2\" xmlns:cac=\"" + oasis_ubl +
                                 "CommonAggregateComponents-2\" xmlns:cbc=\"" + oasis_ubl +
                                 "CommonBasicComponents-2\">";

using quorvane::testing::dec;

TEST(UblXml, EscapeReplacesMarkupAndDropsWhatXmlCannotHold) {
    // Bytes that XML 1.0 cannot hold are dropped without a replacement, so the spaces on both
    // sides of a lost byte remain, as in the "broken" row. Tab, line feed and carriage return are
    // the control characters below 0x20 that XML allows, and they pass as they are. The NUL row
    // states its length, 5, because a std::string made from the bare literal would stop at the NUL
    // and lose the x behind it.
    const struct {
        std::string in, out;
    } cases[] = {
        {"Smit & Zonen <BV>", "Smit &amp; Zonen &lt;BV&gt;"},
        {"\"q\" 'a'", "&quot;q&quot; &apos;a&apos;"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {std::string("nul\0x", 5) + "\x01\x1f\x7f", "nulx\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"\xef\xbf\xbe\xef\xbf\xbf|\xef\xbf\xbd", "|\xef\xbf\xbd"},  // U+FFFE, U+FFFF dropped; U+FFFD kept
        {"broken \xc3 and \xff", "broken  and "},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(UblXml, AmountsHaveExactlyTwoDecimals) {
    // Rounding is half-even: 12.345 lies midway and goes to the even cent, 12.34, while 12.355
    // goes up to 12.36. -0.004 rounds to zero and must lose its sign, so that no "-0.00" is
    // written. Values with fewer places are padded, 21 to 21.00.
    const struct {
        std::string in, out;
    } cases[] = {
        {"0", "0.00"},       {"21", "21.00"}, {"9", "9.00"},      {"1234.5", "1234.50"},         {"12.345", "12.34"},
        {"12.355", "12.36"}, {"-5", "-5.00"}, {"-0.004", "0.00"}, {"1000000.125", "1000000.12"},
    };
    for (const auto& c : cases) EXPECT_EQ(ubl_amount(dec(c.in)), c.out) << c.in;
}

TEST(UblXml, WholeDocumentLayout) {
    // Designated initialisers must follow the order in which the members are declared, so
    // reordering the struct stops this from compiling. The quantity is a ready text and comes out
    // as "2", while price and percentage are decimals and come out with two places: 250 as 250.00,
    // 0 as 0.00.
    UblDocument doc{
        .id = "2025-0001",
        .issue_date = "2025-03-01",
        .currency = "EUR",
        .buyer_reference = "PO-1",
        .supplier = {.name = "Mijn bedrijf",
                     .country = "NL",
                     .vat_id = "NL123456789B01",
                     .registration_id = "12345678",
                     .street = "Kerkstraat 12",
                     .city = "Utrecht",
                     .postal_zone = "3511 AB",
                     .email = "f@example.test",
                     .iban = "NL91ABNA0417164300"},
        .lines = {{.id = "1",
                   .name = "Cursus",
                   .quantity = "2",
                   .unit_code = "DAY",
                   .tax_category = "E",
                   .net_amount = dec("500.00"),
                   .percent = dec("0"),
                   .net_unit_price = dec("250")}},
        .tax_subtotals = {{"E", dec("500.00"), dec("0.00"), dec("0"), "Vrijgesteld van btw"}},
        .due_date = "2025-03-31",
        .note = "",
        .customer = std::nullopt,
        .tax_total = dec("0.00"),
        .line_total = dec("500.00"),
        .payable_total = dec("500.00"),
    };
    // One exact comparison covers element order, indentation and the final line break. The empty
    // note yields no cbc:Note, but a document without a customer still gets a customer party,
    // named "Onbekende afnemer" in country NL. The document id returns as the PaymentID. The raw
    // string is closed and reopened around invoice_open because nothing is substituted inside one.
    EXPECT_EQ(write_ubl_invoice(doc),
              R"(<?xml version="1.0" encoding="UTF-8"?>
)" + invoice_open + R"(
  <cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:fdc:nen.nl:nlcius:v1.0</cbc:CustomizationID>
  <cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>
  <cbc:ID>2025-0001</cbc:ID>
  <cbc:IssueDate>2025-03-01</cbc:IssueDate>
  <cbc:DueDate>2025-03-31</cbc:DueDate>
  <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
  <cbc:BuyerReference>PO-1</cbc:BuyerReference>
  <cac:AccountingSupplierParty>
    <cac:Party>
      <cbc:EndpointID schemeID="EM">f@example.test</cbc:EndpointID>
      <cac:PartyName><cbc:Name>Mijn bedrijf</cbc:Name></cac:PartyName>
      <cac:PostalAddress>
        <cbc:StreetName>Kerkstraat 12</cbc:StreetName>
        <cbc:CityName>Utrecht</cbc:CityName>
        <cbc:PostalZone>3511 AB</cbc:PostalZone>
        <cac:Country><cbc:IdentificationCode>NL</cbc:IdentificationCode></cac:Country>
      </cac:PostalAddress>
      <cac:PartyTaxScheme>
        <cbc:CompanyID>NL123456789B01</cbc:CompanyID>
        <cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>
      </cac:PartyTaxScheme>
      <cac:PartyLegalEntity>
        <cbc:RegistrationName>Mijn bedrijf</cbc:RegistrationName>
        <cbc:CompanyID schemeID="0106">12345678</cbc:CompanyID>
      </cac:PartyLegalEntity>
    </cac:Party>
  </cac:AccountingSupplierParty>
  <cac:AccountingCustomerParty>
    <cac:Party>
      <cac:PartyName><cbc:Name>Onbekende afnemer</cbc:Name></cac:PartyName>
      <cac:PostalAddress>
        <cac:Country><cbc:IdentificationCode>NL</cbc:IdentificationCode></cac:Country>
      </cac:PostalAddress>
      <cac:PartyLegalEntity>
        <cbc:RegistrationName>Onbekende afnemer</cbc:RegistrationName>
      </cac:PartyLegalEntity>
    </cac:Party>
  </cac:AccountingCustomerParty>
  <cac:PaymentMeans>
    <cbc:PaymentMeansCode>30</cbc:PaymentMeansCode>
    <cbc:PaymentID>2025-0001</cbc:PaymentID>
    <cac:PayeeFinancialAccount>
      <cbc:ID>NL91ABNA0417164300</cbc:ID>
    </cac:PayeeFinancialAccount>
  </cac:PaymentMeans>
  <cac:TaxTotal>
    <cbc:TaxAmount currencyID="EUR">0.00</cbc:TaxAmount>
    <cac:TaxSubtotal>
      <cbc:TaxableAmount currencyID="EUR">500.00</cbc:TaxableAmount>
      <cbc:TaxAmount currencyID="EUR">0.00</cbc:TaxAmount>
      <cac:TaxCategory>
        <cbc:ID>E</cbc:ID>
        <cbc:Percent>0.00</cbc:Percent>
        <cbc:TaxExemptionReason>Vrijgesteld van btw</cbc:TaxExemptionReason>
        <cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>
      </cac:TaxCategory>
    </cac:TaxSubtotal>
  </cac:TaxTotal>
  <cac:LegalMonetaryTotal>
    <cbc:LineExtensionAmount currencyID="EUR">500.00</cbc:LineExtensionAmount>
    <cbc:TaxExclusiveAmount currencyID="EUR">500.00</cbc:TaxExclusiveAmount>
    <cbc:TaxInclusiveAmount currencyID="EUR">500.00</cbc:TaxInclusiveAmount>
    <cbc:PayableAmount currencyID="EUR">500.00</cbc:PayableAmount>
  </cac:LegalMonetaryTotal>
  <cac:InvoiceLine>
    <cbc:ID>1</cbc:ID>
    <cbc:InvoicedQuantity unitCode="DAY">2</cbc:InvoicedQuantity>
    <cbc:LineExtensionAmount currencyID="EUR">500.00</cbc:LineExtensionAmount>
    <cac:Item>
      <cbc:Name>Cursus</cbc:Name>
      <cac:ClassifiedTaxCategory>
        <cbc:ID>E</cbc:ID>
        <cbc:Percent>0.00</cbc:Percent>
        <cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>
      </cac:ClassifiedTaxCategory>
    </cac:Item>
    <cac:Price>
      <cbc:PriceAmount currencyID="EUR">250.00</cbc:PriceAmount>
    </cac:Price>
  </cac:InvoiceLine>
</Invoice>
)");
}

TEST(UblXml, EmptyDueDateIsWrittenAndQuotedCurrencyIsEscapedEverywhere) {
    UblDocument doc;
    doc.id = "1";
    doc.issue_date = "2025-01-01";
    doc.currency = "E\"R";
    // An empty due date keeps its element, unlike the empty note in WholeDocumentLayout, which
    // leaves none.
    doc.due_date = "";
    const auto xml = write_ubl_invoice(doc);
    EXPECT_NE(xml.find("  <cbc:DueDate></cbc:DueDate>\n"), std::string::npos);
    EXPECT_NE(xml.find("<cbc:DocumentCurrencyCode>E&quot;R</cbc:DocumentCurrencyCode>"), std::string::npos);
    // In an attribute a bare quote would end the value early, so the currency needs escaping there
    // as well as in element text. The 0.00 comes from a total the test leaves at its default.
    EXPECT_NE(xml.find("<cbc:PayableAmount currencyID=\"E&quot;R\">0.00</cbc:PayableAmount>"), std::string::npos);
    // Searches the whole text, so one currencyID written without escaping fails the test,
    // whichever amount carries it.
    EXPECT_EQ(xml.find("E\"R"), std::string::npos);
    // No IBAN is set, so the whole payment means block is left out.
    EXPECT_EQ(xml.find("PaymentMeans"), std::string::npos);
}

// cac:PaymentTerms sits after the payment means (when there are any) and before
// the tax total, as the UBL 2.1 order requires.
TEST(UblXml, PaymentTermsBetweenPaymentMeansAndTaxTotal) {
    // Ends with the opening tag of the tax total, so that one search for before + terms proves
    // both neighbours at once: nothing may stand between them.
    const std::string terms =
        "  <cac:PaymentTerms>\n"
        "    <cbc:Note>Betaling binnen 30 dagen na factuurdatum.</cbc:Note>\n"
        "  </cac:PaymentTerms>\n"
        "  <cac:TaxTotal>\n";
    // The text in before must come directly ahead of the terms. Without an IBAN there is no
    // PaymentMeans, so the closing tag of the customer party takes that place.
    const struct {
        std::optional<std::string> iban;
        std::string before;
    } cases[] = {
        {"NL91ABNA0417164300", "  </cac:PaymentMeans>\n"},
        {std::nullopt, "  </cac:AccountingCustomerParty>\n"},
    };
    for (const auto& c : cases) {
        UblDocument doc;
        doc.supplier.iban = c.iban;
        doc.payment_terms = "Betaling binnen 30 dagen na factuurdatum.";
        const auto xml = write_ubl_invoice(doc);
        EXPECT_NE(xml.find(c.before + terms), std::string::npos) << xml;
    }
}

}  // namespace
}  // namespace quorvane::documents
