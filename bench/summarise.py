"""Turns the raw output of one bench/run into one line per figure and the JSON
summary, checking each figure against its target (bench/README.md); or prints
the last run's figures as the table of bench/README.md.

    summarise.py RUN_DIR RESULTS_JSON
    summarise.py --markdown [RESULTS_JSON]

RUN_DIR holds the runs as bench/run leaves them: the summary lines of report.lua
(health-server-N.json, health-reference-N.json, write-server-N.json, view.json,
list.json, health-list.json, view-list.json, pdf-1.json, pdf-16.json, health-pdf.json, pdf-load.json),
the writer's lines (write-reference-N.json, and write-grouped-N.json of the
grouping writer), the one-connection write run (write-one.json), the lister's line (list-reference.json),
list-same-bytes.txt ("true" when the server's list body equals the lister's) and
facts.json (memory in KiB, the highest memory sampled during the busy phases in
MiB, the environment).

With --markdown it reads RESULTS_JSON (default bench/results.json, as bench/run
leaves it with the figures of every script merged in) and prints a line naming
the run's commit, start and machine, then one row per figure: its value, its
target and whether it was met.
"""
import glob
import json
import os
import sys

from bank_figure import IMPORT_MS, LIST_MS
from body_figure import RATIO_TARGET as BODY_RATIO
from import_burst_figure import PEAK_TARGET_MIB as BURST_PEAK_MIB
from growth_figure import PEAK_MIB as GROWTH_PEAK_MIB
from integration_figure import GROWTH_TARGET, ONE_P50_MS, RATIO_TARGET as KEY_RATIO, problems
from marks_figure import RATIO_TARGET as MARKS_RATIO
from report_figure import LIMIT_MS
from small_list_figure import P99_TARGET_MS as SMALL_LIST_P99_MS
from wal_figure import AFTER_MIB as WAL_AFTER_MIB, LARGEST_MIB as WAL_LARGEST_MIB, VIEW_P99_MS as WAL_VIEW_P99_MS
from long_reads_figure import (AFTER_MIB as LONG_AFTER_MIB, LARGEST_MIB as LONG_LARGEST_MIB,
                               SMALL_P99_MS as LONG_SMALL_P99_MS, VIEW_P99_MS as LONG_VIEW_P99_MS,
                               WRITE_MAX_MS as LONG_WRITE_MAX_MS, WRITE_P99_MS as LONG_WRITE_P99_MS)
from write_routes_figure import P99_TARGET

HEALTH_RATIO = 0.8
WRITE_RATIO = 0.9
WRITE_P99_MS = 50
# One connection's write requests (create, finalize): no slower than before the
# writer grouped its turns (p50 0.94 ms, p99 6.75 ms in the run before the change,
# `git show 07da7d7`), with a tenth for the spread between runs.
WRITE_ONE_P50_MS = 1.05
WRITE_ONE_P99_MS = 7.5
READ_P99_MS = 50
LIST_RATIO = 0.5
LIST_P99_MS = 400
UNDER_LIST_P99_MS = 20
IDLE_MIB = 50
PEAK_MIB = 300
PDF_P50_MS = 30
HEALTH_UNDER_PDF_P99_MS = 20


def load(path):
    with open(path) as f:
        return json.load(f)


def median_pair(run_dir, figure, server_key, reference_key):
    """The round whose server/reference ratio is the median of all rounds, with
    every round's ratio; (None, None, []) when there was none. Each round runs the
    server and then the reference back to back, so a pair shares the machine's
    load at that moment, which the ratio then cancels as far as it can."""
    pairs = []
    for path in sorted(glob.glob(os.path.join(run_dir, f"{figure}-server-*.json"))):
        reference_path = path.replace("-server-", "-reference-")
        if not os.path.exists(reference_path):
            continue
        server, reference = load(path), load(reference_path)
        ratio = server[server_key] / reference[reference_key] if reference[reference_key] else 0.0
        pairs.append((ratio, server, reference))
    if not pairs:
        return None, None, []
    ordered = sorted(pairs, key=lambda p: p[0])
    _, server, reference = ordered[(len(ordered) - 1) // 2]
    return server, reference, [round(p[0], 3) for p in pairs]


def verdict(ok, found=()):
    text = "PASS" if ok else "FAIL"
    return f"{text} ({'; '.join(found)})" if found else text


def health(run_dir):
    server, reference, ratios = median_pair(run_dir, "health", "rps", "rps")
    ratio = server["rps"] / reference["rps"] if reference["rps"] else 0.0
    found = problems(server) + [f"reference: {p}" for p in problems(reference)]
    ok = ratio >= HEALTH_RATIO and not found
    figure = {"server_rps": server["rps"], "reference_rps": reference["rps"], "ratio": round(ratio, 3),
              "p50_ms": server["p50_ms"], "p99_ms": server["p99_ms"],
              "reference_p50_ms": reference["p50_ms"], "reference_p99_ms": reference["p99_ms"],
              "connections": 64, "round_ratios": ratios, "target": f"ratio >= {HEALTH_RATIO}", "met": ok,
              "server_run": server, "reference_run": reference}
    line = (f"health  {server['rps']:9.0f} req/s, reference {reference['rps']:9.0f} req/s: "
            f"ratio {ratio:.2f} (target >= {HEALTH_RATIO:.2f}; rounds {ratios}), p50 {server['p50_ms']:.2f} ms, "
            f"p99 {server['p99_ms']:.2f} ms  {verdict(ok, found)}")
    return figure, line


def grouped_reference(run_dir, server):
    """The grouping writer's line of the round whose server run is `server`."""
    for path in sorted(glob.glob(os.path.join(run_dir, "write-server-*.json"))):
        grouped = path.replace("-server-", "-grouped-")
        if load(path) == server and os.path.exists(grouped):
            return load(grouped)
    return None


def write_one(run_dir):
    """The one-connection run: its figure and line (None when it did not run)."""
    path = os.path.join(run_dir, "write-one.json")
    if not os.path.exists(path):
        return None, None, None
    run = load(path)
    found = problems(run) + ([] if run["documents"] else ["no document finalized"])
    ok = (not found and (WRITE_ONE_P50_MS is None or run["p50_ms"] <= WRITE_ONE_P50_MS)
          and (WRITE_ONE_P99_MS is None or run["p99_ms"] <= WRITE_ONE_P99_MS))
    limits = (f"targets <= {WRITE_ONE_P50_MS} ms, <= {WRITE_ONE_P99_MS} ms" if WRITE_ONE_P50_MS is not None
              else "no target yet")
    figure = {"documents_per_second": run["documents_per_second"], "request_p50_ms": run["p50_ms"],
              "request_p99_ms": run["p99_ms"], "connections": 1, "target": limits, "met": ok}
    line = (f"        1 conn {run['documents_per_second']:7.1f} doc/s, request p50 {run['p50_ms']:.2f} ms, "
            f"p99 {run['p99_ms']:.2f} ms ({limits})  {verdict(ok, found)}")
    return figure, line, run


def write(run_dir):
    server, reference, ratios = median_pair(run_dir, "write", "documents_per_second", "per_second")
    if not server:
        return skipped("write")
    rate = server["documents_per_second"]
    ratio = rate / reference["per_second"] if reference["per_second"] else 0.0
    grouped = grouped_reference(run_dir, server)
    grouped_rate = grouped["per_second"] if grouped else 0.0
    grouped_ratio = rate / grouped_rate if grouped_rate else 0.0
    found = problems(server) + ([] if server["documents"] else ["no document finalized"])
    ok = ratio >= WRITE_RATIO and server["p99_ms"] < WRITE_P99_MS and not found
    one, one_line, one_run = write_one(run_dir)
    figure = {"server_documents_per_second": rate, "reference_documents_per_second": reference["per_second"],
              "ratio": round(ratio, 3), "grouped_reference_documents_per_second": grouped_rate,
              "grouped_ratio": round(grouped_ratio, 3),
              "request_p50_ms": server["p50_ms"], "request_p99_ms": server["p99_ms"],
              "connections": 16, "round_ratios": ratios,
              "target": f"ratio >= {WRITE_RATIO}; request p99 < {WRITE_P99_MS} ms; one connection as before",
              "sixteen_connections_met": ok, "met": ok and (one is None or one["met"]), "one_connection": one,
              "server_run": server, "reference_run": reference, "grouped_reference_run": grouped,
              "one_connection_run": one_run}
    line = (f"write   {rate:9.1f} doc/s, reference {reference['per_second']:9.1f} doc/s: "
            f"ratio {ratio:.2f} (target >= {WRITE_RATIO:.2f}; rounds {ratios}), request p50 {server['p50_ms']:.2f} ms, "
            f"p99 {server['p99_ms']:.2f} ms (target < {WRITE_P99_MS} ms)  {verdict(ok, found)}\n"
            f"        grouped reference {grouped_rate:9.1f} doc/s: ratio {grouped_ratio:.2f} (no target)")
    if one_line:
        line += "\n" + one_line
    return figure, line


def read(run_dir, name, documents):
    path = os.path.join(run_dir, name + ".json")
    if not os.path.exists(path):
        return skipped(name)
    run = load(path)
    found = problems(run)
    ok = run["p99_ms"] < READ_P99_MS and not found
    figure = {"rps": run["rps"], "p50_ms": run["p50_ms"], "p99_ms": run["p99_ms"], "connections": 16,
              "company_documents": documents, "target": f"p99 < {READ_P99_MS} ms", "met": ok, "run": run}
    line = (f"{name:<7} {run['rps']:9.1f} req/s: p50 {run['p50_ms']:.2f} ms, p99 {run['p99_ms']:.2f} ms "
            f"(target < {READ_P99_MS} ms)  {verdict(ok, found)}")
    return figure, line


def listing(run_dir, documents):
    """The list of 10,000 documents at 16 connections against the lister (the
    same rows read through the C API, the same body written), p99 < 400 ms; and
    the body must be the lister's byte for byte."""
    path, reference_path = (os.path.join(run_dir, n) for n in ("list.json", "list-reference.json"))
    if not os.path.exists(path) or not os.path.exists(reference_path):
        return skipped("list")
    run, reference = load(path), load(reference_path)
    same_path = os.path.join(run_dir, "list-same-bytes.txt")
    same = os.path.exists(same_path) and open(same_path).read().strip() == "true"
    ratio = run["rps"] / reference["per_second"] if reference["per_second"] else 0.0
    found = problems(run) + ([] if same else ["the body differs from the lister's"])
    ok = ratio >= LIST_RATIO and run["p99_ms"] < LIST_P99_MS and not found
    figure = {"rps": run["rps"], "reference_per_second": reference["per_second"], "ratio": round(ratio, 3),
              "p50_ms": run["p50_ms"], "p99_ms": run["p99_ms"], "connections": 16, "company_documents": documents,
              "reply_bytes": reference["bytes"], "same_bytes": same,
              "target": f"ratio >= {LIST_RATIO}; p99 < {LIST_P99_MS} ms", "met": ok, "run": run,
              "reference_run": reference}
    line = (f"list    {run['rps']:9.1f} req/s, reference {reference['per_second']:9.1f} lists/s: ratio {ratio:.2f} "
            f"(target >= {LIST_RATIO:.2f}), p50 {run['p50_ms']:.2f} ms, p99 {run['p99_ms']:.2f} ms "
            f"(target < {LIST_P99_MS} ms)  {verdict(ok, found)}")
    return figure, line


def under_lists(run_dir):
    """Health and the single view, 4 connections each, while 16 connections keep
    lists of 10,000 documents in flight: p99 < 20 ms each."""
    paths = [os.path.join(run_dir, n) for n in ("health-list.json", "view-list.json")]
    if not all(os.path.exists(p) for p in paths):
        return skipped("lists")
    health_run, view_run = (load(p) for p in paths)
    found = [f"health: {p}" for p in problems(health_run)] + [f"view: {p}" for p in problems(view_run)]
    ok = health_run["p99_ms"] < UNDER_LIST_P99_MS and view_run["p99_ms"] < UNDER_LIST_P99_MS and not found
    figure = {"health": {"rps": health_run["rps"], "p50_ms": health_run["p50_ms"], "p99_ms": health_run["p99_ms"]},
              "view": {"rps": view_run["rps"], "p50_ms": view_run["p50_ms"], "p99_ms": view_run["p99_ms"]},
              "connections": 4, "target": f"p99 < {UNDER_LIST_P99_MS} ms each while 16 lists are in flight",
              "met": ok, "health_run": health_run, "view_run": view_run}
    line = (f"lists   meanwhile health p99 {health_run['p99_ms']:.2f} ms, view p99 {view_run['p99_ms']:.2f} ms "
            f"(target < {UNDER_LIST_P99_MS} ms)  {verdict(ok, found)}")
    return figure, line


def pdf(run_dir):
    """The PDF of a 3-line invoice at 1 and 16 connections (p50 at one connection
    < 30 ms), and health at 4 connections while 16 connections ask for PDFs (p99
    < 20 ms): rendering must stay off the I/O threads."""
    paths = [os.path.join(run_dir, name) for name in ("pdf-1.json", "pdf-16.json", "health-pdf.json")]
    if not all(os.path.exists(p) for p in paths):
        return skipped("pdf")
    one, sixteen, health_run = (load(p) for p in paths)
    load_path = os.path.join(run_dir, "pdf-load.json")
    under = load(load_path) if os.path.exists(load_path) and os.path.getsize(load_path) else None
    found = problems(one) + [f"16 connections: {p}" for p in problems(sixteen)]
    found += [f"health under load: {p}" for p in problems(health_run)]
    for name, run in (("1 connection", one), ("16 connections", sixteen)):
        if run["documents"] != run["requests"]:
            found.append(f"{name}: {run['requests'] - run['documents']} replies were no PDF")
    ok = one["p50_ms"] < PDF_P50_MS and health_run["p99_ms"] < HEALTH_UNDER_PDF_P99_MS and not found
    figure = {"one_connection": {"rps": one["rps"], "p50_ms": one["p50_ms"], "p99_ms": one["p99_ms"]},
              "sixteen_connections": {"rps": sixteen["rps"], "p50_ms": sixteen["p50_ms"], "p99_ms": sixteen["p99_ms"]},
              "health_while_rendering": {"rps": health_run["rps"], "p50_ms": health_run["p50_ms"],
                                         "p99_ms": health_run["p99_ms"], "connections": 4,
                                         "pdf_rps_meanwhile": under["rps"] if under else None},
              "target": f"p50 at 1 connection < {PDF_P50_MS} ms; health p99 < {HEALTH_UNDER_PDF_P99_MS} ms "
                        "while 16 PDFs render",
              "met": ok, "one_run": one, "sixteen_run": sixteen, "health_run": health_run}
    line = (f"pdf     1 conn {one['rps']:7.1f} PDF/s, p50 {one['p50_ms']:.2f} ms (target < {PDF_P50_MS} ms), "
            f"p99 {one['p99_ms']:.2f} ms; 16 conn {sixteen['rps']:7.1f} PDF/s, p50 {sixteen['p50_ms']:.2f} ms, "
            f"p99 {sixteen['p99_ms']:.2f} ms; health meanwhile p99 {health_run['p99_ms']:.2f} ms "
            f"(target < {HEALTH_UNDER_PDF_P99_MS} ms)  {verdict(ok, found)}")
    return figure, line


def memory(facts):
    """The server's memory at idle after its start and at the peak of the main
    run. The database file is read through a mapping whose pages count in the
    resident size (VmRSS, VmHWM) though they are the system's file cache, so the
    idle target is on the server's own memory (RssAnon); the peak target stays on
    VmHWM, beside the highest RssAnon sampled during the busy phases."""
    idle, idle_peak, peak, idle_own, idle_file = (
        round(facts[k] / 1024, 1)
        for k in ("idle_rss_kib", "idle_hwm_kib", "peak_hwm_kib", "idle_rss_anon_kib", "idle_rss_file_kib"))
    sampled = facts["busy_sampled_mib"]
    idle_met, peak_met = idle_own < IDLE_MIB, peak < PEAK_MIB
    figure = {"idle_rss_mib": idle, "idle_hwm_mib": idle_peak, "peak_hwm_mib": peak, "idle_rss_anon_mib": idle_own,
              "idle_rss_file_mib": idle_file, "peak_rss_anon_mib": sampled["RssAnon"],
              "peak_rss_file_mib": sampled["RssFile"], "sampled_peak_rss_mib": sampled["VmRSS"],
              "target": f"idle own memory (RssAnon) < {IDLE_MIB} MiB; peak (VmHWM) < {PEAK_MIB} MiB",
              "idle_met": idle_met, "peak_met": peak_met, "met": idle_met and peak_met}
    line = (f"memory  idle own (RssAnon) {idle_own:.1f} MiB (target < {IDLE_MIB} MiB), RSS {idle:.1f} MiB (mapped "
            f"file {idle_file:.1f} MiB; high-water at idle {idle_peak:.1f} MiB); peak during the runs {peak:.1f} MiB "
            f"(VmHWM, target < {PEAK_MIB} MiB), own (RssAnon) sampled up to {sampled['RssAnon']:.1f} MiB  "
            f"{verdict(figure['met'])}")
    return figure, line


def skipped(name):
    reason = "the invoice routes did not answer"
    return {"skipped": reason, "met": False}, f"{name:<7} skipped: {reason}  FAIL"


def markdown_row(name, value, target, met):
    shown = {True: "yes", False: "**no**", None: "—"}[met]
    return f"| {name} | {value} | {target} | {shown} |"


# The rows of each figure of the main run: (name, value, target, met), met None
# for a figure that is reported without a target.
def health_rows(h):
    return [("health, 64 connections", f"{h['server_rps']:,.0f} req/s, responder {h['reference_rps']:,.0f}: ratio "
             f"{h['ratio']:.2f}; p50 {h['p50_ms']:.2f} ms, p99 {h['p99_ms']:.2f} ms", f"ratio ≥ {HEALTH_RATIO}",
             h["met"])]


def write_rows(w):
    rows = [("write, 16 connections", f"{w['server_documents_per_second']:,.0f} doc/s, two-transaction writer "
             f"{w['reference_documents_per_second']:,.0f}: ratio {w['ratio']:.2f} (grouping writer "
             f"{w['grouped_reference_documents_per_second']:,.0f}: {w['grouped_ratio']:.2f}); request p99 "
             f"{w['request_p99_ms']:.1f} ms", f"ratio ≥ {WRITE_RATIO}; p99 < {WRITE_P99_MS} ms",
             w["sixteen_connections_met"])]
    one = w["one_connection"]
    if one:
        rows.append(("write, 1 connection", f"{one['documents_per_second']:,.0f} doc/s; request p50 "
                     f"{one['request_p50_ms']:.2f} ms, p99 {one['request_p99_ms']:.2f} ms",
                     f"p50 ≤ {WRITE_ONE_P50_MS} ms; p99 ≤ {WRITE_ONE_P99_MS} ms", one["met"]))
    return rows


def view_rows(v):
    return [("view, 16 connections", f"{v['rps']:,.0f} req/s; p99 {v['p99_ms']:.2f} ms", f"p99 < {READ_P99_MS} ms",
             v["met"])]


def list_rows(li):
    body = "the lister's bytes" if li["same_bytes"] else "bytes differ"
    return [("list of 10,000, 16 connections", f"{li['rps']:.1f} lists/s, lister {li['reference_per_second']:.1f}: "
             f"ratio {li['ratio']:.2f}; p50 {li['p50_ms']:,.0f} ms, p99 {li['p99_ms']:,.0f} ms; {body}",
             f"ratio ≥ {LIST_RATIO}; p99 < {LIST_P99_MS} ms; the same bytes", li["met"])]


def under_list_rows(u):
    return [("health, view during 16 lists", f"p99 {u['health']['p99_ms']:.2f} ms, {u['view']['p99_ms']:.2f} ms",
             f"p99 < {UNDER_LIST_P99_MS} ms each", u["met"])]


def pdf_rows(pd):
    one, sixteen = pd["one_connection"], pd["sixteen_connections"]
    return [("pdf", f"1 connection p50 {one['p50_ms']:.2f} ms ({one['rps']:,.0f} PDF/s; 16 connections "
             f"{sixteen['rps']:,.0f}); health p99 while they render {pd['health_while_rendering']['p99_ms']:.2f} ms",
             f"p50 < {PDF_P50_MS} ms; health p99 < {HEALTH_UNDER_PDF_P99_MS} ms", pd["met"])]


def memory_rows(m):
    return [("memory at idle", f"own (RssAnon) {m['idle_rss_anon_mib']:.1f} MiB; VmRSS {m['idle_rss_mib']:.1f} MiB, "
             f"of it mapped file {m['idle_rss_file_mib']:.1f} MiB", f"own < {IDLE_MIB} MiB", m["idle_met"]),
            ("memory at the peak", f"VmHWM {m['peak_hwm_mib']:.1f} MiB; own (RssAnon) sampled up to "
             f"{m['peak_rss_anon_mib']:.1f} MiB, mapped file up to {m['peak_rss_file_mib']:.1f} MiB",
             f"VmHWM < {PEAK_MIB} MiB", m["peak_met"])]


MAIN_ROWS = {"health": health_rows, "write": write_rows, "view": view_rows, "list": list_rows,
             "under_lists": under_list_rows, "pdf": pdf_rows, "memory": memory_rows}


# The rows of the figures that run on their own, by their key in the results.
def report_rows(reports):
    return [(f"{title}, 10,000 documents", f"median {r['median_ms']:.0f} ms, max {r['max_ms']:.0f} ms",
             f"every request < {LIMIT_MS} ms", r["met"])
            for name, title in (("report_revenue", "revenue report"), ("report_invoices_csv", "invoices export"))
            if (r := reports.get(name))]


def marks_rows(marks):
    m = marks["marks_pdf"]
    return [(f"pdf, relation named x and {m['marks']:,} U+0308",
             f"median {m['marks_median_ms']:,.1f} ms, ordinary {m['plain_median_ms']:.1f} ms: ratio {m['ratio']:,.1f}",
             f"ratio ≤ {MARKS_RATIO}", m["met"])]


def bank_rows(bank):
    return [(f"{title}, 10,000 lines",
             f"import {b['import_ms']:,.0f} ms; entry list median {b['list_median_ms']:.0f} ms",
             f"import < {IMPORT_MS:,} ms; list < {LIST_MS} ms", b["met"])
            for name, title in (("bank_mt940", "bank MT940"), ("bank_camt053", "bank CAMT.053"))
            if (b := bank.get(name))]


def integration_rows(i):
    pairs = sorted((v for k, v in i.items() if k.startswith("relations_")), key=lambda p: p["connections"])
    shown = "; ".join(f"{p['connections']} connection{'s' if p['connections'] > 1 else ''}: key "
                      f"{p['key']['rps']:,.0f}/s, session {p['session']['rps']:,.0f}/s, ratio {p['ratio']:.2f}"
                      for p in pairs)
    d = i["till_day"]
    return [("relations with an API key",
             f"{shown}; key p50 at 1 connection {i['relations_1']['key']['p50_ms']:.2f} ms",
             f"ratio ≥ {KEY_RATIO}; p50 < {ONE_P50_MS:g} ms", i["met"]),
            ("a till's day", f"{d['pushes']:,} pushes in {d['seconds']} s; p50 first 200 {d['first_p50_ms']:.2f} ms, "
             f"last 200 {d['last_p50_ms']:.2f} ms: ×{d['growth']:.2f}", f"≤ ×{GROWTH_TARGET}", d["met"])]


def growth_rows(g):
    rows = []
    for r in g["routes"]:
        medians = " / ".join(f"{m['median_ms']:,.0f}" for m in r["companies"].values())
        limits = [f"≤ {r['limit_ms']} ms at 250,000"] if r["limit_ms"] is not None else []
        if r["growth_limits"]:
            limits.append("≤ " + ", ".join(f"×{x:g}" for x in r["growth_limits"]))
        rows.append((f"growth: {r['route']}", f"{medians} ms; " + ", ".join(f"×{x:.2f}" for x in r["growth"]),
                     "; ".join(limits) or "reported", r["met"] if limits else None))
    s = g["summaries_at_once"]
    rows.append((f"growth: {s['connections']} summaries of 250,000 at once", f"median {s['median_ms']:,.0f} ms, max "
                 f"{s['max_ms']:,.0f} ms; own (RssAnon) up to {s['sampled_peak_mib']['RssAnon']:.0f} MiB, VmHWM "
                 f"{s['peak_mib']:,.0f} MiB", f"own < {GROWTH_PEAK_MIB} MiB", s["met"]))
    return rows


def small_list_rows(s):
    alone, beside, views = s["alone"], s["beside_views"], s["views"]
    return [(f"list of {s['list_rows']} beside {s['view_connections']} dashboard views",
             f"p50 {beside['p50_ms']:.2f} ms, p99 {beside['p99_ms']:.2f} ms; alone {alone['p50_ms']:.2f} ms, "
             f"{alone['p99_ms']:.2f} ms; the views {views['rps']:,.0f}/s, p99 {views['p99_ms']:,.0f} ms",
             f"p99 < {SMALL_LIST_P99_MS} ms", s["met"])]


def writes_rows(w):
    draft = w["invoice"]
    rows = [(f"writes: draft, {w['connections']} connections",
             f"{draft['rps']:,.0f}/s; p99 {draft['p99_ms']:.1f} ms", "reported", None)]
    for name, title in (("relations", "relation"), ("catalog", "catalogue item"),
                        ("integration", "relation with a key")):
        r = w[name]
        rows.append((f"writes: {title}",
                     f"{r['rps']:,.0f}/s; p99 {r['p99_ms']:.1f} ms, ×{r['of_draft']:.2f} the draft's",
                     f"≤ ×{P99_TARGET:g} the draft's; none refused", r["met"]))
    return rows


def body_rows(bodies):
    rows = []
    for name, b in bodies.items():
        if name == "met":
            continue
        case, connections = name.rsplit("_", 1)
        rows.append((f"bodies {case}, {connections} connection{'s' if connections != '1' else ''}",
                     f"{b['server']['cpu_ms_per_mib']:.2f} ms CPU per MiB, responder "
                     f"{b['responder']['cpu_ms_per_mib']:.2f}: ratio {b['ratio']:.2f}", f"ratio ≥ {BODY_RATIO}",
                     b["met"]))
    return rows


def long_reads_rows(f):
    small = "; ".join(f"{name} p99 {v['p99_ms']} ms" for name, v in f["small"].items())
    w = f["writes"]
    return [(f"a company of {f['small_documents']} documents beside the long reads of one of "
             f"{f['large_documents']:,}", f"{small}; view p99 {f['view']['p99_ms']:.2f} ms"
             + ("" if f["met_by_target"]["whole"] else "; **a read not answered whole**"),
             f"p99 ≤ {LONG_SMALL_P99_MS} ms; view ≤ {LONG_VIEW_P99_MS} ms",
             f["met_by_target"]["small"] and f["met_by_target"]["view"] and f["met_by_target"]["whole"]),
            (f"small writes beside {f['report_users'] + f['list_users']} users looping long reads",
             f"p50 {w['p50_ms']} ms, p99 {w['p99_ms']} ms, max {w['max_ms']} ms; -wal largest "
             f"{f['wal_largest_mib']} MiB, {f['wal_after_mib']} MiB 5 s after",
             f"max ≤ {LONG_WRITE_MAX_MS} ms, p99 ≤ {LONG_WRITE_P99_MS} ms; -wal ≤ {LONG_LARGEST_MIB} MiB, "
             f"≤ {LONG_AFTER_MIB} MiB after", f["met_by_target"]["writes"] and f["met_by_target"]["wal"])]


def wal_rows(w):
    largest = w["wal_largest_by_window_mib"]
    return [(f"write-ahead log, {w['writers']} writers beside {w['readers']} readers",
             f"largest {w['wal_largest_mib']:.1f} MiB (first minute {largest[0]:.1f}, last {largest[-1]:.1f}); "
             f"{w['wal_after_mib']:.1f} MiB 5 s after", f"< {WAL_LARGEST_MIB} MiB; ≤ {WAL_AFTER_MIB} MiB after",
             w["wal_met"]),
            ("view beside those writes and reads",
             f"p99 first minute {w['view_p99_first_ms']:.2f} ms, last {w['view_p99_last_ms']:.2f} ms; "
             f"{w['written']:,} documents written ({w['writes_per_second']:,.0f}/s), "
             + ("every one kept, every request answered, the file sound" if w["file_met"]
                else "**a write lost or refused, a read refused, or the file unsound**"),
             f"p99 < {WAL_VIEW_P99_MS} ms each", w["view_met"] and w["file_met"])]


def import_burst_rows(b):
    answers = ", ".join(f"{n} {status}" for status, n in sorted(b["statuses"].items()))
    return [(f"{b['imports']} imports of {b['body_bytes'] / 2**20:.1f} MiB at once",
             f"own memory (RssAnon) peak {b['rss_anon_peak_mib']:.0f} MiB; answers {answers}",
             f"≤ {BURST_PEAK_MIB} MiB; only 200, or 503 with Retry-After", b["met"])]


OWN_ROWS = {"reports": report_rows, "marks": marks_rows, "bank": bank_rows, "integration": integration_rows, "growth": growth_rows,
            "small_list": small_list_rows, "writes": writes_rows, "bodies": body_rows, "wal": wal_rows,
            "import_burst": import_burst_rows}
OWN_ROWS["long_reads"] = long_reads_rows


def markdown(results_path):
    """The last run's figures as the table of bench/README.md, one row per figure."""
    results = load(results_path)
    env = results["environment"]
    changed = " with uncommitted changes" if env.get("uncommitted_changes") else ""
    head = (f"Run of `{env.get('commit', 'unknown')}`{changed}, started {env.get('started_at', 'unknown')}, on "
            f"{env['cores']} cores ({env['wrk_threads']} of them driving wrk); load average "
            f"{env['load_average_at_start']} at the start, {env['load_average_at_end']} at the end.")
    rows = []
    for name, figure in results["figures"].items():
        if "skipped" in figure:
            rows.append((name, f"skipped: {figure['skipped']}", "—", False))
        else:
            rows += MAIN_ROWS[name](figure)
    for name, rows_of in OWN_ROWS.items():
        if name in results:
            rows += rows_of(results[name])
    return "\n".join([head, "", "| figure | value | target | met |", "|---|---|---|---|",
                      *(markdown_row(*row) for row in rows)])


def main(run_dir, out):
    facts = load(os.path.join(run_dir, "facts.json"))
    documents = facts["environment"]["read_documents"]
    figures, lines = {}, []
    for name, (figure, line) in (("health", health(run_dir)), ("write", write(run_dir)),
                                 ("view", read(run_dir, "view", documents)),
                                 ("list", listing(run_dir, documents)), ("under_lists", under_lists(run_dir)),
                                 ("pdf", pdf(run_dir)),
                                 ("memory", memory(facts))):
        figures[name] = figure
        lines.append(line)
    with open("/proc/loadavg") as f:
        load_at_end = " ".join(f.read().split()[:3])
    summary = {"figures": figures, "targets_met": all(f["met"] for f in figures.values()),
               "environment": {**facts["environment"], "load_average_at_end": load_at_end}}
    with open(out, "w") as f:
        json.dump(summary, f, indent=2)
        f.write("\n")
    print("\n".join(lines))
    # The raw runs stay in the file; the printed summary keeps to the figures.
    compact = {name: {k: v for k, v in figure.items() if not k.endswith("run")} for name, figure in figures.items()}
    print(json.dumps({"figures": compact, "targets_met": summary["targets_met"]}))


if __name__ == "__main__":
    if sys.argv[1] == "--markdown":
        print(markdown(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "results.json")))
    else:
        main(sys.argv[1], sys.argv[2])
