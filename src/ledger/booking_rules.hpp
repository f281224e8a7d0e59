#pragma once
// What the bookkeeping product Palomesh is sent and answers when an invoice is
// booked: the booking document, the booking result, and the addresses.
//
//   QV_TRY(auto document, booking_document(invoice, relation_or_none));
//   std::string body = booking_document_text(document);      // compact, declared order
//   auto result = read_book_result(reply_body);               // nullopt: no BookResult
//
// The document's members keep their declared order on the wire (not sorted),
// every member is always written, absent values as null.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/dates.hpp"
#include "discovery/manifest_rules.hpp"
#include "invoicing/error_rules.hpp"
#include "records/document_records.hpp"
#include "records/enumerations.hpp"
#include "records/record_members.hpp"
#include "records/relation_records.hpp"

namespace quorvane::ledger {

struct BookingAddress {
    std::optional<std::string> line1;
    std::optional<std::string> line2;  // always none
    std::optional<std::string> postal_code;
    std::optional<std::string> city;
};

struct BookingCustomer {
    std::optional<std::string> external_id;
    std::string name;
    std::optional<std::string> vat_number;
    std::optional<BookingAddress> address;
    std::optional<std::string> email;
    std::optional<std::string> country;
};

struct BookingLine {
    std::string description;
    std::string quantity;
    std::optional<std::string> unit;
    std::string unit_price;
    records::VatTreatment vat = records::VatTreatment::standard;
    std::optional<std::string> revenue_hint;  // always none
};

struct BookingTotals {
    Decimal net;
    Decimal vat;
    Decimal gross;
};

struct BookingDocument {
    std::string contract;  // the contract version's text, "1.0"
    std::string source;    // "quorvane"
    std::string external_id;
    std::string invoice_number;
    Date issue_date;
    std::optional<Date> due_date;
    std::string currency;
    BookingCustomer customer;
    std::vector<BookingLine> lines;
    BookingTotals totals;
    std::optional<std::string> notes;
    std::optional<std::string> reference;
};

// Palomesh's answer to a booking.
struct BookResult {
    std::string booking_ref;
    std::string document_number;
    bool already_booked = false;
};

}  // namespace quorvane::ledger

template <>
struct quorvane::records::Record<quorvane::ledger::BookingAddress> {
    using T = quorvane::ledger::BookingAddress;
    static constexpr std::string_view name = "BookingAddress";
    static constexpr auto members = std::tuple{
        optional("line1", &T::line1),
        optional("line2", &T::line2),
        optional("postal_code", &T::postal_code),
        optional("city", &T::city),
    };
};

template <>
struct quorvane::records::Record<quorvane::ledger::BookingCustomer> {
    using T = quorvane::ledger::BookingCustomer;
    static constexpr std::string_view name = "BookingCustomer";
    static constexpr auto members = std::tuple{
        optional("external_id", &T::external_id),
        required("name", &T::name),
        optional("vat_number", &T::vat_number),
        optional("address", &T::address),
        optional("email", &T::email),
        optional("country", &T::country),
    };
};

template <>
struct quorvane::records::Record<quorvane::ledger::BookingLine> {
    using T = quorvane::ledger::BookingLine;
    static constexpr std::string_view name = "BookingLine";
    static constexpr auto members = std::tuple{
        required("description", &T::description),
        required("quantity", &T::quantity),
        optional("unit", &T::unit),
        required("unit_price", &T::unit_price),
        required("vat", &T::vat),
        optional("revenue_hint", &T::revenue_hint),
    };
};

template <>
struct quorvane::records::Record<quorvane::ledger::BookingTotals> {
    using T = quorvane::ledger::BookingTotals;
    static constexpr std::string_view name = "BookingTotals";
    static constexpr auto members = std::tuple{
        required("net", &T::net),
        required("vat", &T::vat),
        required("gross", &T::gross),
    };
};

template <>
struct quorvane::records::Record<quorvane::ledger::BookingDocument> {
    using T = quorvane::ledger::BookingDocument;
    static constexpr std::string_view name = "BookingDocument";
    static constexpr auto members = std::tuple{
        required("contract", &T::contract),
        required("source", &T::source),
        required("external_id", &T::external_id),
        required("invoice_number", &T::invoice_number),
        required("issue_date", &T::issue_date),
        optional("due_date", &T::due_date),
        required("currency", &T::currency),
        required("customer", &T::customer),
        required("lines", &T::lines),
        required("totals", &T::totals),
        optional("notes", &T::notes),
        optional("reference", &T::reference),
    };
};

template <>
struct quorvane::records::Record<quorvane::ledger::BookResult> {
    using T = quorvane::ledger::BookResult;
    static constexpr std::string_view name = "BookResult";
    static constexpr auto members = std::tuple{
        required("booking_ref", &T::booking_ref),
        required("document_number", &T::document_number),
        required("already_booked", &T::already_booked),
    };
};

namespace quorvane::ledger {

// The booking document of `invoice` and its customer (none when the relation is
// gone: the customer is then named by the invoice's relation id). Fails only
// when a line's amounts do not compute.
std::expected<BookingDocument, invoicing::InvoiceError> booking_document(const records::Invoice& invoice,
                                                                         const std::optional<records::Relation>& relation);

// The compact JSON text of the document, members in declared order.
std::string booking_document_text(const BookingDocument& document);

// The reply body as a BookResult: one object with the three members (any order,
// others skipped, none repeated) or an array of the three, and only blanks after
// it; nullopt for anything else.
std::optional<BookResult> read_book_result(std::string_view body);

// `ledger_url` without its trailing "/"s, followed by `path`.
std::string ledger_address(std::string_view ledger_url, std::string_view path);

inline constexpr std::string_view booking_path = "/api/v1/sales-invoices/book";
inline constexpr std::string_view health_path = "/api/v1/health";

}  // namespace quorvane::ledger
