# SPDX-License-Identifier: LGPL-2.1-or-later
"""The shop's page in a real headless Chromium, against varekd with two virtual printers: what it
shows without a reload, its actions and their tasks on the paper, paper out and back, the needs-
attention decisions, a page of another origin that tries to print, the token, the keyboard and
the narrow layout. Screenshots of the main states are kept as artefacts."""

import copy
import http.server
import json
import os
import sqlite3
import threading

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import (SALE, make_needs_attention, sales, screenshot, start_service,
                      wait_for)

def field(driver, printer, name):
    return driver.find_element(By.CSS_SELECTOR, f'#printer-{printer} dd[data-field="{name}"]').text


def button(driver, printer, action):
    return driver.find_element(By.CSS_SELECTOR, f'#printer-{printer} button[data-action="{action}"]')


def open_page(driver, service):
    driver.get(service.api.base + "/")
    wait_for(lambda: driver.find_element(By.ID, "connection").get_attribute("data-state") == "live",
             "the live connection")


def receipt(driver, key):
    """A receipt as the page shows it, read in one go (the list is redrawn when it changes)."""
    return driver.execute_script("""
        const f = document.querySelector(`figure.receipt[data-key="${arguments[0]}"]`);
        return f && {number: f.dataset.number, state: f.dataset.state,
                     text: f.querySelector("pre").textContent,
                     caption: f.querySelector("figcaption").textContent};""", key)


def action(driver, kind):
    """The page's own entry for the last action of `kind`: its task's state and its words."""
    return driver.execute_script("""
        const e = document.querySelector(`#actions li[data-kind="${arguments[0]}"]`);
        return e && {state: e.dataset.state, text: e.textContent};""", kind)


def done(driver, kind):
    entry = action(driver, kind)
    return entry if entry and entry["state"] == "printed" else None


def reports_on_paper(printer, kind):
    return printer.paper().count(f"*** {kind} REPORT")


def test_printers_receipts_and_reports_without_a_reload(service, printers, browser):
    open_page(browser, service)
    for name in ("sim1", "sim2"):
        wait_for(lambda: field(browser, name, "online") == "Online", f"{name} online")
        wait_for(lambda: field(browser, name, "paper") == "Loaded", f"{name} paper")
    browser.execute_script("window.pageMark = 1")  # gone if the page reloads

    # Receipts through the API show as printed with the printer's document numbers.
    printed = {}
    for key, printer in (("till-1", "sim1"), ("till-2", "sim2"), ("till-3", "sim1")):
        task = service.api.receipt(printer, SALE, key).json()
        assert task["state"] == "printed", task
        printed[key] = task["result"]["document_number"]
    for key, number in printed.items():
        shown = wait_for(lambda: receipt(browser, key), f"receipt {key} on the page")
        assert shown["number"] == str(number)
        text = shown["text"]
        assert f"SALE  No {number}" in text and "TOTAL" in text and "4.41" in text
        assert "Молоко 3.2%" in text and "Loyalty card 10%" in text and "CHANGE" in text
        assert shown["caption"].startswith("Printed")
    assert sales(printers["sim1"])[-1]["number"] == printed["till-3"]

    # Search by key and by document number.
    search = browser.find_element(By.ID, "search")
    search.send_keys("till-2")
    wait_for(lambda: [f.get_attribute("data-key") for f in
                      browser.find_elements(By.CSS_SELECTOR, "figure.receipt")] == ["till-2"],
             "the search by key")
    search.clear()
    search.send_keys(str(printed["till-3"]))
    wait_for(lambda: "till-3" in [f.get_attribute("data-key") for f in
                                  browser.find_elements(By.CSS_SELECTOR, "figure.receipt")],
             "the search by number")
    search.clear()
    search.send_keys(Keys.SPACE, Keys.BACKSPACE)

    # X report: a task of its own, done, and on sim1's paper.
    button(browser, "sim1", "x-reports").click()
    entry = wait_for(lambda: done(browser, "x-reports"), "the X report's task")
    assert "X report on sim1: Done" in entry["text"]
    assert reports_on_paper(printers["sim1"], "X") == 1, printers["sim1"].paper()

    # Z report: the dialog names the printer and the shift; cancelled, nothing is sent.
    button(browser, "sim2", "z-reports").click()
    dialog = browser.find_element(By.ID, "z-dialog")
    wait_for(dialog.is_displayed, "the Z report dialog")
    assert "printer sim2" in dialog.text and "shift No. 1" in dialog.text
    screenshot(browser, "z-report-dialog")
    browser.find_element(By.ID, "z-cancel").click()
    wait_for(lambda: not dialog.is_displayed(), "the dialog to close")
    assert "nothing was sent" in browser.find_element(By.ID, "message").text
    with sqlite3.connect(service.journal) as db:
        assert db.execute("SELECT count(*) FROM tasks WHERE kind = 'z-reports'").fetchone()[0] == 0
    assert action(browser, "z-reports") is None
    assert reports_on_paper(printers["sim2"], "Z") == 0

    # By keyboard: Escape closes the dialog as a cancel.
    button(browser, "sim1", "z-reports").send_keys(Keys.ENTER)
    wait_for(dialog.is_displayed, "the Z report dialog by keyboard")
    assert browser.switch_to.active_element.get_attribute("id") == "z-cancel"
    browser.switch_to.active_element.send_keys(Keys.ESCAPE)
    wait_for(lambda: not dialog.is_displayed(), "Escape to close the dialog")
    assert action(browser, "z-reports") is None

    # Clock sync and cancel are tasks too.
    button(browser, "sim2", "clock-sync").click()
    wait_for(lambda: done(browser, "clock-sync"), "the clock sync's task")
    button(browser, "sim1", "cancel").click()
    ended = wait_for(lambda: (e := action(browser, "cancel")) and
                     e["state"] in ("printed", "failed") and e, "the cancel's task")
    assert "Cancel of the open document on sim1: " in ended["text"]
    wait_for(lambda: "open since" in field(browser, "sim1", "shift"), "sim1's shift open")
    screenshot(browser, "page")  # the README's picture (docs/web_page.png) is this one

    # Z report, confirmed: printed once, and the shift shows closed.
    button(browser, "sim2", "z-reports").click()
    wait_for(dialog.is_displayed, "the Z report dialog")
    browser.find_element(By.ID, "z-confirm").click()
    wait_for(lambda: done(browser, "z-reports"), "the Z report's task")
    assert reports_on_paper(printers["sim2"], "Z") == 1
    wait_for(lambda: field(browser, "sim2", "shift").startswith("No. 2 next; closed since"),
             "sim2's shift closed")

    # Nothing was loaded from anywhere but varekd, and the page never reloaded.
    origin = service.api.base
    urls = browser.execute_script(
        "return performance.getEntries().map(e => e.name).filter(n => n.startsWith('http'))")
    assert urls and all(url.startswith(origin + "/") for url in urls), urls
    assert browser.execute_script("return window.pageMark") == 1
    # No script error and no breach of the page's Content-Security-Policy on the way.
    console = [entry["message"] for entry in browser.get_log("browser")
               if entry["level"] == "SEVERE" or "Content Security Policy" in entry["message"]]
    assert console == []


def test_paper_out_and_back(service, printers, browser):
    open_page(browser, service)
    sim2 = printers["sim2"]
    sim2.command("paper-out")
    wait_for(lambda: field(browser, "sim2", "paper") == "Out of paper", "paper out on sim2")
    assert field(browser, "sim1", "paper") == "Loaded"
    accepted = service.api.post("/v1/printers/sim2/receipts", SALE, "waits-for-paper")
    assert accepted.status_code == 202
    row = wait_for(lambda: browser.find_element(By.CSS_SELECTOR, 'tr[data-key="waits-for-paper"]'),
                   "the waiting task")
    wait_for(lambda: "Waiting: paper out" in row.text, "the reason")
    wait_for(lambda: field(browser, "sim2", "queue") == "1 task", "the queue")
    screenshot(browser, "paper-out")

    sim2.command("paper-loaded")
    shown = wait_for(lambda: receipt(browser, "waits-for-paper"), "the receipt printed")
    assert shown["caption"].startswith("Printed")
    wait_for(lambda: browser.find_element(By.ID, "waiting-empty").is_displayed(), "no task waiting")
    number = service.api.get("/v1/tasks/waits-for-paper").json()["result"]["document_number"]
    assert shown["number"] == str(number)
    assert [d["number"] for d in sales(sim2)] == [number]  # on the paper once
    wait_for(lambda: field(browser, "sim2", "paper") == "Loaded", "paper loaded on sim2")


def test_needs_attention_retry_and_dismiss(service, printers, browser):
    make_needs_attention(service, "sim1", printers["sim1"], "lost-1")
    make_needs_attention(service, "sim1", printers["sim1"], "lost-2")
    open_page(browser, service)
    item = wait_for(lambda: browser.find_element(By.CSS_SELECTOR, '#attention li[data-key="lost-1"]'),
                    "the task that needs attention")
    assert "was 0 before and 2 after" in item.text
    assert "SALE  printed or not: check" in wait_for(lambda: receipt(browser, "lost-1"), "lost-1")["text"]
    screenshot(browser, "needs-attention")

    # Without a name the page asks for one and sends nothing.
    item.find_element(By.CSS_SELECTOR, 'button[data-verb="retry"]').click()
    wait_for(lambda: "Enter your name" in browser.find_element(By.ID, "message").text, "the ask")
    assert browser.switch_to.active_element.get_attribute("id") == "person"
    browser.find_element(By.ID, "person").send_keys("Maria")
    item.find_element(By.CSS_SELECTOR, 'button[data-verb="retry"]').click()
    wait_for(lambda: (r := receipt(browser, "lost-1")) and r["state"] == "printed",
             "the retried receipt printed")
    other = browser.find_element(By.CSS_SELECTOR, '#attention li[data-key="lost-2"]')
    other.find_element(By.CSS_SELECTOR, 'button[data-verb="dismiss"]').click()
    wait_for(lambda: browser.find_element(By.ID, "attention-empty").is_displayed(), "an empty list")

    with sqlite3.connect(service.journal) as db:
        records = {key: json.loads(data) for key, data in db.execute(
            "SELECT task_key, data FROM records WHERE event IN ('retried', 'dismissed')")}
    assert records["lost-1"]["details"]["by"] == "Maria"
    assert records["lost-2"]["details"]["by"] == "Maria"
    assert records["lost-2"]["details"]["from"] == "127.0.0.1" and records["lost-2"]["details"]["at"]
    assert service.api.get("/v1/tasks/lost-2").json()["result"]["dismissed"]["by"] == "Maria"


class OtherSite:
    """A page on another port of localhost, served from memory."""

    def __init__(self, html):
        body = html.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


ATTACK = """<!DOCTYPE html><title>another site</title><script>
window.attempt = async function (url, key) {
  const results = {};
  try {
    const response = await fetch(url, {method: "POST", body: document.body.dataset.sale,
      headers: {"Content-Type": "application/json", "Idempotency-Key": key}});
    results.cors = response.status;
  } catch (error) { results.cors = "refused: " + error.name; }
  try {
    await fetch(url + "?wait=0", {method: "POST", mode: "no-cors", body: document.body.dataset.sale,
      headers: {"Content-Type": "text/plain"}});
    results.simple = "sent";
  } catch (error) { results.simple = "refused: " + error.name; }
  return results;
};
</script><body data-sale='SALE'></body>"""


def test_another_origin_cannot_print(tmp_path, printers, browser):
    refused_site = OtherSite(ATTACK.replace("SALE", json.dumps(SALE)))
    allowed_site = OtherSite(ATTACK.replace("SALE", json.dumps(SALE)))
    service = start_service(tmp_path, printers, ["--allow-origin", allowed_site.origin])
    try:
        url = service.api.base + "/v1/printers/sim1/receipts"
        browser.set_script_timeout(30)
        browser.get(refused_site.origin + "/")
        results = browser.execute_async_script(
            "window.attempt(arguments[0], 'csrf-1').then(arguments[arguments.length - 1])", url)
        assert results["cors"].startswith("refused"), results
        with sqlite3.connect(service.journal) as db:
            assert db.execute("SELECT count(*) FROM tasks").fetchone()[0] == 0
        assert sales(printers["sim1"]) == []

        # The same page on an origin the service allows prints: the refusal was the origin's.
        browser.get(allowed_site.origin + "/")
        results = browser.execute_async_script(
            "window.attempt(arguments[0], 'allowed-1').then(arguments[arguments.length - 1])", url)
        assert results["cors"] == 202, results
        assert service.api.wait_final("allowed-1")["state"] == "printed"
        assert len(sales(printers["sim1"])) == 1
    finally:
        service.close()
        refused_site.close()
        allowed_site.close()


def test_token_keyboard_and_narrow_screen(tmp_path, printers, browser):
    token_file = tmp_path / "token"
    token_file.write_text("a-long-enough-shop-token\n")
    service = start_service(tmp_path, printers, ["--token-file", str(token_file)],
                            token="a-long-enough-shop-token")
    try:
        browser.get(service.api.base + "/")
        message = wait_for(lambda: (m := browser.find_element(By.ID, "message")).is_displayed() and m,
                           "the page to say it needs the token")
        assert "needs the access token" in message.text
        assert browser.find_element(By.CSS_SELECTOR, "label[for=token]").text.startswith("Access token")
        screenshot(browser, "token-needed")

        # By keyboard alone: the token, Enter, then Tab along to sim1's X report button.
        token = browser.find_element(By.ID, "token")
        token.click()
        token.send_keys("a-long-enough-shop-token", Keys.ENTER)
        wait_for(lambda: browser.find_element(By.ID, "connection").get_attribute("data-state") == "live",
                 "the live connection with the token")
        wait_for(lambda: field(browser, "sim1", "online") == "Online", "sim1 online")
        assert "a-long-enough" not in browser.current_url
        for _ in range(10):
            browser.switch_to.active_element.send_keys(Keys.TAB)
            if browser.switch_to.active_element.get_attribute("aria-label") == "X report on sim1":
                break
        assert browser.switch_to.active_element.get_attribute("aria-label") == "X report on sim1"
        browser.switch_to.active_element.send_keys(Keys.ENTER)
        wait_for(lambda: done(browser, "x-reports"), "the X report sent by keyboard")

        # Every control has a label or an accessible name.
        unlabelled = browser.execute_script("""
            return [...document.querySelectorAll('input, button')].filter(c =>
              !(c.labels && c.labels.length) && !c.getAttribute('aria-label') && !c.textContent.trim())
              .map(c => c.outerHTML)""")
        assert unlabelled == []

        # A register's small screen, and 200 % zoom of a 1280 px window: nothing runs off the side.
        for width, scale, name in ((360, 1, "narrow"), (640, 2, "zoom-200")):
            browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": 900, "deviceScaleFactor": scale, "mobile": False})
            wait_for(lambda: browser.execute_script(
                "return document.documentElement.scrollWidth <= document.documentElement.clientWidth"),
                f"no sideways scrolling at {name}")
            x = button(browser, "sim1", "x-reports").rect
            z = button(browser, "sim1", "z-reports").rect
            if width == 360:
                assert z["y"] > x["y"]  # buttons stacked, one per line
            screenshot(browser, name)
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    finally:
        service.close()
