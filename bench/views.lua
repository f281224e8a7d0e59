-- The dashboard's four views of one company (BENCH_COMPANY), one after the other
-- on every connection, each connection starting at its own view: what a user
-- with the dashboard open in a few tabs asks for.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")

local prepared, next_index

function init(args)
  local company = os.getenv("BENCH_COMPANY")
  prepared = {}
  for _, path in ipairs({"/api/v1/dashboard/summary", "/api/v1/dashboard/revenue",
                         "/api/v1/dashboard/top-customers", "/api/v1/dashboard/liquidity"}) do
    prepared[#prepared + 1] = wrk.format("GET", path .. "?company_id=" .. company)
  end
  next_index = thread_number % #prepared
end

function request()
  count_request()
  next_index = next_index % #prepared + 1
  return prepared[next_index]
end
