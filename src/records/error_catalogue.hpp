/*
 * Pairs error keys with HTTP statuses in two steps: named character arrays first, then a constexpr
 * table whose rows refer to those arrays, so that a key's text is spelled only once. Both lists
 * run in the same alphabetical order of constant names, which makes them easy to compare. The
 * compiler rejects a row that names an undeclared constant but accepts a constant without a row,
 * so adding a key means editing both. The table is constant data; no code here looks up a key or
 * sends a status.
 */
#pragma once
// Every error key a client can be answered with, each once, with the HTTP
// status it goes with, as the setting catalogue holds every setting. Code names
// a key by its constant here, never as a literal; docs/api.md ("Error keys")
// says what each means to a client, and a test holds src/, this list and that
// table to each other, so a new key needs its row.
//
//   return std::unexpected(http::validation_error(records::error_keys::payment_invalid_amount));
//
// A key that ends in ":" is answered with a reason after it
// ("error.nodl.failed:unexpected end of input").
#include <array>
#include <string_view>

namespace quorvane::records {

namespace error_keys {
// `inline` gives each array a single definition however many source files include this header. The
// arrays keep their terminating null, so a key works as a C string as well as a string_view. This
// key goes with 409, not with the 400 that most rows carry.
inline constexpr char already_exists[] = "error.already_exists";
inline constexpr char apikey_name_required[] = "error.apikey.name_required";
// Shares 401 with `integration_unauthorized` and `unauthorized`, so the status alone does not tell
// the three apart; the key does.
inline constexpr char auth_failed[] = "error.auth_failed";
inline constexpr char bankimport_already_booked[] = "error.bankimport.already_booked";
inline constexpr char bankimport_empty[] = "error.bankimport.empty";
inline constexpr char bankimport_malformed[] = "error.bankimport.malformed";
inline constexpr char bankimport_not_credit[] = "error.bankimport.not_credit";
inline constexpr char branding_logo_empty[] = "error.branding.logo_empty";
inline constexpr char branding_logo_type[] = "error.branding.logo_type";
inline constexpr char catalog_description_required[] = "error.catalog.description_required";
inline constexpr char catalog_import_empty[] = "error.catalog.import_empty";
inline constexpr char catalog_import_failed[] = "error.catalog.import_failed";
inline constexpr char catalog_import_no_columns[] = "error.catalog.import_no_columns";
inline constexpr char catalog_invalid_price[] = "error.catalog.invalid_price";
inline constexpr char company_name_required[] = "error.company.name_required";
// The whole `connector_` group is listed with 400, including `connector_unavailable` and
// `connector_unreachable`. Code that looks only at the status class will count these among the
// client errors, not among the 5xx ones.
inline constexpr char connector_bad_response[] = "error.connector.bad_response";
inline constexpr char connector_base_url_required[] = "error.connector.base_url_required";
inline constexpr char connector_name_required[] = "error.connector.name_required";
inline constexpr char connector_not_implemented[] = "error.connector.not_implemented";
inline constexpr char connector_test_failed[] = "error.connector.test_failed";
inline constexpr char connector_unavailable[] = "error.connector.unavailable";
inline constexpr char connector_unknown[] = "error.connector.unknown";
inline constexpr char connector_unreachable[] = "error.connector.unreachable";
inline constexpr char delivery_failed[] = "error.delivery.failed";
inline constexpr char delivery_no_email[] = "error.delivery.no_email";
inline constexpr char dunning_invalid_amount[] = "error.dunning.invalid_amount";
inline constexpr char dunning_invalid_days[] = "error.dunning.invalid_days";
inline constexpr char dunning_invalid_ordinal[] = "error.dunning.invalid_ordinal";
inline constexpr char dunning_invalid_rate[] = "error.dunning.invalid_rate";
inline constexpr char dunning_name_required[] = "error.dunning.name_required";
inline constexpr char dunning_no_due_date[] = "error.dunning.no_due_date";
// `ledger_not_finalized` and `payment_not_finalized` end the same way but are separate keys. The
// middle part of the text tells them apart, so one cannot stand in for another.
inline constexpr char dunning_not_finalized[] = "error.dunning.not_finalized";
inline constexpr char dunning_not_open[] = "error.dunning.not_open";
inline constexpr char dunning_nothing_due[] = "error.dunning.nothing_due";
inline constexpr char dunning_only_invoice[] = "error.dunning.only_invoice";
inline constexpr char dunning_segment_required[] = "error.dunning.segment_required";
// The only key listed with 403; the keys about authorization that go with 401 are separate.
inline constexpr char forbidden[] = "error.forbidden";
inline constexpr char integration_customer_required[] = "error.integration.customer_required";
// Listed with 409, unlike the rest of the `integration_` group, which has 401 for
// `integration_unauthorized` and 400 for the others.
inline constexpr char integration_day_closed[] = "error.integration.day_closed";
inline constexpr char integration_external_ref_required[] = "error.integration.external_ref_required";
inline constexpr char integration_name_required[] = "error.integration.name_required";
inline constexpr char integration_unauthorized[] = "error.integration.unauthorized";
// The only key listed with 500. It has no variant ending in ":", so no form for a reason is
// declared for it.
inline constexpr char internal[] = "error.internal";
inline constexpr char invoice_invalid_discount[] = "error.invoice.invalid_discount";
inline constexpr char invoice_invalid_price[] = "error.invoice.invalid_price";
inline constexpr char invoice_invalid_quantity[] = "error.invoice.invalid_quantity";
inline constexpr char invoice_invalid_vat[] = "error.invoice.invalid_vat";
inline constexpr char invoice_kind_disabled[] = "error.invoice.kind_disabled";
inline constexpr char invoice_no_lines[] = "error.invoice.no_lines";
inline constexpr char invoice_no_relation[] = "error.invoice.no_relation";
inline constexpr char invoice_not_draft[] = "error.invoice.not_draft";
// A different key from `invoice_no_lines`, although both go with 400: the texts are
// "error.invoice.ubl_no_lines" and "error.invoice.no_lines".
inline constexpr char invoice_ubl_no_lines[] = "error.invoice.ubl_no_lines";
inline constexpr char invoice_ubl_only_invoice[] = "error.invoice.ubl_only_invoice";
inline constexpr char invoice_unknown_relation[] = "error.invoice.unknown_relation";
inline constexpr char ledger_failed[] = "error.ledger.failed";
// The colon is part of the constant, so a reason is appended directly: "error.ledger.failed:" plus
// "timeout" gives "error.ledger.failed:timeout". That full text equals neither this key nor
// `ledger_failed`, so an exact comparison with the table finds it only after the reason has been
// cut off behind the colon.
inline constexpr char ledger_failed_with_reason[] = "error.ledger.failed:";
inline constexpr char ledger_not_finalized[] = "error.ledger.not_finalized";
inline constexpr char ledger_unreachable[] = "error.ledger.unreachable";
inline constexpr char nodl_failed[] = "error.nodl.failed";
// Same pairing as for the ledger: `nodl_failed` is the complete key when there is no reason, and
// this one is the start of a longer text. Both have a row, and both rows say 400, so the status
// does not depend on whether a reason is given.
inline constexpr char nodl_failed_with_reason[] = "error.nodl.failed:";
inline constexpr char nodl_unreachable[] = "error.nodl.unreachable";
// The only key listed with 404. Its text has no middle part, so it does not say what kind of thing
// was not found.
inline constexpr char not_found[] = "error.not_found";
// "error.pay." and "error.payment." are two groups. A prefix test on "error.pay" without the final
// dot would match both.
inline constexpr char pay_failed[] = "error.pay.failed";
inline constexpr char pay_not_configured[] = "error.pay.not_configured";
inline constexpr char pay_nothing_open[] = "error.pay.nothing_open";
inline constexpr char pay_unsupported[] = "error.pay.unsupported";
inline constexpr char payment_invalid_amount[] = "error.payment.invalid_amount";
inline constexpr char payment_invalid_date[] = "error.payment.invalid_date";
inline constexpr char payment_not_finalized[] = "error.payment.not_finalized";
inline constexpr char pos_nothing_to_close[] = "error.pos.nothing_to_close";
inline constexpr char pos_register_required[] = "error.pos.register_required";
// The only key listed with 429; `server_busy` is kept apart from it with 503.
inline constexpr char rate_limited[] = "error.rate_limited";
inline constexpr char recurring_end_before_start[] = "error.recurring.end_before_start";
inline constexpr char recurring_title_required[] = "error.recurring.title_required";
// One of the three keys listed with 409, next to `already_exists` and `integration_day_closed`.
inline constexpr char relation_in_use[] = "error.relation.in_use";
inline constexpr char relation_name_required[] = "error.relation.name_required";
// With `internal`, one of the only two keys listed with a 5xx status.
inline constexpr char server_busy[] = "error.server_busy";
inline constexpr char unauthorized[] = "error.unauthorized";
inline constexpr char user_last_admin[] = "error.user.last_admin";
inline constexpr char user_name_required[] = "error.user.name_required";
inline constexpr char user_password_weak[] = "error.user.password_weak";
inline constexpr char user_self_change[] = "error.user.self_change";
inline constexpr char user_self_delete[] = "error.user.self_delete";
inline constexpr char webhook_not_configured[] = "error.webhook.not_configured";
}  // namespace error_keys

// Rows are filled by position, key first and then status, so swapping the members would break the
// table below.
struct ErrorKeyEntry {
    // Does not own its text. The rows below point at the constants above, which live as long as
    // the program.
    std::string_view key;
    int status;
};

// The element type and the size are deduced from the rows, so there is no count to adjust when a
// row is added. This works because each row spells out ErrorKeyEntry; bare braces would leave
// nothing to deduce from. Nothing in this declaration detects a duplicate or a missing key, since
// the compiler sees only a list of values.
inline constexpr std::array error_catalogue{
    ErrorKeyEntry{error_keys::already_exists, 409},
    ErrorKeyEntry{error_keys::apikey_name_required, 400},
    ErrorKeyEntry{error_keys::auth_failed, 401},
    ErrorKeyEntry{error_keys::bankimport_already_booked, 400},
    ErrorKeyEntry{error_keys::bankimport_empty, 400},
    ErrorKeyEntry{error_keys::bankimport_malformed, 400},
    ErrorKeyEntry{error_keys::bankimport_not_credit, 400},
    ErrorKeyEntry{error_keys::branding_logo_empty, 400},
    ErrorKeyEntry{error_keys::branding_logo_type, 400},
    ErrorKeyEntry{error_keys::catalog_description_required, 400},
    ErrorKeyEntry{error_keys::catalog_import_empty, 400},
    ErrorKeyEntry{error_keys::catalog_import_failed, 400},
    ErrorKeyEntry{error_keys::catalog_import_no_columns, 400},
    ErrorKeyEntry{error_keys::catalog_invalid_price, 400},
    ErrorKeyEntry{error_keys::company_name_required, 400},
    ErrorKeyEntry{error_keys::connector_bad_response, 400},
    ErrorKeyEntry{error_keys::connector_base_url_required, 400},
    ErrorKeyEntry{error_keys::connector_name_required, 400},
    ErrorKeyEntry{error_keys::connector_not_implemented, 400},
    ErrorKeyEntry{error_keys::connector_test_failed, 400},
    ErrorKeyEntry{error_keys::connector_unavailable, 400},
    ErrorKeyEntry{error_keys::connector_unknown, 400},
    ErrorKeyEntry{error_keys::connector_unreachable, 400},
    ErrorKeyEntry{error_keys::delivery_failed, 400},
    ErrorKeyEntry{error_keys::delivery_no_email, 400},
    ErrorKeyEntry{error_keys::dunning_invalid_amount, 400},
    ErrorKeyEntry{error_keys::dunning_invalid_days, 400},
    ErrorKeyEntry{error_keys::dunning_invalid_ordinal, 400},
    ErrorKeyEntry{error_keys::dunning_invalid_rate, 400},
    ErrorKeyEntry{error_keys::dunning_name_required, 400},
    ErrorKeyEntry{error_keys::dunning_no_due_date, 400},
    ErrorKeyEntry{error_keys::dunning_not_finalized, 400},
    ErrorKeyEntry{error_keys::dunning_not_open, 400},
    ErrorKeyEntry{error_keys::dunning_nothing_due, 400},
    ErrorKeyEntry{error_keys::dunning_only_invoice, 400},
    ErrorKeyEntry{error_keys::dunning_segment_required, 400},
    ErrorKeyEntry{error_keys::forbidden, 403},
    ErrorKeyEntry{error_keys::integration_customer_required, 400},
    ErrorKeyEntry{error_keys::integration_day_closed, 409},
    ErrorKeyEntry{error_keys::integration_external_ref_required, 400},
    ErrorKeyEntry{error_keys::integration_name_required, 400},
    ErrorKeyEntry{error_keys::integration_unauthorized, 401},
    ErrorKeyEntry{error_keys::internal, 500},
    ErrorKeyEntry{error_keys::invoice_invalid_discount, 400},
    ErrorKeyEntry{error_keys::invoice_invalid_price, 400},
    ErrorKeyEntry{error_keys::invoice_invalid_quantity, 400},
    ErrorKeyEntry{error_keys::invoice_invalid_vat, 400},
    ErrorKeyEntry{error_keys::invoice_kind_disabled, 400},
    ErrorKeyEntry{error_keys::invoice_no_lines, 400},
    ErrorKeyEntry{error_keys::invoice_no_relation, 400},
    ErrorKeyEntry{error_keys::invoice_not_draft, 400},
    ErrorKeyEntry{error_keys::invoice_ubl_no_lines, 400},
    ErrorKeyEntry{error_keys::invoice_ubl_only_invoice, 400},
    ErrorKeyEntry{error_keys::invoice_unknown_relation, 400},
    ErrorKeyEntry{error_keys::ledger_failed, 400},
    ErrorKeyEntry{error_keys::ledger_failed_with_reason, 400},
    ErrorKeyEntry{error_keys::ledger_not_finalized, 400},
    ErrorKeyEntry{error_keys::ledger_unreachable, 400},
    ErrorKeyEntry{error_keys::nodl_failed, 400},
    ErrorKeyEntry{error_keys::nodl_failed_with_reason, 400},
    ErrorKeyEntry{error_keys::nodl_unreachable, 400},
    ErrorKeyEntry{error_keys::not_found, 404},
    ErrorKeyEntry{error_keys::pay_failed, 400},
    ErrorKeyEntry{error_keys::pay_not_configured, 400},
    ErrorKeyEntry{error_keys::pay_nothing_open, 400},
    ErrorKeyEntry{error_keys::pay_unsupported, 400},
    ErrorKeyEntry{error_keys::payment_invalid_amount, 400},
    ErrorKeyEntry{error_keys::payment_invalid_date, 400},
    ErrorKeyEntry{error_keys::payment_not_finalized, 400},
    ErrorKeyEntry{error_keys::pos_nothing_to_close, 400},
    ErrorKeyEntry{error_keys::pos_register_required, 400},
    ErrorKeyEntry{error_keys::rate_limited, 429},
    ErrorKeyEntry{error_keys::recurring_end_before_start, 400},
    ErrorKeyEntry{error_keys::recurring_title_required, 400},
    ErrorKeyEntry{error_keys::relation_in_use, 409},
    ErrorKeyEntry{error_keys::relation_name_required, 400},
    ErrorKeyEntry{error_keys::server_busy, 503},
    ErrorKeyEntry{error_keys::unauthorized, 401},
    ErrorKeyEntry{error_keys::user_last_admin, 400},
    ErrorKeyEntry{error_keys::user_name_required, 400},
    ErrorKeyEntry{error_keys::user_password_weak, 400},
    ErrorKeyEntry{error_keys::user_self_change, 400},
    ErrorKeyEntry{error_keys::user_self_delete, 400},
    ErrorKeyEntry{error_keys::webhook_not_configured, 400},
};

}  // namespace quorvane::records
