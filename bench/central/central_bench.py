#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Figures of the shipping to the central PostgreSQL database, against a real server started for
the run (as the tests do) and virtual printers paced as real devices:

  lag      receipts printed without pause on 2 printers for --seconds; the shipping lag of each
           journal record (committed in the central database minus written in the journal):
           p50, p99 and max.
  drain    a backlog of --records journal records (as an outage leaves them; written straight
           into a journal, hash chain and all), then the central database comes back: the time
           until the outbox is empty, and the records per second.
  latency  the overhead benchmark's receipt (bench/service) through varekd without and with
           shipping, in alternating rounds: the median receipt latency of each; goal <= 2 %.

Run from the source tree after `cmake --build --preset default`:
  bench/central/central_bench.py lag [--seconds 30]
  bench/central/central_bench.py drain [--records 100000]
  bench/central/central_bench.py latency [--receipts 20] [--rounds 4]
"""

import argparse
import hashlib
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "bench", "service"), os.path.join(ROOT, "tests", "central")]
import service_bench  # noqa: E402  (paced printers, the overhead receipt, the tests' helpers)
from postgres_server import PostgresServer  # noqa: E402

conftest = service_bench.conftest
Service = conftest.Service


def central_database(server, name):
    uri = server.create_database(name)
    subprocess.run([conftest.VAREKD, "central-init", uri], check=True, stdout=subprocess.DEVNULL)
    return uri


def wait_drained(service, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        status = service.api.get("/v1/status", check=False).json()
        if status["outbox"]["records"] == 0 and status["central"]["state"] == "idle":
            return
        time.sleep(0.05)
    raise RuntimeError(f"the outbox did not drain: {status}")


def lag(args, server):
    uri = central_database(server, "bench_lag")
    with tempfile.TemporaryDirectory() as directory:
        printers = {f"p{i}": service_bench.PacedPrinter(directory, f"p{i}", service_bench.PACE)
                    for i in range(2)}
        service = Service(directory, printers, extra=["--central", uri, "--station", "bench"]).start()
        stop = time.monotonic() + args.seconds
        counts = {}
        try:
            def sell(name):
                n = 0
                while time.monotonic() < stop:
                    key = f"{name}-{n}"
                    service.api.receipt(name, service_bench.receipt(key), key, wait_ms=60000)
                    n += 1
                counts[name] = n

            threads = [threading.Thread(target=sell, args=(name,)) for name in printers]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            wait_drained(service, 60)
        finally:
            service.stop()
            service.close()
            for printer in printers.values():
                printer.stop()
    rows = server.psql("SELECT extract(epoch FROM shipped_at - at) FROM varek.records", "bench_lag")
    lags = sorted(float(r[0]) for r in rows)
    receipts = sum(counts.values())
    print(f"lag: {receipts} receipts ({receipts / args.seconds:.1f}/s), {len(lags)} records: "
          f"p50 {statistics.median(lags) * 1000:.0f} ms, p99 {lags[int(len(lags) * 0.99)] * 1000:.0f} ms, "
          f"max {lags[-1] * 1000:.0f} ms")


def record_hash(prev, seq, at, key, printer, event, data):
    material = "\n".join([prev, at, key, printer, event, data]) + "\n" + str(seq)
    return hashlib.sha256(material.encode()).hexdigest()


def write_backlog(journal, count):
    """Appends receipts' records (accepted, printing, closing, printed) to a journal, continuing
    its hash chain, until it holds `count` more records."""
    db = sqlite3.connect(journal)
    seq, prev = db.execute("SELECT seq, hash FROM records ORDER BY seq DESC LIMIT 1").fetchone()
    number = 1000
    rows = []
    while len(rows) < count:
        number += 1
        key = f"backlog-{number}"
        at = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
        steps = [("accepted", {"kind": "receipts", "request": service_bench.receipt(key),
                               "fingerprint": "0" * 64}),
                 ("printing", {"state": "printing", "phase": "open", "attempts": 1,
                               "counter_before": number - 1}),
                 ("closing", {"state": "printing", "phase": "closing", "attempts": 1,
                              "counter_before": number - 1}),
                 ("printed", {"state": "printed", "phase": "", "attempts": 1,
                              "counter_before": number - 1,
                              "result": {"document_number": number, "total": "4.41",
                                         "date": at[:10], "time": at[11:19], "reconciled": False}})]
        for event, data in steps:
            seq += 1
            text = json.dumps(data, separators=(",", ":"), ensure_ascii=False)
            digest = record_hash(prev, seq, at, key, "p0", event, text)
            rows.append((seq, at, key, "p0", event, text, prev, digest))
            prev = digest
    db.executemany("INSERT INTO records(seq, at, task_key, printer, event, data, prev_hash, hash) "
                   "VALUES (?,?,?,?,?,?,?,?)", rows[:count])
    db.commit()
    db.close()


def drain(args, server):
    uri = central_database(server, "bench_drain")
    with tempfile.TemporaryDirectory() as directory:
        printer = conftest.VirtualPrinter(directory, "p0")
        try:
            plain = Service(directory, {"p0": printer}).start()  # no central database yet
            plain.api.receipt("p0", service_bench.receipt("first"), "first")
            plain.stop()
            plain.close()
            write_backlog(plain.journal, args.records)
            verify = subprocess.run([conftest.VAREKD, "journal", "verify", plain.journal],
                                    capture_output=True, text=True)
            assert verify.returncode == 0, verify.stdout
            service = Service(directory, {"p0": printer},
                              extra=["--central", uri, "--station", "bench"])
            start = time.perf_counter()
            service.start()
            try:
                wait_drained(service, 3600)
                elapsed = time.perf_counter() - start
            finally:
                service.stop()
                service.close()
        finally:
            printer.stop()
    shipped = int(server.psql("SELECT count(*) FROM varek.records", "bench_drain")[0][0])
    documents = int(server.psql("SELECT count(*) FROM varek.documents", "bench_drain")[0][0])
    print(f"drain: {shipped} records ({documents} receipts) shipped in {elapsed:.1f} s, "
          f"{shipped / elapsed:.0f} records/s")


def latency(args, server):
    uri = central_database(server, "bench_latency")
    medians = {False: [], True: []}
    with tempfile.TemporaryDirectory() as directory:
        printer = service_bench.PacedPrinter(directory, "p1", service_bench.PACE)
        try:
            for round_number in range(args.rounds):
                for shipping in (False, True):
                    extra = ["--central", uri, "--station", "bench"] if shipping else []
                    service = Service(directory, {"p1": printer}, extra=extra).start()
                    try:
                        times = []
                        for i in range(args.receipts):
                            key = f"r{round_number}-{int(shipping)}-{i}"
                            start = time.perf_counter()
                            task = service.api.receipt("p1", service_bench.receipt(key), key,
                                                       wait_ms=60000).json()
                            times.append(time.perf_counter() - start)
                            assert task["state"] == "printed", task
                        medians[shipping].append(statistics.median(times))
                    finally:
                        service.stop()
                        service.close()
        finally:
            printer.stop()
    without, with_ = statistics.median(medians[False]), statistics.median(medians[True])
    print(f"latency: without shipping {without * 1000:.1f} ms, with shipping {with_ * 1000:.1f} ms "
          f"per receipt (median of {args.rounds} rounds of {args.receipts}): "
          f"{(with_ / without - 1) * 100:+.2f} %")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("figure", choices=["lag", "drain", "latency"])
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--records", type=int, default=100_000)
    parser.add_argument("--receipts", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=4)
    args = parser.parse_args()
    server = PostgresServer()
    os.environ["PGPASSFILE"] = server.passfile
    try:
        {"lag": lag, "drain": drain, "latency": latency}[args.figure](args, server)
    finally:
        server.close()


if __name__ == "__main__":
    main()
