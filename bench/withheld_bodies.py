#!/usr/bin/env python3
"""Many clients that send a large request body and withhold its last byte: what
they cost the server.

    bench/withheld_bodies.py --server BIN [--case preview|login|declared|trickle]... [--clients 1000]
                             [--size 2000000] [--hold 20] [--after 60] [--procs 4]
                             [--every 5] [--probe-seconds 75] [--out FILE --label NAME]

For each case the server is started on 127.0.0.1 over a fresh database (not in
single-user mode; the administrator's password is set), one small request of the
case is answered as the reference, and the server's VmRSS is read. Then
`--clients` connections each send the head and all but the last byte of a body of
`--size` bytes (the case's JSON, padded with blanks), as fast as the server takes
them (from `--procs` client processes); after `--hold` seconds every connection sends its last byte and reads its
answer (at most 120 s). Meanwhile another process asks for `GET /api/v1/health`
every 20 ms on a keep-alive connection, and the server's VmRSS is sampled every
0.2 s. Then all connections close, and `--after` seconds later VmRSS is read
again.

Cases: `preview` is `POST /api/v1/invoices/preview` with a session (logged in
once before); `login` is `POST /api/v1/auth/login` (no session), each client
logging in as a user of its own (written into the database beforehand with the
administrator's password hash), so that every body that arrives whole has its
password verified.

Printed per case: answers (200 and correct, 503 busy, other, failed), health
p50/p99/max during the load, RSS before, peak (VmHWM) and `--after` seconds after
the close.

Cases `declared` and `trickle` hold bodies that never arrive: `--clients`
connections each send the head of `POST /api/v1/auth/login` declaring `--size`
bytes, then none of the body (`declared`) or one byte every `--every` seconds
(`trickle`); a connection that is answered or closed is opened again a second
later. Once they are open, for `--probe-seconds` (longer than the server's body
time-out of 60 s) a client logs in as the administrator and creates an invoice of
about 300 bytes with that session, one request after the other, each timed from
its start to its whole answer; health is asked for every 20 ms meanwhile, and
VmRSS sampled. Printed: the login's and the create's statuses and p50/p99/max,
health p50/p99/max, RSS before, the highest sample, and `--after` seconds after
the connections closed. Targets: login and create p99 under 1 s, health p99
under 50 ms, RSS under before + 100 MiB, and back within 50 MiB of before. With `--out`, the figures go into that JSON file under
"withheld_bodies" (other keys are kept). Exit status 0 when every case ran,
whatever the figures.
"""
import argparse
import asyncio
import functools
import json
import multiprocessing
import os
import shutil
import sqlite3
import tempfile
import threading
import time
import urllib.error
import urllib.request

from run_record import load_average, record
from slow_readers import free_port, health_sampler, percentile, start_server

PASSWORD = "Bench-Pass-1"
PREVIEW = b'{"lines":[{"line_nr":1,"description":"a","quantity":"2","unit_price":"10","vat":"standard"}]'
CASES = {"preview": "/api/v1/invoices/preview", "login": "/api/v1/auth/login"}
NEVER_SENT = ("declared", "trickle")
PRESSURE_MIB = 100
PROBE_P99_MS = 1000
PEAK_MIB = 400
HEALTH_P99_MS = 50
AFTER_MIB = 50


def user(client):
    return f"bench-{client:05d}"


def body_start(case, client):
    if case == "preview":
        return PREVIEW
    return f'{{"username":"{user(client)}","password":"{PASSWORD}"'.encode()


def body_parts(case, client, size, padding=None):
    """The body of `client` in three parts: its start, the blanks (shared by all
    clients when `padding` is given), the closing brace."""
    start = body_start(case, client)
    blanks = padding if padding is not None else b" " * (size - len(start) - 1)
    return [start, blanks, b"}"]


def add_users(db, clients):
    conn = sqlite3.connect(db, timeout=30)
    conn.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                 "INSERT INTO users (id, username, password_hash, active) "
                 "SELECT lower(hex(randomblob(16))), printf('bench-%05d', i), "
                 "(SELECT password_hash FROM users WHERE username = 'admin'), 1 FROM n", (clients,))
    conn.commit()
    conn.close()


def memory_mib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def post(port, path, body, headers):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body, method="POST",
                                 headers={"content-type": "application/json", **headers})
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def correct(case, client, status, body, reference):
    if status != 200:
        return False
    if case == "preview":
        return body == reference
    reply = json.loads(body)
    return reply.get("username") == user(client) and len(reply.get("session_id", "")) == 32


async def read_reply(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    fields = {name.strip().lower(): value.strip() for name, _, value in (l.partition(":") for l in lines[1:] if l)}
    body = await reader.readexactly(int(fields.get("content-length", "0")))
    return status, fields, body


def classify(case, reference, client, status, fields, body):
    if status == 503:
        busy = fields.get("retry-after") == "1" and b"error.server_busy" in body
        return ("busy" if busy else "other", status)
    return ("answered" if correct(case, client, status, body, reference) else "wrong", status)


async def withholding_client(port, client, parts, release, out, judge):
    """Sends all of `parts` but the last byte, paced by what the server takes;
    once `release` is set, the last byte; reads the answer meanwhile (a server
    may answer before the body is all sent), and stops sending once it came."""
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
    except OSError as e:
        out.append(("failed", type(e).__name__))
        return
    answer = asyncio.create_task(read_reply(reader))
    try:
        await send_withholding(writer, parts, release, answer)
        status, fields, body = await asyncio.wait_for(answer, 120)
        out.append(judge(client, status, fields, body))
    except (OSError, asyncio.IncompleteReadError, asyncio.TimeoutError, ValueError) as e:
        out.append(("failed", type(e).__name__))
    finally:
        answer.cancel()
        writer.close()


async def send_withholding(writer, parts, release, answer):
    for i, part in enumerate(parts):
        view = memoryview(part)
        if i == len(parts) - 1:
            view = view[:-1]
        for at in range(0, len(view), 65536):
            if answer.done():
                return
            writer.write(view[at:at + 65536])
            await asyncio.wait([asyncio.ensure_future(writer.drain()), answer], return_when=asyncio.FIRST_COMPLETED)
    await asyncio.wait([asyncio.ensure_future(release.wait()), answer], return_when=asyncio.FIRST_COMPLETED)
    if not answer.done():
        writer.write(parts[-1][-1:])
        await writer.drain()


async def load(port, requests, release_at, judge):
    release = asyncio.Event()
    out = []
    tasks = [asyncio.create_task(withholding_client(port, client, parts, release, out, judge))
             for client, parts in requests]
    await asyncio.sleep(max(0.0, release_at - time.monotonic()))
    release.set()
    await asyncio.gather(*tasks)
    return out


def shard(port, case, reference, head, size, clients, release_at, results):
    """One process's share of the clients (one process alone cannot send fast
    enough for a server that reads every body)."""
    padding = b" " * (size - len(body_start(case, 0)) - 1)
    requests = [(client, [head] + body_parts(case, client, size, padding)) for client in clients]
    judge = functools.partial(classify, case, reference)
    results.put(asyncio.run(load(port, requests, release_at, judge)))


def run_load(args, port, case, reference, head):
    results = multiprocessing.Queue()
    release_at = time.monotonic() + args.hold
    shards = [multiprocessing.Process(target=shard, args=(port, case, reference, head, args.size,
                                                          range(i, args.clients, args.procs), release_at, results))
              for i in range(args.procs)]
    for p in shards:
        p.start()
    out = [r for _ in shards for r in results.get()]
    for p in shards:
        p.join()
    return out


def rss_sampler(pid, stop, samples):
    while not stop.is_set():
        samples.append(memory_mib(pid, "VmRSS"))
        time.sleep(0.2)


def start_sampling(port, pid):
    """Health asked for every 20 ms by another process, and VmRSS sampled; the
    function returned stops both and gives (health seconds, RSS samples)."""
    stop = multiprocessing.Event()
    health_out = multiprocessing.Queue()
    sampler = multiprocessing.Process(target=health_sampler, args=(port, stop, health_out))
    sampler.start()
    rss_stop = threading.Event()
    rss = []
    rss_thread = threading.Thread(target=rss_sampler, args=(pid, rss_stop, rss))
    rss_thread.start()

    def finish():
        stop.set()
        health = health_out.get()
        sampler.join()
        rss_stop.set()
        rss_thread.join()
        return health, rss

    return finish


def run_case(args, case):
    tmp = tempfile.mkdtemp(prefix="quorvane-bodies-")
    port = free_port()
    os.environ["QUORVANE_ADMIN_PASSWORD"] = PASSWORD
    db = os.path.join(tmp, "bench.db")
    proc = start_server(args.server, db, port, tmp, single_user=False)
    try:
        path = CASES[case]
        if case == "login":
            add_users(db, args.clients)
        session = post(port, CASES["login"], f'{{"username":"admin","password":"{PASSWORD}"}}'.encode(), {})
        if session[0] != 200:
            raise SystemExit(f"login: {session[0]} {session[1][:200]!r}")
        headers = {"x-session-id": json.loads(session[1])["session_id"]} if case == "preview" else {}
        # The reference: a small body of the last client (whom the load then logs in again).
        ref_status, reference = post(port, path, b"".join(body_parts(case, args.clients - 1, 200)), headers)
        if not correct(case, args.clients - 1, ref_status, reference, reference):
            raise SystemExit(f"{path}: {ref_status} {reference[:200]!r}")
        time.sleep(1)
        before = memory_mib(proc.pid, "VmRSS")

        head = (f"POST {path} HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                + "".join(f"{k}: {v}\r\n" for k, v in headers.items())
                + f"Content-Length: {args.size}\r\n\r\n").encode()

        sampling = start_sampling(port, proc.pid)
        started = time.monotonic()
        results = run_load(args, port, case, reference, head)
        took = time.monotonic() - started
        health, rss = sampling()
        peak = memory_mib(proc.pid, "VmHWM")
        time.sleep(args.after)
        after = memory_mib(proc.pid, "VmRSS")
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)

    counts = {kind: sum(1 for r in results if r[0] == kind) for kind in ("answered", "busy", "wrong", "other", "failed")}
    others = sorted({str(r[1]) for r in results if r[0] in ("wrong", "other", "failed")})
    figure = {
        "route": path, "clients": args.clients, "body_bytes": args.size, "hold_seconds": args.hold,
        "seconds": round(took, 1), **counts, "other_outcomes": others,
        "health_ms": {"p50": round(percentile(health, 0.5) * 1000, 1), "p99": round(percentile(health, 0.99) * 1000, 1),
                      "max": round(max(health, default=0) * 1000, 1), "requests": len(health)},
        "rss_mib": {"before": round(before, 1), "peak": round(peak, 1), "sampled_max": round(max(rss, default=0), 1),
                    f"after_{args.after}s": round(after, 1)},
    }
    verdict = {
        "peak_under_400_mib": peak < PEAK_MIB,
        "health_p99_under_50_ms": figure["health_ms"]["p99"] < HEALTH_P99_MS,
        "completed_bodies_answered_correctly": counts["wrong"] == 0,
        "rss_after_within_50_mib": after - before <= AFTER_MIB,
    }
    figure["targets_met"] = verdict
    print(f"{case}: {args.clients} clients x {args.size:,} bytes, {took:.1f} s: answered {counts['answered']}, "
          f"busy {counts['busy']}, wrong {counts['wrong']}, other {counts['other']}, failed {counts['failed']} "
          f"{others[:5]}; health p50 {figure['health_ms']['p50']} ms, p99 {figure['health_ms']['p99']} ms, "
          f"max {figure['health_ms']['max']} ms; RSS before {before:.0f} MiB, peak {peak:.0f} MiB, "
          f"{args.after} s after {after:.0f} MiB; {'PASS' if all(verdict.values()) else 'FAIL'} "
          f"{[k for k, v in verdict.items() if not v]}", flush=True)
    return figure


async def never_sending(port, head, every, stop_at):
    """One connection that declares a body and sends none of it, or a byte every
    `every` seconds; opened again a second after the server answers or closes it."""
    while time.monotonic() < stop_at:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            await asyncio.sleep(1)
            continue
        try:
            writer.write(head)
            await writer.drain()
            answer = asyncio.ensure_future(reader.read(65536))
            while time.monotonic() < stop_at:
                done, _ = await asyncio.wait([answer], timeout=every or 1)
                if done:
                    break
                if every:
                    writer.write(b" ")
                    await writer.drain()
            answer.cancel()
        except OSError:
            pass
        finally:
            writer.close()
        await asyncio.sleep(1)


def never_sending_shard(port, head, count, every, stop_at):
    async def run():
        await asyncio.gather(*(never_sending(port, head, every, stop_at) for _ in range(count)))

    asyncio.run(run())


def timed(call):
    started = time.monotonic()
    try:
        status, _ = call()
    except OSError as e:
        status = type(e).__name__
    return status, time.monotonic() - started


def probe(port, session, relation, seconds):
    """Logins and invoice creates, one after the other, for `seconds`."""
    logins, creates = [], []
    login = f'{{"username":"admin","password":"{PASSWORD}"}}'.encode()
    invoice = json.dumps({"relation_id": relation, "issue_date": "2026-12-17", "due_date": "2027-01-16",
                          "lines": [{"line_nr": 1, "description": "Advies", "quantity": "3", "unit": "uur",
                                     "unit_price": "95.00", "vat": "standard"},
                                    {"line_nr": 2, "description": "Boek", "quantity": "1",
                                     "unit_price": "24.95", "vat": "reduced"}]}).encode()
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        logins.append(timed(lambda: post(port, CASES["login"], login, {})))
        creates.append(timed(lambda: post(port, "/api/v1/invoices", invoice, {"x-session-id": session})))
    return logins, creates


def summary_ms(samples):
    times = [t for _, t in samples]
    statuses = {}
    for status, _ in samples:
        statuses[str(status)] = statuses.get(str(status), 0) + 1
    return {"requests": len(samples), "statuses": statuses, "p50": round(percentile(times, 0.5) * 1000, 1),
            "p99": round(percentile(times, 0.99) * 1000, 1), "max": round(max(times, default=0) * 1000, 1)}


def run_never_sent_case(args, case):
    tmp = tempfile.mkdtemp(prefix="quorvane-bodies-")
    port = free_port()
    os.environ["QUORVANE_ADMIN_PASSWORD"] = PASSWORD
    proc = start_server(args.server, os.path.join(tmp, "bench.db"), port, tmp, single_user=False)
    try:
        status, body = post(port, CASES["login"], f'{{"username":"admin","password":"{PASSWORD}"}}'.encode(), {})
        if status != 200:
            raise SystemExit(f"login: {status} {body[:200]!r}")
        session = json.loads(body)["session_id"]
        status, body = post(port, "/api/v1/relations", b'{"name":"Bakkerij De Korenschoof"}', {"x-session-id": session})
        if status != 200:
            raise SystemExit(f"relation: {status} {body[:200]!r}")
        relation = json.loads(body)["id"]
        time.sleep(1)
        before = memory_mib(proc.pid, "VmRSS")

        head = (f"POST {CASES['login']} HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                f"Content-Length: {args.size}\r\n\r\n").encode()
        every = args.every if case == "trickle" else 0
        stop_at = time.monotonic() + args.probe_seconds + 10
        shards = [multiprocessing.Process(target=never_sending_shard,
                                          args=(port, head, len(range(i, args.clients, args.procs)), every, stop_at))
                  for i in range(args.procs)]
        for p in shards:
            p.start()
        time.sleep(5)  # every connection is open and has sent its head
        sampling = start_sampling(port, proc.pid)
        logins, creates = probe(port, session, relation, args.probe_seconds)
        for p in shards:
            p.terminate()
        for p in shards:
            p.join()
        health, rss = sampling()
        time.sleep(args.after)
        after = memory_mib(proc.pid, "VmRSS")
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)

    figure = {
        "route": CASES["login"], "clients": args.clients, "declared_bytes": args.size,
        "every_seconds": every, "probe_seconds": args.probe_seconds,
        "login": summary_ms(logins), "create": summary_ms(creates),
        "health_ms": {"p50": round(percentile(health, 0.5) * 1000, 1), "p99": round(percentile(health, 0.99) * 1000, 1),
                      "max": round(max(health, default=0) * 1000, 1), "requests": len(health)},
        "rss_mib": {"before": round(before, 1), "sampled_max": round(max(rss, default=0), 1),
                    f"after_{args.after}s": round(after, 1)},
    }
    verdict = {
        "login_p99_under_1_s": figure["login"]["p99"] < PROBE_P99_MS
        and set(figure["login"]["statuses"]) == {"200"},
        "create_p99_under_1_s": figure["create"]["p99"] < PROBE_P99_MS
        and set(figure["create"]["statuses"]) == {"200"},
        "health_p99_under_50_ms": figure["health_ms"]["p99"] < HEALTH_P99_MS,
        "rss_under_before_plus_100_mib": max(rss, default=0) - before < PRESSURE_MIB,
        "rss_after_within_50_mib": after - before <= AFTER_MIB,
    }
    figure["targets_met"] = verdict
    print(f"{case}: {args.clients} connections declaring {args.size:,} bytes"
          f"{f', a byte every {every:g} s' if every else ''}: login {figure['login']['statuses']} "
          f"p50 {figure['login']['p50']} ms, p99 {figure['login']['p99']} ms, max {figure['login']['max']} ms; "
          f"create {figure['create']['statuses']} p50 {figure['create']['p50']} ms, p99 {figure['create']['p99']} ms, "
          f"max {figure['create']['max']} ms; health p50 {figure['health_ms']['p50']} ms, "
          f"p99 {figure['health_ms']['p99']} ms; RSS before {before:.0f} MiB, sampled max {max(rss, default=0):.0f} MiB, "
          f"{args.after} s after {after:.0f} MiB; {'PASS' if all(verdict.values()) else 'FAIL'} "
          f"{[k for k, v in verdict.items() if not v]}", flush=True)
    return figure


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--case", action="append", choices=sorted(CASES) + list(NEVER_SENT))
    parser.add_argument("--clients", type=int, default=1000)
    parser.add_argument("--size", type=int, help="body bytes (default 2,000,000; the declared and trickle cases "
                        "declare the body limit, 2,097,152)")
    parser.add_argument("--hold", type=float, default=20)
    parser.add_argument("--procs", type=int, default=4, help="client processes")
    parser.add_argument("--after", type=float, default=60)
    parser.add_argument("--every", type=float, default=5, help="trickle: seconds between bytes")
    parser.add_argument("--probe-seconds", type=float, default=75)
    parser.add_argument("--label", default="run", help="the key of this run in --out")
    parser.add_argument("--out")
    args = parser.parse_args()
    load_start = load_average()
    figures = {}
    for case in args.case or ["preview", "login"]:
        case_args = argparse.Namespace(**vars(args))
        if case_args.size is None:
            case_args.size = 2_097_152 if case in NEVER_SENT else 2_000_000
        figures[case] = (run_never_sent_case if case in NEVER_SENT else run_case)(case_args, case)
    if args.out:
        record(args.out, "withheld_bodies", args.label, args.server, load_start, figures)

if __name__ == "__main__":
    main()
