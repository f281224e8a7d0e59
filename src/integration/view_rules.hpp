#pragma once
// The replies of the integration routes: the sale status view, the open day of
// a till, and the upsert reply of the master-data pushes. Members come out in
// ascending order of their names; amounts are decimal texts.
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "integration/pos_rules.hpp"
#include "records/document_records.hpp"
#include "records/record_text_writer.hpp"

namespace quorvane::integration {

// {external_ref, id, kind, number, open, paid, status, total}: `total` is the
// gross total (0 when a line does not compute), `open` is total minus paid,
// not clamped.
records::ObjectText sale_status_text(const records::Invoice& document, const Decimal& paid,
                                     std::string_view external_ref);

// The gross total of open till lines as if their prices include VAT; 0 when a
// line does not compute.
Decimal open_total(const std::vector<PosLine>& lines);

// {business_day, closed: false, open_count, open_total, register}.
records::ObjectText open_day_text(std::string_view register_, std::string_view day, const std::vector<PosLine>& lines);

// {created, external_ref, id}.
records::ObjectText upsert_text(bool created, std::string_view external_ref, std::string_view id);

}  // namespace quorvane::integration
