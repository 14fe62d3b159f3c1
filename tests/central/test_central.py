# SPDX-License-Identifier: LGPL-2.1-or-later
"""Every register's journal in one PostgreSQL: three varekd stations with two virtual printers
each ship to a real server; the server stopped, varekd killed mid-shipping, a cut network, a
record the server refuses, and two stations under one name."""

import copy
import os
import re
import signal
import subprocess
import time

import requests

from conftest import SALE, SLOW, VAREKD, FreezingProxy

PRINTED_RECEIPTS = ("SELECT count(*) FROM varek.documents WHERE station = '{}' "
                    "AND kind = 'receipts'")


def sale(total_cents):
    """A one-item sale of the given total, paid in cash."""
    body = copy.deepcopy(SALE)
    amount = f"{total_cents // 100}.{total_cents % 100:02d}"
    body["items"] = [{"name": "Bread", "quantity": "1", "price": amount, "department": 1}]
    body.pop("discount", None)
    body["total"] = amount
    body["payments"] = [{"type": 0, "amount": amount}]
    return body


def print_receipts(station, printer, count, prefix, cents=100):
    for i in range(count):
        task = station.api.receipt(printer, sale(cents), f"{prefix}-{i}").json()
        assert task["state"] == "printed", task


def assert_all_arrived_once(station, central, in_order=True):
    """The central database holds each journal record once, and each printed receipt once; the
    records of each printer arrived in journal order (none committed before an earlier one)."""
    local = station.journal_records()
    shipped = int(central.value(
        f"SELECT count(*) FROM varek.records WHERE station = '{station.name}'"))
    highest = int(central.value(
        f"SELECT max(record_seq) FROM varek.records WHERE station = '{station.name}'"))
    assert shipped == local == highest
    receipts = station.api.get("/v1/receipts").json()["receipts"]
    numbers = sorted((t["printer"], t["result"]["document_number"]) for t in receipts
                     if t["state"] == "printed")
    central_numbers = sorted((p, int(n)) for p, n in central.rows(
        f"SELECT printer, document_number FROM varek.documents WHERE station = '{station.name}' "
        "AND kind = 'receipts'"))
    assert central_numbers == numbers
    if in_order:
        assert central.value(
            "SELECT count(*) FROM (SELECT shipped_at < max(shipped_at) OVER (PARTITION BY station, "
            "printer ORDER BY record_seq ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS early "
            f"FROM varek.records WHERE station = '{station.name}') AS r WHERE early") == "0"


def metric(text, name, **labels):
    wanted = ",".join(f'{k}="{v}"' for k, v in sorted(labels.items()))
    pattern = "^" + re.escape(name + ("{" + wanted + "}" if wanted else "")) + r" (\S+)$"
    found = re.search(pattern, text, re.MULTILINE)
    assert found, f"{name} {labels} not in the metrics"
    return float(found.group(1))


def test_three_stations_ship_to_one_database(central, stations):
    shops = [stations(f"shop-{i}", central.uri).start() for i in (1, 2, 3)]
    for i, shop in enumerate(shops):
        print_receipts(shop, "a", 3 + i, "sale-a", cents=150)
        print_receipts(shop, "b", 2, "sale-b", cents=200)
        # The printers' status is read while idle; the metrics show it once read.
        metrics = shop.api.get("/metrics").text
        assert metric(metrics, "varekd_receipts_total", printer="a", outcome="printed") == 3 + i
        assert metric(metrics, "varekd_receipts_total", printer="b", outcome="failed") == 0
        assert metric(metrics, "varekd_queue_length", printer="a") == 0
        assert metric(metrics, "varekd_worker_up", printer="b") == 1
        assert metric(metrics, "varekd_printer_online", printer="a") == 1
    z_report = shops[0].api.post("/v1/printers/b/z-reports?wait=20000", {"confirm": True}, "z-1")
    assert z_report.json()["state"] == "printed", z_report.text

    for shop in shops:
        status = shop.wait_shipped()
        assert status["central"]["connected"] and status["central"]["set_aside"] == []
        assert_all_arrived_once(shop, central)
        printer = shop.api.get("/v1/printers/a").json()
        assert printer["outbox"] == {"records": 0, "set_aside": 0}
        assert shop.api.get("/v1/health").status_code == 200
        metrics = shop.api.get("/metrics").text
        assert metric(metrics, "varekd_outbox_records", printer="a") == 0
        assert metric(metrics, "varekd_central_connected") == 1
        assert metric(metrics, "varekd_central_shipped_records_total") == shop.journal_records()

    per_day = {(s, p): (int(n), t) for s, p, _, n, t, *_ in
               central.rows("SELECT * FROM varek.receipts_per_day")}
    assert per_day[("shop-3", "a")] == (5, "7.50") and per_day[("shop-2", "b")] == (2, "4.00")
    assert central.rows("SELECT station, printer, shift_number FROM varek.z_reports") == \
        [["shop-1", "b", "1"]]
    assert central.rows("SELECT * FROM varek.document_number_gaps") == []
    assert central.value("SELECT count(*) FROM varek.silent_stations('1 hour')") == "0"
    assert central.value("SELECT count(*) FROM varek.silent_stations('0 seconds')") == "3"

    # A document lost on purpose, and one number registered twice, show in the gap view.
    central.rows("DELETE FROM varek.documents WHERE station = 'shop-2' AND printer = 'a' "
                 "AND document_number = 2")
    central.rows("INSERT INTO varek.documents SELECT station, printer, 'another-task', "
                 "document_number, kind, total, printer_date, printer_time, reconciled, "
                 "registered_at, record_seq FROM varek.documents "
                 "WHERE station = 'shop-3' AND printer = 'b' AND document_number = 1")
    assert sorted(central.rows(
        "SELECT station, printer, problem, first_number, last_number, count, task_keys "
        "FROM varek.document_number_gaps")) == [
        ["shop-2", "a", "missing", "2", "2", "1", ""],
        ["shop-3", "b", "doubled", "1", "1", "2", "{sale-b-0,another-task}"]]


def test_server_stopped_then_started(central, stations, postgres):
    shop = stations("shop-down", central.uri).start()
    print_receipts(shop, "a", 2, "before")
    shop.wait_shipped()
    postgres.stop()
    try:
        # Printing goes on; the outbox grows and says how old its oldest record is.
        print_receipts(shop, "a", 3, "during")
        print_receipts(shop, "b", 2, "during-b")
        time.sleep(1.2)
        printer = shop.api.get("/v1/printers/a").json()
        assert printer["outbox"]["records"] == 12 and printer["outbox"]["oldest_age_seconds"] > 1
        status = shop.status()
        assert status["outbox"]["records"] == 20
        assert not status["central"]["connected"] and status["central"]["last_error"]["text"]
        assert metric(shop.api.get("/metrics").text, "varekd_outbox_records", printer="b") == 8
    finally:
        postgres.start()
    shop.wait_shipped(timeout=90)
    assert_all_arrived_once(shop, central)


def test_killed_while_shipping_loses_and_doubles_nothing(central, stations, postgres):
    shop = stations("shop-kill", central.uri, extra=["--central-batch", "4"]).start()
    # The server takes its time over each record, so that the kill falls mid-shipping.
    central.rows("CREATE FUNCTION varek.slowly() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$ BEGIN PERFORM pg_sleep(0.03); RETURN NEW; END $$")
    central.rows("CREATE TRIGGER slowly BEFORE INSERT ON varek.records "
                 "FOR EACH ROW EXECUTE FUNCTION varek.slowly()")
    postgres.stop()
    try:
        for printer in ("a", "b"):
            print_receipts(shop, printer, 15, f"backlog-{printer}")
    finally:
        postgres.start()
    total = shop.journal_records()
    # Killed as soon as part of the backlog is in: a batch may be committed there and not yet
    # removed from the outbox.
    deadline = time.monotonic() + 60 * SLOW
    shipped = 0
    while shipped < 10 and time.monotonic() < deadline:
        shipped = int(central.value("SELECT count(*) FROM varek.records"))
    shop.service.kill()
    shipped = int(central.value("SELECT count(*) FROM varek.records"))
    assert 0 < shipped < total
    shop.service.start()
    print_receipts(shop, "a", 1, "after")
    shop.wait_shipped()
    assert_all_arrived_once(shop, central)
    assert subprocess.run([VAREKD, "journal", "verify", shop.service.journal]).returncode == 0


def test_cut_network_times_out_and_reconnects(central, stations, postgres):
    proxy = FreezingProxy(postgres.port)
    try:
        shop = stations("shop-cut", postgres.uri(central.database, proxy.port)).start()
        print_receipts(shop, "a", 1, "before")
        shop.wait_shipped()
        proxy.frozen.set()
        started = time.monotonic()
        print_receipts(shop, "a", 2, "cut")  # printing does not wait for the shipping
        deadline = time.monotonic() + 30 * SLOW
        while time.monotonic() < deadline:
            status = shop.status()["central"]
            if "no answer within" in status.get("last_error", {}).get("text", ""):
                break
            time.sleep(0.1)
        assert "no answer within" in status["last_error"]["text"], status
        assert time.monotonic() - started < 15 * SLOW
        assert not status["connected"]
        # Reconnecting meets the dead path too, and gives up as well; then the path comes back.
        connects = status["connects"]
        proxy.frozen.clear()
        shop.wait_shipped(timeout=90)
        assert shop.status()["central"]["connects"] > connects
        assert_all_arrived_once(shop, central)
        # Cut again: the service still stops at once, with no thread stuck on the connection.
        proxy.frozen.set()
        print_receipts(shop, "b", 1, "cut-again")
        time.sleep(0.5)
        started = time.monotonic()
        assert shop.service.stop(timeout=20) == 0
        assert time.monotonic() - started < 10 * SLOW
    finally:
        proxy.close()


def test_refused_record_is_set_aside_and_later_ones_ship(central, stations):
    central.rows("ALTER TABLE varek.records ADD CONSTRAINT no_poison "
                 "CHECK (task_key NOT LIKE 'poison%')")
    shop = stations("shop-poison", central.uri).start()
    print_receipts(shop, "a", 1, "good-before")
    print_receipts(shop, "a", 1, "poison")
    print_receipts(shop, "a", 2, "good-after")
    status = shop.wait_shipped()
    refused = status["central"]["set_aside"]
    assert {r["printer"] for r in refused} == {"a"} and len(refused) == 4
    assert all("no_poison" in r["reason"] for r in refused)
    assert status["outbox"]["set_aside"] == 4
    assert shop.api.get("/v1/printers/a").json()["outbox"]["set_aside"] == 4
    assert metric(shop.api.get("/metrics").text, "varekd_outbox_set_aside_records",
                  printer="a") == 4
    keys = {k for (k,) in central.rows("SELECT task_key FROM varek.documents")}
    assert keys == {"good-before-0", "good-after-0", "good-after-1"}
    # The gap the refused receipt leaves is visible, until the record is offered again.
    assert central.rows("SELECT problem, first_number FROM varek.document_number_gaps") == \
        [["missing", "2"]]
    central.rows("ALTER TABLE varek.records DROP CONSTRAINT no_poison")
    shop.service.stop()
    shop.service.start()
    shop.wait_shipped()
    assert_all_arrived_once(shop, central, in_order=False)  # the refused ones came last
    assert central.rows("SELECT * FROM varek.document_number_gaps") == []


def test_two_stations_with_one_name_are_refused(central, stations):
    first = stations("shop-same", central.uri).start()
    print_receipts(first, "a", 1, "first")
    first.wait_shipped()
    second = stations("shop-same", central.uri)  # another journal under the same name
    done = subprocess.run(second.service.args(), capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    assert "already has a station named 'shop-same'" in done.stderr
    assert "--station" in done.stderr
    # The first one ships on.
    print_receipts(first, "a", 1, "first-again")
    first.wait_shipped()
    assert_all_arrived_once(first, central)


def test_password_never_on_the_command_line(tmp_path):
    for uri in ("postgresql://varekd:secret@127.0.0.1/central",
                "host=127.0.0.1 password=secret dbname=central"):
        for args in ([VAREKD, "central-init", uri],
                     [VAREKD, "--sim", "1", "--journal", str(tmp_path / "j.sqlite"), "--central",
                      uri]):
            done = subprocess.run(args, capture_output=True, text=True, timeout=30)
            assert done.returncode == 2 and "password file" in done.stderr, done.stderr
            assert "secret" not in done.stderr


def test_schema_missing_is_reported_and_printing_goes_on(postgres, stations):
    uri = postgres.create_database("central_without_schema")
    shop = stations("shop-noschema", uri).start()
    print_receipts(shop, "a", 1, "unshipped")
    status = shop.status()
    assert status["outbox"]["records"] == 4
    assert "varek" in status["central"]["last_error"]["text"]


def test_health_fails_while_a_worker_is_down(central, stations):
    shop = stations("shop-health", central.uri).start()
    deadline = time.monotonic() + 10 * SLOW  # the workers are being started
    while shop.api.get("/v1/health").status_code != 200 and time.monotonic() < deadline:
        time.sleep(0.05)
    assert shop.api.get("/v1/health").json()["status"] == "ok"
    worker = next(int(pid) for pid in subprocess.check_output(
        ["pgrep", "-P", str(shop.service.process.pid)]).split()
        if b"worker" in open(f"/proc/{int(pid)}/cmdline", "rb").read())
    os.kill(worker, signal.SIGKILL)
    deadline = time.monotonic() + 10 * SLOW
    seen = None
    while time.monotonic() < deadline:
        answer = shop.api.get("/v1/health")
        if answer.status_code == 503:
            seen = answer.json()
            break
    assert seen and seen["status"] == "failing" and "restarting" in seen["workers"].values()
    assert metric(shop.api.get("/metrics").text, "varekd_worker_up", printer="a") + \
        metric(shop.api.get("/metrics").text, "varekd_worker_up", printer="b") <= 2
    deadline = time.monotonic() + 10 * SLOW
    while shop.api.get("/v1/health").status_code != 200 and time.monotonic() < deadline:
        time.sleep(0.1)
    assert shop.api.get("/v1/health").status_code == 200
