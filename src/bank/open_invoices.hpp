#pragma once
// The company's open invoices as the entry list's matcher and the open-invoice
// list read them, on a connection the caller holds, in its read snapshot.
//
//   QV_TRY(auto open, read_open_invoices(conn, company_id));
//   QV_TRY(auto table, read_open_invoice_table(conn, company_id));
#include <string_view>
#include <vector>

#include "bank/matching_rules.hpp"
#include "http/api_error.hpp"
#include "storage/connection.hpp"

namespace quorvane::bank {

// The company's numbered invoices with an amount open, newest created first,
// each with the name and IBAN of its relation when the company has it. The
// documents are gone through one at a time: only what the list shows of the
// open ones is kept. The first total that cannot be computed is the error.
http::ApiResult<std::vector<OpenInvoice>> read_open_invoices(storage::Connection& conn, std::string_view company_id);

// The same invoices in the same order, taken straight into the matcher's
// compact table as they are read, each relation's texts kept once.
http::ApiResult<OpenInvoiceTable> read_open_invoice_table(storage::Connection& conn, std::string_view company_id);

}  // namespace quorvane::bank
