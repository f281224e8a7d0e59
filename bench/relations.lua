-- Creates relations, each of a name (and external reference) of its own, over
-- and over on every connection: POST to the URL's path with the headers that
-- BENCH_HEADER names ("name: value"), and a body for either route:
--   /api/v1/relations?company_id=...      {"name": ...}            (a session)
--   /api/v1/integration/relations         {"external_ref", "name"} (an API key)
-- `documents` counts the replies of status 200.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")

local path, headers, made

function init(args)
  path = wrk.path
  headers = { ["Content-Type"] = "application/json" }
  local name, value = (os.getenv("BENCH_HEADER") or ""):match("^([^:]+):%s*(.*)$")
  if name then headers[name] = value end
  made = 0
end

function request()
  count_request()
  made = made + 1
  local ref = string.format("bench-%d-%d", thread_number, made)
  return wrk.format("POST", path, headers,
                    string.format('{"external_ref":"%s","name":"Relatie %s"}', ref, ref))
end

function response(status, headers, reply)
  if status == 200 then documents = documents + 1 end
end
