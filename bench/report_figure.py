"""The report figure (bench/README.md): the revenue report and the invoices
export of a company of 10,000 finalized documents, one request at a time on
the quiet server, each timed from sending it to the last byte of the reply.
Prints one line per route and writes the figures as JSON.

    report_figure.py --base URL --company C --documents N --rounds R --out FILE
"""
import argparse
import json
import statistics
import time
import urllib.request

LIMIT_MS = 200


def timed(url):
    start = time.perf_counter()
    with urllib.request.urlopen(url, timeout=120) as reply:
        data = reply.read()
        status = reply.status
    return (time.perf_counter() - start) * 1000, status, data


def counted(name, data):
    """What the reply holds: the documents in the revenue total's month buckets,
    or the rows of the CSV file."""
    if name == "revenue":
        return len(json.loads(data)["by_month"])
    return data.count(b"\n") - 1


def measure(base, name, path, company, rounds):
    url = f"{base}{path}?company_id={company}"
    timed(url)  # one warm-up request
    times, problems, size = [], [], None
    for _ in range(rounds):
        took, status, data = timed(url)
        times.append(took)
        if status != 200:
            problems.append(f"answered {status}")
        size = counted(name, data)
    worst = max(times)
    return {"median_ms": round(statistics.median(times), 1), "max_ms": round(worst, 1),
            "runs_ms": [round(t, 1) for t in times], "reply_size": size, "problems": problems,
            "target": f"every request < {LIMIT_MS} ms", "met": not problems and worst < LIMIT_MS}


def main():
    parser = argparse.ArgumentParser()
    for name in ("--base", "--company", "--out"):
        parser.add_argument(name, required=True)
    parser.add_argument("--documents", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    figures = {}
    routes = (("revenue", "/api/v1/reports/revenue"), ("invoices_csv", "/api/v1/export/invoices.csv"))
    for name, path in routes:
        figure = measure(args.base, name, path, args.company, args.rounds)
        figure["documents"] = args.documents
        figures["report_" + name] = figure
        verdict = "PASS" if figure["met"] else "FAIL" + (f" ({'; '.join(figure['problems'])})" if figure["problems"] else "")
        print(f"report {name:<12} {args.documents} documents: median {figure['median_ms']:.0f} ms, "
              f"max {figure['max_ms']:.0f} ms of {args.rounds} (target < {LIMIT_MS} ms)  {verdict}")
    with open(args.out, "w") as f:
        json.dump(figures, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
