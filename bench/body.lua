-- One request with a body, over and over on every connection: the URL's path with
-- method BENCH_BODY_METHOD, content type BENCH_BODY_TYPE and a body of
-- BENCH_BODY_BYTES bytes.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")

local prepared

function init(args)
  local body = string.rep("b", tonumber(os.getenv("BENCH_BODY_BYTES")))
  prepared = wrk.format(os.getenv("BENCH_BODY_METHOD"), nil, { ["Content-Type"] = os.getenv("BENCH_BODY_TYPE") }, body)
end

function request()
  count_request()
  return prepared
end
