#!/usr/bin/env python3
"""A large catalogue import beside four users' small requests.

Starts the server (single-user mode) on a fresh database in a temporary
directory, then posts one catalogue CSV of ROWS rows (default 200,000) into an
empty company while four clients, each on a connection of its own, keep asking
small things one after another: the catalogue list of a company of 20 items and
a catalogue create in a company of their own, in turn. Prints the import's time
and reply, and per user the count, p50, p99 and longest of its requests while
the import ran.

    bench/import_beside_users.py SERVER_BINARY [ROWS]
"""
import http.client
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

USERS = 4


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(conn, method, path, body=None):
    headers = {"content-type": "application/json"} if body is not None else {}
    conn.request(method, path, body=body, headers=headers)
    res = conn.getresponse()
    data = res.read()
    return res.status, data


def wait_for(port):
    for _ in range(200):
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            if call(conn, "GET", "/api/v1/catalog?company_id=probe")[0] == 200:
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("server did not answer")


def price_list(rows):
    # Short rows, so that 200,000 of them fit in the 2 MiB a request body may have.
    lines = ["naam;prijs"] + [f"{i:x};{i % 10}" for i in range(rows)]
    return "\n".join(lines) + "\n"


def user(port, n, done, times):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    i = 0
    while not done.is_set():
        start = time.perf_counter()
        if i % 2 == 0:
            status, _ = call(conn, "GET", "/api/v1/catalog?company_id=bench-small")
        else:
            item = {"kind": "product", "description": f"u{n} {i}", "unit_price": "1", "vat": "standard"}
            status, _ = call(conn, "POST", f"/api/v1/catalog?company_id=bench-user-{n}", json.dumps(item))
        if status != 200:
            raise SystemExit(f"user {n}: status {status}")
        times.append((time.perf_counter() - start) * 1000)
        i += 1


def main():
    binary = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    with tempfile.TemporaryDirectory() as tmp:
        port = free_port()
        env = dict(os.environ, DATABASE_URL=f"sqlite:{tmp}/quorvane.db", QUORVANE_SINGLE_USER="1",
                   QUORVANE_BIND="127.0.0.1", QUORVANE_PORT=str(port), QUORVANE_STATIC=f"{tmp}/static")
        with open(f"{tmp}/server.log", "w") as log:
            server = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_for(port)
            setup = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            for i in range(20):
                item = {"kind": "product", "description": f"klein {i}", "unit_price": "1", "vat": "standard"}
                call(setup, "POST", "/api/v1/catalog?company_id=bench-small", json.dumps(item))
            body = json.dumps({"company_id": "bench-import", "content": price_list(rows)})
            done = threading.Event()
            times = [[] for _ in range(USERS)]
            users = [threading.Thread(target=user, args=(port, n, done, times[n])) for n in range(USERS)]
            for t in users:
                t.start()
            start = time.perf_counter()
            importer = http.client.HTTPConnection("127.0.0.1", port, timeout=3600)
            status, reply = call(importer, "POST", "/api/v1/catalog/import", body)
            took = time.perf_counter() - start
            done.set()
            for t in users:
                t.join()
            print(f"import of {rows} rows: {status} in {took:.1f} s: {reply.decode()[:120]}")
            for n, t in enumerate(times):
                t.sort()
                p99 = t[min(len(t) - 1, int(len(t) * 0.99))]
                print(f"user {n}: {len(t)} requests, p50 {statistics.median(t):.2f} ms, p99 {p99:.2f} ms, "
                      f"longest {t[-1]:.1f} ms")
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
