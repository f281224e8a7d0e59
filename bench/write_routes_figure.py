#!/usr/bin/env python3
"""The writes figure (bench/README.md): records created outside a document beside
a document's draft, at the same connections in the same run.

    bench/write_routes_figure.py --server BIN [--seconds 5] [--warmup 1] [--rounds 3]
                                 [--connections 16] [--max-requests N]
                                 [--out FILE] [--record FILE --label NAME]

The server is started on 127.0.0.1 over a fresh database, not in single-user
mode; the administrator logs in and makes one API key of company
`bench-integration`. Then, `--rounds` times, one run of `--seconds` each (wrk,
creates.lua, every request a record of its own) at `--connections` connections:

  invoice      `POST /api/v1/invoices`, a draft of three lines (session)
  relations    `POST /api/v1/relations` (session)
  catalog      `POST /api/v1/catalog` (session)
  integration  `POST /api/v1/integration/relations` (the key)

Per route the round with the median p99 counts. Target: the p99 of each of the
other three at most 3 times the draft's, and every request answered 200.

Prints one line per route; `--out` writes the figures as JSON (bench/run merges
them into results.json under "writes"), `--record` adds them to a JSON file
under "writes" and `--label` (run_record.py). Every run is bounded by its
duration and a request cap per thread. Exit status 0 when every run ran, met or
not.
"""
import argparse

from integration_figure import call, with_key_server, wrk
from run_record import load_average, record_arguments, save

COMPANY = "bench-writes"
P99_TARGET = 3.0
ROUTES = [
    ("invoice", f"/api/v1/invoices?company_id={COMPANY}", "session"),
    ("relations", f"/api/v1/relations?company_id={COMPANY}", "session"),
    ("catalog", f"/api/v1/catalog?company_id={COMPANY}", "session"),
    ("integration", "/api/v1/integration/relations", "key"),
]


def refused(run):
    return run["requests"] - run["documents"] + sum(run["errors"].values())


def measure(port, sid, key, connections, seconds, warmup, max_requests, rounds):
    headers = {"session": f"x-session-id: {sid}", "key": f"authorization: Bearer {key}"}
    runs = {route: [] for route, _, _ in ROUTES}
    for _ in range(rounds):
        for route, path, who in ROUTES:
            runs[route].append(wrk(port, path, headers[who], connections, seconds, warmup, max_requests,
                                   script="creates.lua", BENCH_ROUTE=route))
    figures = {"connections": connections}
    for route, _, _ in ROUTES:
        ordered = sorted(runs[route], key=lambda run: run["p99_ms"])
        figures[route] = dict(ordered[len(ordered) // 2], refused=sum(refused(run) for run in runs[route]),
                              p99s=[run["p99_ms"] for run in runs[route]])
    draft = figures["invoice"]["p99_ms"]
    for route, _, _ in ROUTES[1:]:
        f = figures[route]
        f["of_draft"] = round(f["p99_ms"] / draft, 2) if draft else 0.0
        f["met"] = f["of_draft"] <= P99_TARGET and f["refused"] == 0
    figures["met"] = figures["invoice"]["refused"] == 0 and all(figures[route]["met"] for route, _, _ in ROUTES[1:])
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    for name, default in (("seconds", 5), ("warmup", 1), ("connections", 16), ("rounds", 3),
                          ("max-requests", 2_000_000)):
        parser.add_argument(f"--{name}", type=int, default=default)
    record_arguments(parser)
    args = parser.parse_args()

    load_start = load_average()

    def work(port, sid, key):
        call(port, "POST", f"/api/v1/relations?company_id={COMPANY}", {"id": "R0001", "name": "Klant"},
             {"x-session-id": sid})
        return measure(port, sid, key, args.connections, args.seconds, args.warmup, args.max_requests, args.rounds)

    figures = with_key_server(args.server, work)
    for route, path, _ in ROUTES:
        f = figures[route]
        line = (f"writes at {args.connections} connections, POST {path.split('?')[0]}: {f['rps']:.0f}/s, "
                f"p50 {f['p50_ms']:.2f} ms, p99 {f['p99_ms']:.2f} ms, max {f['max_ms']:.2f} ms, "
                f"{f['refused']} refused")
        if "of_draft" in f:
            line += f", p99 {f['of_draft']:.2f} x the draft's (target <= {P99_TARGET})  " + \
                ("PASS" if f["met"] else "FAIL")
        print(line)
    save(args, "writes", load_start, figures)


if __name__ == "__main__":
    main()
