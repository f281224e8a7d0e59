"""The marks figure (bench/README.md): the PDF of a draft whose relation is
named "x" and 100,000 U+0308 (COMBINING DIAERESIS), beside the PDF of the same
draft for a relation named "Jansen", on the quiet server. The two are asked
for in turn, one request at a time (a warm-up each, then ROUNDS timed requests
each), each timed from sending it to the last byte of the reply; the ratio of
their medians counts. Prints one line and writes the figure as JSON.

    marks_figure.py --base URL --company C --rounds R --out FILE
"""
import argparse
import json
import statistics
import time
import urllib.request

MARKS = 100_000
RATIO_TARGET = 25


def call(url, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=600) as reply:
        return reply.status, reply.read()


def draft_for(base, company, relation_id, name):
    """The id of a new draft of one line for a new relation of that name."""
    call(f"{base}/api/v1/relations?company_id={company}", {"id": relation_id, "name": name})
    _, reply = call(f"{base}/api/v1/invoices?company_id={company}", {
        "relation_id": relation_id, "issue_date": "2025-03-14", "due_date": "2025-04-13", "currency": "EUR",
        "lines": [{"line_nr": 1, "description": "Advieswerk", "quantity": "8", "unit": "uur",
                   "unit_price": "95.00", "vat": "standard"}]})
    return json.loads(reply)["id"]


def timed_pdf(url):
    start = time.perf_counter()
    status, data = call(url)
    return (time.perf_counter() - start) * 1000, status == 200 and data.startswith(b"%PDF-")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--base", "--company", "--out"):
        parser.add_argument(name, required=True)
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    urls = {kind: f"{args.base}/api/v1/invoices/{draft_for(args.base, args.company, rid, name)}/pdf"
                  f"?company_id={args.company}"
            for kind, rid, name in (("plain", "PLAIN", "Jansen"), ("marks", "MARKS", "x" + "\u0308" * MARKS))}
    times = {kind: [] for kind in urls}
    problems = []
    for round_ in range(args.rounds + 1):
        for kind, url in urls.items():
            took, pdf = timed_pdf(url)
            if not pdf:
                problems.append(f"{kind}: no PDF")
            if round_ > 0:  # the first round warms up
                times[kind].append(took)
    medians = {kind: statistics.median(t) for kind, t in times.items()}
    ratio = medians["marks"] / medians["plain"]
    figure = {"marks": MARKS, "rounds": args.rounds, "plain_median_ms": round(medians["plain"], 2),
              "marks_median_ms": round(medians["marks"], 2), "marks_max_ms": round(max(times["marks"]), 2),
              "plain_runs_ms": [round(t, 2) for t in times["plain"]],
              "marks_runs_ms": [round(t, 2) for t in times["marks"]], "ratio": round(ratio, 2),
              "problems": sorted(set(problems)), "target": f"ratio ≤ {RATIO_TARGET}",
              "met": not problems and ratio <= RATIO_TARGET}
    verdict = "PASS" if figure["met"] else "FAIL" + (f" ({'; '.join(figure['problems'])})" if problems else "")
    print(f"marks pdf    name of x and {MARKS:,} U+0308: median {medians['marks']:.1f} ms, ordinary "
          f"{medians['plain']:.1f} ms: ratio {ratio:.1f} (target ≤ {RATIO_TARGET})  {verdict}")
    with open(args.out, "w") as f:
        json.dump({"marks_pdf": figure}, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
