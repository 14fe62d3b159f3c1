#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""varekd's benchmarks, each a ratio or a figure measured in one run, on virtual printers paced as
real devices (varek-sim --pace):

  overhead  the same receipt through varekd (HTTP, journal, worker) and through the library called
            directly (the Python binding) on the same paced printer; goal <= 1.05x. Also the
            journal commits (each one fsync of the WAL with synchronous=FULL) per receipt.
  scale     receipts per second on 8 printers at once against one printer; goal >= 7x.
  load      64 concurrent clients send 5000 receipts over 4 printers: lost and duplicated
            receipts (0), p50 and p99 latency of the 202 answers, varekd's resident memory over
            the run (it must stay flat).

Run from the source tree after `cmake --build --preset default`:
  bench/service/service_bench.py overhead [--receipts 20]
  bench/service/service_bench.py scale [--receipts 10]
  bench/service/service_bench.py load [--receipts 5000] [--clients 64] [--printers 4] [--pace 0]
"""

import argparse
import os
import sqlite3
import statistics
import sys
import tempfile
import threading
import time
from decimal import Decimal

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "tests", "service"), os.path.join(ROOT, "python")]
os.environ.setdefault("VAREKD", os.path.join(ROOT, "build/default/service/varekd"))
os.environ.setdefault("VAREK_SIM", os.path.join(ROOT, "build/default/simulator/varek-sim"))
os.environ.setdefault("VAREK_LIBRARY", os.path.join(ROOT, "build/default/VarekLib/libVarekLib.so.1"))
os.environ.setdefault("VAREK_DOCS", os.path.join(ROOT, "docs"))

import conftest  # noqa: E402  (the tests' process helpers)
from conftest import SALE, Service, VirtualPrinter, documents  # noqa: E402

PACE = 115200


class PacedPrinter(VirtualPrinter):
    def __init__(self, directory, name, pace):
        self.pace = pace
        super().__init__(directory, name)

    def start(self, faults=()):
        real = conftest.VAREK_SIM
        args = ["--pace", str(self.pace)] if self.pace else []
        wrapper = os.path.join(os.path.dirname(self.link), "sim-" + os.path.basename(self.link) + ".sh")
        with open(wrapper, "w") as handle:
            handle.write(f"#!/bin/sh\nexec {real} {' '.join(args)} \"$@\"\n")
        os.chmod(wrapper, 0o700)
        conftest.VAREK_SIM = wrapper
        try:
            super().start(faults)
        finally:
            conftest.VAREK_SIM = real


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def service_rss(service):
    """Resident memory of varekd and its workers."""
    total = rss_kb(service.process.pid)
    for child in os.popen(f"pgrep -P {service.process.pid}").read().split():
        total += rss_kb(int(child))
    return total


def receipt(key):
    body = dict(SALE)
    body["lines"] = ["KEY " + key]
    return body


def direct_sale(printer, key):
    """The receipt's steps through the library, as the service's worker sends them."""
    import varek
    with varek.Printer(printer.link, 115200) as device:
        start = time.perf_counter()
        device.open_document(1, 1, SALE["operator"]["name"])
        device.print_text("KEY " + key)
        for item in SALE["items"]:
            device.add_position(item["name"], item.get("code", ""), Decimal(item["quantity"]),
                                Decimal(item["price"]), item.get("department", 1), item.get("tax_group", 0))
        device.subtotal()
        device.add_discount(SALE["discount"]["text"], percentage=Decimal(SALE["discount"]["percentage"]))
        device.compare_sum(Decimal(SALE["total"]))
        for payment in SALE["payments"]:
            device.add_payment(payment["type"], Decimal(payment["amount"]), payment.get("text", ""))
        device.close_document()
        return time.perf_counter() - start


def overhead(args):
    with tempfile.TemporaryDirectory() as directory:
        printer = PacedPrinter(directory, "p1", PACE)
        try:
            direct = [direct_sale(printer, f"direct-{i}") for i in range(args.receipts)]
            service = Service(directory, {"p1": printer}).start()
            try:
                through = []
                for i in range(args.receipts):
                    start = time.perf_counter()
                    task = service.api.receipt("p1", receipt(f"svc-{i}"), f"svc-{i}", wait_ms=60000).json()
                    through.append(time.perf_counter() - start)
                    assert task["state"] == "printed", task
            finally:
                service.stop()
                service.close()
            with sqlite3.connect(service.journal) as db:
                commits = db.execute("SELECT count(*) FROM records").fetchone()[0] / args.receipts
                if os.environ.get("BENCH_TRACE"):
                    for row in db.execute("SELECT at, task_key, event FROM records"):
                        print(*row)
        finally:
            printer.stop()
    d, s = statistics.median(direct), statistics.median(through)
    print(f"overhead: direct {d * 1000:.1f} ms, through varekd {s * 1000:.1f} ms per receipt "
          f"(median of {args.receipts}): {s / d:.3f}x; journal commits per receipt {commits:.1f}")


def submit_all(service, printers, count, clients):
    keys = [f"r{i}" for i in range(count)]
    latencies, lock = [], threading.Lock()
    queue = list(enumerate(keys))

    def client():
        import requests
        session = requests.Session()
        while True:
            with lock:
                if not queue:
                    return
                index, key = queue.pop()
            printer = printers[index % len(printers)]
            start = time.perf_counter()
            response = session.post(f"{service.api.base}/v1/printers/{printer}/receipts",
                                    json=receipt(key), headers={"Idempotency-Key": key}, timeout=60)
            elapsed = time.perf_counter() - start
            assert response.status_code in (200, 202), response.text
            with lock:
                latencies.append(elapsed)

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    return keys, latencies, threads


def wait_printed(service, keys, timeout):
    deadline = time.monotonic() + timeout
    pending = list(keys)
    while pending and time.monotonic() < deadline:
        task = service.api.get(f"/v1/tasks/{pending[-1]}?wait=5000", check=False).json()
        if task["state"] in ("printed", "failed", "needs-attention"):
            pending.pop()
    return pending


def run_printers(directory, count, per_printer, pace, clients):
    printers = {f"p{i}": PacedPrinter(directory, f"p{i}", pace) for i in range(count)}
    service = Service(directory, printers).start()
    try:
        start = time.perf_counter()
        keys, latencies, threads = submit_all(service, list(printers), per_printer * count, clients)
        for thread in threads:
            thread.join()
        pending = wait_printed(service, keys, 3600)
        elapsed = time.perf_counter() - start
        rss = service_rss(service)
    finally:
        service.stop(timeout=120)
        service.close()
        for printer in printers.values():
            printer.stop()
    return printers, keys, latencies, pending, elapsed, rss


def scale(args):
    rates = {}
    for count in (1, 8):
        with tempfile.TemporaryDirectory() as directory:
            _, keys, _, pending, elapsed, _ = run_printers(directory, count, args.receipts, PACE, 2 * count)
            assert not pending
            rates[count] = len(keys) / elapsed
    print(f"scale: 1 printer {rates[1]:.2f} receipts/s, 8 printers {rates[8]:.2f} receipts/s: "
          f"{rates[8] / rates[1]:.2f}x")


def load(args):
    with tempfile.TemporaryDirectory() as directory:
        printers = {f"p{i}": PacedPrinter(directory, f"p{i}", args.pace) for i in range(args.printers)}
        service = Service(directory, printers).start()
        memory = []
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                memory.append(service_rss(service))
                stop.wait(1)

        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            keys, latencies, threads = submit_all(service, list(printers), args.receipts, args.clients)
            for thread in threads:
                thread.join()
            pending = wait_printed(service, keys, 7200)
        finally:
            stop.set()
            sampler.join()
            service.stop(timeout=120)
            service.close()
            for printer in printers.values():
                printer.stop()
        seen = {}
        for printer in printers.values():
            for doc in documents(printer.paper()):
                for line in doc["text"].split("\n"):
                    if line.startswith("KEY ") and not doc["cancelled"]:
                        seen[line[4:].strip()] = seen.get(line[4:].strip(), 0) + 1
    latencies.sort()
    lost = sum(1 for key in keys if key not in seen) + len(pending)
    duplicated = sum(n - 1 for n in seen.values() if n > 1)
    quarter = max(1, len(memory) // 4)
    print(f"load: {len(keys)} receipts, {args.clients} clients, {args.printers} printers "
          f"(pace {args.pace or 'off'}): lost {lost}, duplicated {duplicated}; 202 latency p50 "
          f"{latencies[len(latencies) // 2] * 1000:.1f} ms, p99 {latencies[int(len(latencies) * 0.99)] * 1000:.1f} ms; "
          f"varekd RSS (with workers) first quarter {statistics.mean(memory[:quarter]) / 1024:.1f} MiB, "
          f"last quarter {statistics.mean(memory[-quarter:]) / 1024:.1f} MiB, peak {max(memory) / 1024:.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="bench", required=True)
    sub.add_parser("overhead").add_argument("--receipts", type=int, default=20)
    sub.add_parser("scale").add_argument("--receipts", type=int, default=10)
    loading = sub.add_parser("load")
    loading.add_argument("--receipts", type=int, default=5000)
    loading.add_argument("--clients", type=int, default=64)
    loading.add_argument("--printers", type=int, default=4)
    loading.add_argument("--pace", type=int, default=0, help="BAUD to pace the printers at (0: unpaced)")
    args = parser.parse_args()
    {"overhead": overhead, "scale": scale, "load": load}[args.bench](args)


if __name__ == "__main__":
    main()
