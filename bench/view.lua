-- GET /api/v1/invoices/:id over the seeded documents: the ids come from the file
-- BENCH_IDS (one a line), the company from BENCH_COMPANY. Each thread starts at
-- its own place in the list and walks it round.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")

local prepared, next_index

function init(args)
  local company = os.getenv("BENCH_COMPANY")
  prepared = {}
  for id in io.lines(os.getenv("BENCH_IDS")) do
    prepared[#prepared + 1] = wrk.format("GET", "/api/v1/invoices/" .. id .. "?company_id=" .. company)
  end
  assert(#prepared > 0, "no ids in BENCH_IDS")
  next_index = (thread_number * 1009) % #prepared
end

function request()
  count_request()
  next_index = next_index % #prepared + 1
  return prepared[next_index]
end
