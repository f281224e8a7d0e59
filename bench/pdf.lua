-- GET of one document's PDF (GET /api/v1/invoices/:id/pdf, built-in renderer),
-- over and over, on every connection. Each reply whose body starts with "%PDF-"
-- counts as a document, so that the summary can tell PDFs from error replies.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")

local prepared

function init(args)
  prepared = wrk.format("GET")
end

function request()
  count_request()
  return prepared
end

function response(status, headers, body)
  if status == 200 and body:sub(1, 5) == "%PDF-" then
    documents = documents + 1
  end
end
