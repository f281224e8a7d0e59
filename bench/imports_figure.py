#!/usr/bin/env python3
"""The imports figure (bench/README.md): a colleague's two-line invoice beside the
largest bank statements a body holds, imported at once.

    bench/imports_figure.py --server BIN [--entries 23886] [--cases 1,4,40]
                            [--clients 4] [--out FILE] [--record FILE --label NAME]

The server is started on 127.0.0.1 over a fresh database in single-user mode.
For each case, that many MT940 statements of `--entries` entries each (every
entry of its own, so none is skipped as a repeat; just under 2 MiB a body) are
posted at once to `POST /api/v1/bankimport`, while `--clients` clients create a
two-line draft (`POST /api/v1/invoices`) and finalize it, over and over, until
the last import has been answered. Printed per case: the creates' p50, p99 and
largest time, the imports' longest, and how many of each were refused (503) or
failed otherwise. Target: at 40 imports the create's p99 under 2 s, and no answer
other than 200 or 503.

`--out` writes the figures as JSON, `--record` adds them to a JSON file under
"imports" and `--label` (run_record.py). Every run is bounded: by its imports,
and a time-out of 120 s per request. Exit status 0 when every case ran.
"""
import argparse
import http.client
import json
import os
import shutil
import tempfile
import threading
import time

from run_record import load_average, record_arguments, save
from slow_readers import free_port, start_server

COMPANY = "default"
P99_TARGET_MS = 2000.0
TARGET_CASE = 40
DRAFT = ('{"relation_id":"%s","issue_date":"2025-03-14","due_date":"2025-04-13","currency":"EUR","lines":['
         '{"line_nr":1,"description":"Advieswerk","quantity":"8","unit":"uur","unit_price":"95.00","vat":"standard"},'
         '{"line_nr":2,"description":"Reiskosten","quantity":"120","unit":"km","unit_price":"0.23","vat":"zero"}]}')


def post(conn, path, body):
    """(status, reply, milliseconds) of one POST on `conn`."""
    started = time.perf_counter()
    conn.request("POST", path, body=body, headers={"content-type": "application/json"})
    r = conn.getresponse()
    data = r.read()
    return r.status, data, (time.perf_counter() - started) * 1000.0


def statement(case, k, entries):
    out = [":20:BENCH", ":25:NL91ABNA0417164300", ":28C:1/1", ":60F:C250101EUR1000,00"]
    for i in range(entries):
        month, day = 1 + i % 12, 1 + i % 28
        out.append(f":61:25{month:02d}{day:02d}{month:02d}{day:02d}C{40 + i % 600},{i % 100:02d}NTRFNONREF")
        out.append(f":86:/EREF/{i:06d}/REMI/C{case}I{k:02d} FACTUUR 2025-{1 + i % 9999:04d}")
    out.append(":62F:C251231EUR1000,00")
    return json.dumps({"company_id": COMPANY, "content": "\n".join(out) + "\n", "filename": f"{case}-{k}.sta"})


def percentile(values, p):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100.0))]


def run_case(port, relation, case, imports, entries, clients):
    bodies = [statement(case, k, entries) for k in range(imports)]
    done = threading.Event()
    creates, import_ms, statuses, lock = [], [], {"create": {}, "finalize": {}, "import": {}}, threading.Lock()

    def count(kind, status):
        with lock:
            statuses[kind][str(status)] = statuses[kind].get(str(status), 0) + 1

    def colleague():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        while not done.is_set():
            status, data, took = post(conn, f"/api/v1/invoices?company_id={COMPANY}", DRAFT % relation)
            count("create", status)
            with lock:
                creates.append(took)
            if status != 200:
                continue
            draft = json.loads(data)["id"]
            status, _, _ = post(conn, f"/api/v1/invoices/{draft}/finalize?company_id={COMPANY}", "")
            count("finalize", status)
        conn.close()

    def importer(body):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        status, _, took = post(conn, "/api/v1/bankimport", body)
        count("import", status)
        with lock:
            import_ms.append(took)
        conn.close()

    writers = [threading.Thread(target=colleague) for _ in range(clients)]
    uploads = [threading.Thread(target=importer, args=(body,)) for body in bodies]
    for t in writers + uploads:
        t.start()
    for t in uploads:
        t.join()
    done.set()
    for t in writers:
        t.join()
    other = sum(n for kind in statuses.values() for s, n in kind.items() if s not in ("200", "503"))
    return {"imports": imports, "entries": entries, "creates": len(creates),
            "create_p50_ms": round(percentile(creates, 50), 1), "create_p99_ms": round(percentile(creates, 99), 1),
            "create_max_ms": round(max(creates), 1), "import_max_ms": round(max(import_ms), 1),
            "statuses": statuses, "answers_not_200_or_503": other}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--entries", type=int, default=23886)
    parser.add_argument("--cases", default="1,4,40")
    parser.add_argument("--clients", type=int, default=4)
    record_arguments(parser)
    args = parser.parse_args()
    load_start = load_average()
    tmp = tempfile.mkdtemp(prefix="quorvane-imports.")
    port = free_port()
    proc = start_server(args.server, os.path.join(tmp, "quorvane.db"), port, tmp)
    figures = {}
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        status, data, _ = post(conn, f"/api/v1/relations?company_id={COMPANY}", json.dumps({"name": "Klant"}))
        if status != 200:
            raise SystemExit(f"the customer was not created: {status} {data[:200]!r}")
        relation = json.loads(data)["id"]
        conn.close()
        for case, imports in enumerate(int(n) for n in args.cases.split(",")):
            figures[str(imports)] = f = run_case(port, relation, case, imports, args.entries, args.clients)
            met = f["answers_not_200_or_503"] == 0 and (imports != TARGET_CASE or f["create_p99_ms"] < P99_TARGET_MS)
            print(f"imports {imports:>2} x {args.entries}: 2-line create p50 {f['create_p50_ms']} ms, "
                  f"p99 {f['create_p99_ms']} ms, max {f['create_max_ms']} ms over {f['creates']} creates; "
                  f"longest import {f['import_max_ms']} ms; statuses {json.dumps(f['statuses'], sort_keys=True)} "
                  f"{'PASS' if met else 'FAIL'}", flush=True)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        shutil.rmtree(tmp, ignore_errors=True)
    save(args, "imports", load_start, figures)


if __name__ == "__main__":
    main()
