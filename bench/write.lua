-- The write path: each document is a POST /api/v1/invoices (a draft of three
-- lines) followed by a POST /api/v1/invoices/:id/finalize. A created draft's id
-- waits in the thread's queue until a connection of the thread is free to
-- finalize it; `documents` counts the finalized ones.
--
-- The document is the one bench/reference_writer.cpp writes straight into SQLite.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")

local body = [[{"relation_id":"R0001","issue_date":"2025-03-14","due_date":"2025-04-13",]] ..
  [["currency":"EUR","reference":"bench","lines":[]] ..
  [[{"line_nr":1,"description":"Advieswerk","quantity":"8","unit":"uur","unit_price":"95.00","vat":"standard"},]] ..
  [[{"line_nr":2,"description":"Reiskosten","quantity":"120","unit":"km","unit_price":"0.23","vat":"zero"},]] ..
  [[{"line_nr":3,"description":"Handboek","quantity":"2","unit_price":"34.50","vat":"reduced","discount_pct":"10"}]] ..
  [[]}]]

local company, create, drafts

function init(args)
  company = os.getenv("BENCH_COMPANY")
  create = wrk.format("POST", "/api/v1/invoices?company_id=" .. company,
                      { ["Content-Type"] = "application/json" }, body)
  drafts = {}
end

function request()
  count_request()
  local id = table.remove(drafts)
  if id then
    return wrk.format("POST", "/api/v1/invoices/" .. id .. "/finalize?company_id=" .. company)
  end
  return create
end

function response(status, headers, reply)
  if status ~= 200 then return end
  if reply:find('"status":"finalized"', 1, true) then
    documents = documents + 1
  else
    local id = reply:match('"id":"(%x+)"')
    if id then drafts[#drafts + 1] = id end
  end
end
