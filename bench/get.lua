-- A plain GET of the URL's path, over and over, on every connection.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")

local prepared

function init(args)
  prepared = wrk.format("GET")
end

function request()
  count_request()
  return prepared
end
