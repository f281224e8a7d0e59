"""The bank figure (bench/README.md): imports the two statement uploads that
bank_statements.py wrote into their companies (10,000 open invoices each),
then lists each company's entries with their suggestions, timing every request
from sending it to the last byte of the reply. Prints one line per measure and
writes them as JSON.

    bank_figure.py --base URL --bodies DIR --lines N --mt940-company A --camt-company B
                   --rounds R --out FILE
"""
import argparse
import json
import statistics
import time
import urllib.request

IMPORT_MS = 2000
LIST_MS = 500


def timed(url, body=None):
    request = urllib.request.Request(url, data=body, method="POST" if body else "GET",
                                     headers={"content-type": "application/json"})
    start = time.perf_counter()
    with urllib.request.urlopen(request, timeout=120) as reply:
        data = reply.read()
        status = reply.status
    return (time.perf_counter() - start) * 1000, status, data


def measure(base, body_path, company, lines, rounds):
    with open(body_path, "rb") as f:
        body = f.read()
    import_ms, status, data = timed(f"{base}/api/v1/bankimport", body)
    reply = json.loads(data)
    problems = []
    if status != 200 or reply.get("imported") != lines:
        problems.append(f"import answered {status} {data[:200]!r}")
    list_times, items, suggested = [], 0, 0
    for _ in range(rounds):
        took, status, data = timed(f"{base}/api/v1/bankimport/entries?company_id={company}")
        list_times.append(took)
        if status != 200:
            problems.append(f"entries answered {status}")
    entries = json.loads(data)["items"]
    items = len(entries)
    suggested = sum(1 for e in entries if e["candidates"])
    if items != lines:
        problems.append(f"{items} entries listed")
    return {"import_ms": round(import_ms, 1), "list_median_ms": round(statistics.median(list_times), 1),
            "list_max_ms": round(max(list_times), 1), "list_ms": [round(t, 1) for t in list_times],
            "entries": items, "entries_with_candidates": suggested, "problems": problems,
            "met": not problems and import_ms < IMPORT_MS and statistics.median(list_times) < LIST_MS}


def main():
    parser = argparse.ArgumentParser()
    for name in ("--base", "--bodies", "--mt940-company", "--camt-company", "--out"):
        parser.add_argument(name, required=True)
    parser.add_argument("--lines", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    figures = {}
    for name, company in (("mt940", args.mt940_company), ("camt053", args.camt_company)):
        figure = measure(args.base, f"{args.bodies}/{name}.json", company, args.lines, args.rounds)
        figure.update({"target": f"import < {IMPORT_MS} ms, list median < {LIST_MS} ms", "lines": args.lines})
        figures["bank_" + name] = figure
        verdict = "PASS" if figure["met"] else "FAIL" + (f" ({'; '.join(figure['problems'])})" if figure["problems"] else "")
        print(f"bank {name:<7} import of {args.lines} lines {figure['import_ms']:.0f} ms (target < {IMPORT_MS} ms), "
              f"entry list {figure['list_median_ms']:.0f} ms median of {args.rounds} (target < {LIST_MS} ms), "
              f"{figure['entries_with_candidates']} with suggestions  {verdict}")
    with open(args.out, "w") as f:
        json.dump(figures, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
