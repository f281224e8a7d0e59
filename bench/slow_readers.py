#!/usr/bin/env python3
"""Many slow readers of one large reply: what they cost the server.

    bench/slow_readers.py --server BIN --writer BIN [--case relations|invoices|invoices_csv]...
                          [--clients 100] [--chunk 4096] [--every 0.25] [--slow-seconds 20]

For each case a fresh database is seeded straight into the file (the reference
writer's schema and 10,000 documents of three lines in company `bench-read`; for
`relations` also 40,000 relations), the server is started on 127.0.0.1 in single
user mode, and one fast read of the reply is kept as the reference body. Then
`--clients` connections ask for it at once and read `--chunk` bytes every
`--every` seconds for `--slow-seconds`, after which each reads the rest at full
speed (so that the run is bounded and each body can be compared whole). Meanwhile
one keep-alive connection of another process asks for `GET /api/v1/health`
every 20 ms.

Printed per case: served and refused clients, the slowest time from request to
the 503 of a refused client, health p50/p99/max during the run, whether every
served body is byte-identical to the fast read, the server's peak memory
(VmHWM), the peak of its own memory (RssAnon) and of the bytes its reply files
held at once (the removed files its descriptors hold open, sampled every 10 ms).
Exit status 0 when every case ran, whatever the figures.
"""
import argparse
import http.client
import multiprocessing
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

COMPANY = "bench-read"
CASES = {
    "relations": f"/api/v1/relations?company_id={COMPANY}",
    "invoices": f"/api/v1/invoices?company_id={COMPANY}",
    "invoices_csv": f"/api/v1/export/invoices.csv?company_id={COMPANY}",
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def seed(writer, db, case):
    subprocess.run([writer, "--db", db, "--company", COMPANY, "--documents", "10000", "--batch", "1000",
                    "--seconds", "300"], check=True, stdout=subprocess.DEVNULL)
    if case != "relations":
        return
    # 40,000 relations with full addresses: about 15 MB of JSON.
    conn = sqlite3.connect(db)
    rows = [(COMPANY, f"R{i:06d}", f"Klant {i:05d} Handelsonderneming en Zonen B.V.", f"Contactpersoon {i}",
             f"administratie{i}@klant{i}.example.nl", f"+31 20 {i:07d}", f"{i:08d}", f"NL{i:09d}B01",
             "nl", f"Langestraat {i % 500} bis", f"{1000 + i % 8999} AB", "Amsterdam-Zuidoost", "NL",
             f"NL91ABNA{i:010d}", "zakelijk") for i in range(40000)]
    conn.executemany("INSERT OR IGNORE INTO relations (company_id, id, name, contact, email, telephone, commerce_nr, "
                     "tax_ident, lang, street, postal_code, city, country, iban, segment) "
                     "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
    conn.commit()
    conn.close()


def start_server(server, db, port, tmp, single_user=True, preexec_fn=None, tries=300):
    """The server started over `db`, once it answers health (tried every 0.1 s)."""
    os.makedirs(os.path.join(tmp, "static"), exist_ok=True)
    env = dict(os.environ, DATABASE_URL=f"sqlite:{db}", QUORVANE_BIND="127.0.0.1",
               QUORVANE_PORT=str(port), QUORVANE_STATIC=os.path.join(tmp, "static"))
    if single_user:
        env["QUORVANE_SINGLE_USER"] = "1"
    log = open(os.path.join(tmp, "server.log"), "wb")
    proc = subprocess.Popen([server], env=env, stdout=log, stderr=subprocess.STDOUT, preexec_fn=preexec_fn)
    for _ in range(tries):
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
            c.request("GET", "/api/v1/health")
            if c.getresponse().status == 200:
                return proc
        except OSError:
            pass
        time.sleep(0.1)
    proc.kill()
    sys.exit("server did not come up")


def fast_read(port, path):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    c.request("GET", path)
    r = c.getresponse()
    body = r.read()
    if r.status != 200:
        sys.exit(f"fast read of {path}: {r.status}")
    return body


def status_mib(pid, field):
    """A memory figure of /proc/PID/status ("VmHWM", "RssAnon"), in MiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def reply_file_bytes(pid):
    """The bytes of the removed files the server holds open: its reply files."""
    total = 0
    fds = f"/proc/{pid}/fd"
    for fd in os.listdir(fds):
        try:
            if os.readlink(os.path.join(fds, fd)).endswith(" (deleted)"):
                total += os.stat(os.path.join(fds, fd)).st_size
        except OSError:
            pass
    return total


def resource_sampler(pid, stop, peaks):
    """Peaks of the own memory (MiB) and the reply files' bytes until `stop`."""
    while not stop.is_set():
        try:
            peaks["rss_anon"] = max(peaks.get("rss_anon", 0.0), status_mib(pid, "RssAnon"))
            peaks["files"] = max(peaks.get("files", 0), reply_file_bytes(pid))
        except OSError:
            pass
        time.sleep(0.01)


def split_reply(raw):
    head, _, rest = raw.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    length = None
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    return status, length, rest


def slow_client(port, path, args, deadline, out):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.chunk)
    s.settimeout(120)
    asked = time.monotonic()
    try:
        s.connect(("127.0.0.1", port))
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
        raw = b""
        while b"\r\n\r\n" not in raw:
            got = s.recv(args.chunk)
            if not got:
                raise OSError("closed before the header")
            raw += got
        answered = time.monotonic() - asked
        status, length, body = split_reply(raw)
        if status != 200:
            out.append(("refused", status, answered, None))
            return
        fast = False
        while len(body) < length:
            slow = time.monotonic() < deadline
            if not slow and not fast:
                # A receive window of 4 KiB would keep even the fast read slow.
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
                fast = True
            got = s.recv(args.chunk if slow else 1 << 20)
            if not got:
                break
            body += got
            if slow:
                time.sleep(args.every)
        out.append(("served", status, answered, body))
    except OSError as e:
        out.append(("failed", 0, time.monotonic() - asked, str(e)))
    finally:
        s.close()


def health_sampler(port, stop, results):
    latencies = []
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    while not stop.is_set():
        t = time.monotonic()
        try:
            c.request("GET", "/api/v1/health")
            c.getresponse().read()
            latencies.append(time.monotonic() - t)
        except (OSError, http.client.HTTPException):
            latencies.append(time.monotonic() - t)
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        time.sleep(0.02)
    results.put(latencies)


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * len(ordered)))]


def run_case(args, case):
    tmp = tempfile.mkdtemp(prefix="quorvane-slow-")
    db = os.path.join(tmp, "bench.db")
    seed(args.writer, db, case)
    port = free_port()
    proc = start_server(args.server, db, port, tmp)
    try:
        path = CASES[case]
        reference = fast_read(port, path)
        # In a process of its own, so that the readers' threads do not delay it.
        stop = multiprocessing.Event()
        health_out = multiprocessing.Queue()
        sampler = multiprocessing.Process(target=health_sampler, args=(port, stop, health_out))
        sampler.start()
        peaks = {}
        sampled = threading.Event()
        resources = threading.Thread(target=resource_sampler, args=(proc.pid, sampled, peaks))
        resources.start()
        results = []
        deadline = time.monotonic() + args.slow_seconds
        clients = [threading.Thread(target=slow_client, args=(port, path, args, deadline, results))
                   for _ in range(args.clients)]
        for c in clients:
            c.start()
        for c in clients:
            c.join()
        stop.set()
        sampled.set()
        resources.join()
        health = health_out.get()
        sampler.join()
        peak = status_mib(proc.pid, "VmHWM")
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    served = [r for r in results if r[0] == "served"]
    refused = [r for r in results if r[0] == "refused"]
    failed = [r for r in results if r[0] == "failed"]
    identical = sum(1 for r in served if r[3] == reference)
    busy = [r for r in refused if r[1] == 503]
    print(f"{case}: {len(reference):,} bytes, {args.clients} clients: served {len(served)} "
          f"(identical {identical}, first byte {max((r[2] for r in served), default=0):.2f} s at most), "
          f"refused {len(refused)} ({len(busy)} with 503, the slowest after {max((r[2] for r in refused), default=0):.3f} s), "
          f"failed {len(failed)}; health p50 {percentile(health, 0.5) * 1000:.1f} ms, "
          f"p99 {percentile(health, 0.99) * 1000:.1f} ms, max {max(health, default=0) * 1000:.1f} ms "
          f"({len(health)} requests); peak VmHWM {peak:.0f} MiB, own (RssAnon) {peaks.get('rss_anon', 0):.0f} MiB, "
          f"reply files {peaks.get('files', 0) / (1 << 20):.0f} MiB", flush=True)
    for r in failed[:3]:
        print(f"  failed: {r[3]}", flush=True)
    for r in [r for r in served if r[3] != reference][:3]:
        body = r[3]
        at = next((i for i, (a, b) in enumerate(zip(body, reference)) if a != b), min(len(body), len(reference)))
        print(f"  differs: {len(body):,} bytes against {len(reference):,}, first at byte {at:,}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--case", action="append", choices=sorted(CASES))
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--chunk", type=int, default=4096)
    parser.add_argument("--every", type=float, default=0.25)
    parser.add_argument("--slow-seconds", type=float, default=20)
    args = parser.parse_args()
    for case in args.case or ["relations", "invoices", "invoices_csv"]:
        run_case(args, case)


if __name__ == "__main__":
    main()
