# SPDX-License-Identifier: LGPL-2.1-or-later
"""Real parts for the page's tests: the service tests' varekd and varek-sim processes, and a
headless Debian Chromium driven by chromedriver, each with a fresh profile, ended by the test."""

import base64
import importlib.util
import os
import shutil
import sqlite3
import time

import pytest

_spec = importlib.util.spec_from_file_location(
    "service_parts", os.path.join(os.path.dirname(__file__), "..", "service", "conftest.py"))
parts = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(parts)

Service, VirtualPrinter, SALE, SLOW = parts.Service, parts.VirtualPrinter, parts.SALE, parts.SLOW
documents, free_port = parts.documents, parts.free_port

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
ARTEFACTS = os.environ.get("VAREKD_WEB_ARTEFACTS", os.path.join("build", "web-artefacts"))
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-dev-shm-usage", "--lang=en-GB"]


def sales(printer):
    return [d for d in documents(printer.paper()) if d["kind"] == "SALE" and not d["cancelled"]]


@pytest.fixture
def printers(tmp_path):
    sims = {name: VirtualPrinter(str(tmp_path), name) for name in ("sim1", "sim2")}
    yield sims
    for sim in sims.values():
        sim.stop()


def start_service(tmp_path, printers, extra=(), token=None):
    return Service(str(tmp_path), printers, extra, token).start()


@pytest.fixture
def service(tmp_path, printers):
    svc = start_service(tmp_path, printers)
    yield svc
    svc.close()


@pytest.fixture
def browser(tmp_path):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as DriverService

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in CHROMIUM_FLAGS + [f"--user-data-dir={tmp_path / 'chromium-profile'}",
                                  "--window-size=1280,1000"]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})  # the console, for errors
    driver = webdriver.Chrome(service=DriverService(CHROMEDRIVER, log_path=os.devnull),
                              options=options)
    driver.set_page_load_timeout(30 * SLOW)
    yield driver
    driver.quit()


def screenshot(driver, name):
    """Saves the whole page, from its top, as a test artefact and says where."""
    os.makedirs(ARTEFACTS, exist_ok=True)
    path = os.path.abspath(os.path.join(ARTEFACTS, name + ".png"))
    driver.execute_script("window.scrollTo(0, 0)")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot",
                                  {"format": "png", "captureBeyondViewport": True})
    with open(path, "wb") as handle:
        handle.write(base64.b64decode(shot["data"]))
    print(f"screenshot: {path}")
    return path


def wait_for(condition, what, timeout=20):
    """Polls `condition` until it gives something true; fails with `what` and its last value."""
    deadline = time.monotonic() + timeout * SLOW
    last = None
    while time.monotonic() < deadline:
        try:
            last = condition()
        except Exception as error:  # the page is redrawing: try again
            last = error
        if last and not isinstance(last, Exception):
            return last
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}: last seen {last!r}")


def make_needs_attention(service, name, printer, key):
    """A receipt whose close the journal holds as sent while the printer's counter moved by two:
    someone printed behind the service's back, and the service may not guess."""
    api = service.api
    for n in range(2):
        assert api.receipt(name, SALE, f"{key}-before-{n}").json()["state"] == "printed"
    printer.stop()
    assert api.post(f"/v1/printers/{name}/receipts", SALE, key).status_code == 202
    service.kill()
    counter = len(sales(printer))
    with sqlite3.connect(service.journal) as db:
        db.execute("UPDATE tasks SET state = 'printing', phase = 'closing', counter_before = ?, "
                   "attempts = 1 WHERE key = ?", (counter - 2, key))
    printer.start()
    service.start()
    task = api.wait_final(key)
    assert task["state"] == "needs-attention", task
    return task


@pytest.fixture(scope="session", autouse=True)
def remove_temporary_files(tmp_path_factory):
    """The run's temporary directories go at its end (pytest would keep them)."""
    yield
    shutil.rmtree(tmp_path_factory.getbasetemp(), ignore_errors=True)
