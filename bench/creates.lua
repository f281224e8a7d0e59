-- Creates one record per request, each of its own: POST to the URL's path (and
-- query) with the header that BENCH_HEADER names ("name: value"), the body made
-- for the route that BENCH_ROUTE names:
--   relations    {"name"}                             POST /api/v1/relations
--   catalog      {"kind","description","unit_price","vat"}  POST /api/v1/catalog
--   integration  {"external_ref","name"}              POST /api/v1/integration/relations
--   invoice      a draft of three lines for relation R0001, its reference its own
--                                                     POST /api/v1/invoices
-- `documents` counts the replies of status 200.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")

local lines = [[{"line_nr":1,"description":"Advieswerk","quantity":"8","unit":"uur","unit_price":"95.00","vat":"standard"},]] ..
  [[{"line_nr":2,"description":"Reiskosten","quantity":"120","unit":"km","unit_price":"0.23","vat":"zero"},]] ..
  [[{"line_nr":3,"description":"Handboek","quantity":"2","unit_price":"34.50","vat":"reduced","discount_pct":"10"}]]

local bodies = {
  relations = function(ref) return string.format('{"name":"Relatie %s"}', ref) end,
  catalog = function(ref)
    return string.format('{"kind":"product","description":"Artikel %s","unit_price":"12.50","vat":"standard"}', ref)
  end,
  integration = function(ref) return string.format('{"external_ref":"%s","name":"Relatie %s"}', ref, ref) end,
  invoice = function(ref)
    return string.format('{"relation_id":"R0001","issue_date":"2025-03-14","due_date":"2025-04-13",' ..
                         '"currency":"EUR","reference":"%s","lines":[%s]}', ref, lines)
  end,
}

local path, headers, body_of, made

function init(args)
  path = wrk.path
  headers = { ["Content-Type"] = "application/json" }
  local name, value = (os.getenv("BENCH_HEADER") or ""):match("^([^:]+):%s*(.*)$")
  if name then headers[name] = value end
  body_of = bodies[os.getenv("BENCH_ROUTE") or ""] or error("BENCH_ROUTE names no route")
  made = 0
end

function request()
  count_request()
  made = made + 1
  return wrk.format("POST", path, headers, body_of(string.format("bench-%d-%d", thread_number, made)))
end

function response(status, headers, reply)
  if status == 200 then documents = documents + 1 end
end
