-- Loaded by every script of the benchmark (dofile): a cap on the requests each
-- wrk thread sends, the threads' counters gathered at the end, and one summary
-- line for bench/run:
--   BENCH_JSON {"requests":...,"seconds":...,"rps":...,"p50_ms":...,"p99_ms":...}
-- BENCH_MAX_REQUESTS is the cap per thread; a thread that reaches it stops and
-- the line says "capped":true (the rate is then too low, as wrk keeps the clock
-- running for the full duration).

local cap = tonumber(os.getenv("BENCH_MAX_REQUESTS") or "2000000")

-- Globals of each thread, read back in done() through thread:get; setup() also
-- gives each thread its `thread_number` (1, 2, ...).
sent = 0
capped = false
documents = 0

-- Call once per request built.
function count_request()
  sent = sent + 1
  if sent >= cap and not capped then
    capped = true
    wrk.thread:stop()
  end
end

local threads = {}

function setup(thread)
  threads[#threads + 1] = thread
  thread:set("thread_number", #threads)
end

function done(summary, latency, requests)
  local any_capped, docs = false, 0
  for _, thread in ipairs(threads) do
    if thread:get("capped") then any_capped = true end
    docs = docs + (thread:get("documents") or 0)
  end
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format(
    'BENCH_JSON {"requests":%d,"seconds":%.3f,"rps":%.1f,"documents":%d,"documents_per_second":%.1f,' ..
    '"p50_ms":%.3f,"p99_ms":%.3f,"max_ms":%.3f,"capped":%s,' ..
    '"errors":{"connect":%d,"read":%d,"write":%d,"status":%d,"timeout":%d}}\n',
    summary.requests, seconds, summary.requests / seconds, docs, docs / seconds,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000,
    tostring(any_capped), e.connect, e.read, e.write, e.status, e.timeout))
end
