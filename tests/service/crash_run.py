# SPDX-License-Identifier: LGPL-2.1-or-later
"""The crash run: clients submit receipts with keys and retry every request whose answer they did
not get, while varekd is killed with SIGKILL at random instants and started again, and the
virtual printer loses replies and has its power cut. At the end every key must be on the paper
exactly once, and the journal must agree with the paper and keep its hash chain.

Used by test_crash.py (a bounded run in CI) and bench/service/crash_bench.py (a long run)."""

import copy
import json
import queue
import random
import subprocess
import threading
import time

import requests

from conftest import SALE, VAREKD, Service, VirtualPrinter, documents

PACE_MS = 20  # each reply this late, so that kills fall inside receipts too


def receipt_for(key):
    body = copy.deepcopy(SALE)
    body["lines"] = ["KEY " + key]
    return body


def run(directory, receipts, kills, lost_replies, power_cuts, seed=1, clients=2, log=print):
    rng = random.Random(seed)
    printer = VirtualPrinter(directory)
    printer.command(f"busy {PACE_MS}")
    service = Service(directory, {"p1": printer}).start()
    keys = [f"crash-{seed}-{i}" for i in range(receipts)]
    todo = queue.Queue()
    for key in keys:
        todo.put(key)
    final = {}
    finished = threading.Event()
    lock = threading.Lock()

    def client():
        session = requests.Session()
        while True:
            try:
                key = todo.get_nowait()
            except queue.Empty:
                return
            while True:
                try:
                    response = session.post(
                        f"{service.api.base}/v1/printers/p1/receipts?wait=3000",
                        data=json.dumps(receipt_for(key)),
                        headers={"Idempotency-Key": key, "Content-Type": "application/json"}, timeout=30)
                    task = response.json()
                    if response.status_code not in (200, 202):
                        raise AssertionError(f"{key}: {response.status_code} {task}")
                    if task["state"] in ("printed", "failed", "needs-attention"):
                        with lock:
                            final[key] = task
                        break
                except (requests.ConnectionError, requests.Timeout, ValueError):
                    time.sleep(0.05)  # no answer: the same request again, as a till would

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()

    faults = ["lose-reply 31"] * lost_replies + ["lose-reply 42"] * 0 + ["power-cut 3"] * power_cuts
    rng.shuffle(faults)
    fault_at = sorted(rng.sample(range(1, max(kills, len(faults) + 1)), len(faults))) if faults else []
    survived = 0
    try:
        while survived < kills and any(thread.is_alive() for thread in threads):
            time.sleep(rng.uniform(0.02, 0.5))
            if not printer.running():
                printer.start()
                printer.command(f"busy {PACE_MS}")
            service.kill()
            survived += 1
            if fault_at and fault_at[0] == survived:
                fault_at.pop(0)
                fault = faults.pop()
                if printer.running():
                    printer.command(fault)
                    log(f"kill {survived}: fault {fault}")
            service.start()
        # The rest runs without kills; a printer whose power was cut comes back.
        while any(thread.is_alive() for thread in threads):
            if not printer.running():
                printer.start()
                printer.command(f"busy {PACE_MS}")
            time.sleep(0.1)
    finally:
        finished.set()
        for thread in threads:
            thread.join(timeout=120)
        service.stop()
        service.close()
        printer.stop()

    on_paper = {}
    for doc in documents(printer.paper()):
        if doc["kind"] != "SALE" or doc["cancelled"]:
            continue
        for line in doc["text"].split("\n"):
            if line.startswith("KEY "):
                on_paper.setdefault(line[4:].strip(), []).append(doc["number"])
    duplicates = sum(len(numbers) - 1 for numbers in on_paper.values() if len(numbers) > 1)
    printed = {key for key, task in final.items() if task["state"] == "printed"}
    lost = [key for key in keys if key not in on_paper and key not in final]
    lost += [key for key in printed if key not in on_paper]
    wrongly_failed = [key for key, task in final.items() if task["state"] != "printed" and key in on_paper]
    disagree = [key for key in printed if key in on_paper
                and final[key]["result"]["document_number"] != on_paper[key][0]]
    verified = subprocess.run([VAREKD, "journal", "verify", service.journal], capture_output=True, text=True)
    stats = {"kills": survived, "receipts": len(keys), "printed": len(printed),
             "not_printed": {key: final.get(key) for key in sorted(set(keys) - printed)}, "duplicates": duplicates, "lost": len(lost),
             "failed_but_on_paper": wrongly_failed, "journal_disagrees": disagree,
             "reconciled": sum(1 for key in printed if final[key]["result"].get("reconciled")),
             "chain": verified.stdout.strip()}
    log(json.dumps(stats))
    return stats
