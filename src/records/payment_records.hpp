#pragma once
// The bodies of payments, bank-statement import, bulk e-mail and connector
// configurations. The routes trim, parse and check the texts; these records
// only take them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record_members.hpp"
#include "records/request_refusal.hpp"

namespace quorvane::records {

// A payment recorded on a finalized invoice.
struct PaymentBody {
    std::optional<std::string> company_id;
    // A decimal number as text; the route refuses one that is no number above zero.
    std::string amount;
    // The payment route takes today when it is absent or blank, and refuses a
    // text that does not read as a "%Y-%m-%d" date.
    std::optional<std::string> paid_on;
    // None: the route records "manual".
    std::optional<std::string> method;
    std::optional<std::string> reference;

    bool operator==(const PaymentBody&) const = default;
};

template <>
struct Record<PaymentBody> {
    static constexpr std::string_view name = "PaymentBody";
    static constexpr auto members = std::tuple{
        optional("company_id", &PaymentBody::company_id, ArrayEnd::needs_element),
        required("amount", &PaymentBody::amount),
        optional("paid_on", &PaymentBody::paid_on),
        optional("method", &PaymentBody::method),
        optional("reference", &PaymentBody::reference),
    };
};

// Books a bank-statement line as a payment on an invoice.
struct ConfirmBody {
    std::optional<std::string> company_id;
    std::string invoice_id;

    bool operator==(const ConfirmBody&) const = default;
};

template <>
struct Record<ConfirmBody> {
    static constexpr std::string_view name = "ConfirmBody";
    static constexpr auto members = std::tuple{
        optional("company_id", &ConfirmBody::company_id, ArrayEnd::needs_element),
        required("invoice_id", &ConfirmBody::invoice_id),
    };
};

// Names only the company (ignoring a bank-statement line).
struct CompanyBody {
    std::optional<std::string> company_id;

    bool operator==(const CompanyBody&) const = default;
};

template <>
struct Record<CompanyBody> {
    static constexpr std::string_view name = "CompanyBody";
    static constexpr auto members = std::tuple{
        optional("company_id", &CompanyBody::company_id, ArrayEnd::needs_element),
    };
};

namespace bankimport {

// One bank-statement file (MT940 text or CAMT.053 XML).
struct ImportBody {
    std::optional<std::string> company_id;
    std::optional<std::string> filename;
    std::string content;

    bool operator==(const ImportBody&) const = default;
};

}  // namespace bankimport

template <>
struct Record<bankimport::ImportBody> {
    static constexpr std::string_view name = "ImportBody";
    static constexpr auto members = std::tuple{
        optional("company_id", &bankimport::ImportBody::company_id, ArrayEnd::needs_element),
        optional("filename", &bankimport::ImportBody::filename),
        required("content", &bankimport::ImportBody::content),
    };
};

// E-mails several invoices at once.
struct BulkEmailBody {
    std::optional<std::string> company_id;
    std::vector<std::string> ids;

    bool operator==(const BulkEmailBody&) const = default;
};

template <>
struct Record<BulkEmailBody> {
    static constexpr std::string_view name = "BulkEmailBody";
    static constexpr auto members = std::tuple{
        optional("company_id", &BulkEmailBody::company_id, ArrayEnd::needs_element),
        required("ids", &BulkEmailBody::ids),
    };
};

// Creates or changes a connector configuration.
struct SaveBody {
    std::optional<std::string> company_id;
    // A connector kind; the change route ignores it.
    std::optional<std::string> provider;
    std::optional<std::string> name;
    // Any JSON value, null when not given; in use an object of settings.
    nlohmann::json config;
    // Any JSON value, null when not given; stored only when it is an object
    // holding at least one non-blank text.
    nlohmann::json credentials;
    bool active = true;
    // Minutes between synchronisations, 0 meaning none; stored as 0 when negative.
    std::int64_t sync_interval_minutes = 0;

    bool operator==(const SaveBody&) const = default;
};

template <>
struct Record<SaveBody> {
    static constexpr std::string_view name = "SaveBody";
    static constexpr auto members = std::tuple{
        optional("company_id", &SaveBody::company_id, ArrayEnd::needs_element),
        optional("provider", &SaveBody::provider, ArrayEnd::needs_element),
        optional("name", &SaveBody::name, ArrayEnd::needs_element),
        defaulted("config", &SaveBody::config),
        defaulted("credentials", &SaveBody::credentials),
        defaulted("active", &SaveBody::active, true),
        defaulted("sync_interval_minutes", &SaveBody::sync_interval_minutes, std::int64_t{0}),
    };
};


}  // namespace quorvane::records
