// SPDX-License-Identifier: LGPL-2.1-or-later
// The shop's page: the printers, the tasks still to print or to decide, and today's receipts,
// kept current from /v1/events without a reload. Every action is a task of its own with a fresh
// idempotency key. Everything is drawn with textContent: receipt texts come from tills and are
// never read as HTML.
import { ApiError, followEvents, get, newKey, post, setToken, token } from "./api.js";
import { receiptOutcome, receiptText } from "./receipt.js";

const PERSON_KEY = "varekd.person";
const POLL_MS = 5000; // while the live connection is down

const $ = (id) => document.getElementById(id);

function element(tag, attributes = {}, text = "") {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text) node.textContent = text;
  return node;
}

// ---- messages -------------------------------------------------------------------------------

let messageTimer = null;

// Said once: the same words again (a poll that fails the same way) are not announced anew.
function tell(text, kind = "info") {
  const box = $("message");
  if (!box.hidden && box.textContent === text) return;
  box.textContent = text;
  box.dataset.kind = kind;
  box.hidden = false;
  clearTimeout(messageTimer);
  if (kind === "info") messageTimer = setTimeout(() => (box.hidden = true), 8000);
}

function tellError(error) {
  tell(error.message || String(error), "error");
  // To the token field, unless the person is busy elsewhere on the page.
  if (error instanceof ApiError && error.status === 401 && document.activeElement === document.body)
    $("token").focus();
}

// ---- times ----------------------------------------------------------------------------------

function localTime(iso) {
  if (!iso) return "";
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return iso;
  const sameDay = when.toDateString() === new Date().toDateString();
  return sameDay
    ? when.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" })
    : when.toLocaleString();
}

// ---- printers -------------------------------------------------------------------------------

const FIELDS = [
  ["online", "Connection"],
  ["paper", "Paper"],
  ["cover", "Cover"],
  ["document", "Open document"],
  ["shift", "Shift"],
  ["queue", "Queue"],
  ["error", "Last error"],
];

const ACTIONS = [
  ["x-reports", "X report"],
  ["z-reports", "Z report…"],
  ["clock-sync", "Set the clock"],
  ["cancel", "Cancel the open document"],
];

const printers = new Map(); // name -> last status

function flag(value, yes, no) {
  if (value === undefined) return ["unknown", "Not known yet"];
  return value ? ["bad", yes] : ["ok", no];
}

function describePrinter(p) {
  const online = p.online
    ? ["ok", "Online"]
    : ["bad", `Offline${p.offline_reason ? `: ${p.offline_reason}` : ""}`];
  let shift = ["unknown", "Not known yet"];
  if (p.shift_number !== undefined) {
    // Open or closed as the printer says; since when as the journal saw it, where it agrees.
    const journalOpen = p.shift_since ? true : p.last_z_report ? false : undefined;
    const open = p.shift_open ?? journalOpen;
    if (open === true) {
      const since = journalOpen === true ? ` since ${localTime(p.shift_since)}` : "";
      shift = ["ok", `No. ${p.shift_number}, open${since}`];
    } else if (open === false) {
      const since = journalOpen === false ? ` since ${localTime(p.last_z_report)}` : "";
      shift = ["ok", `No. ${p.shift_number} next; closed${since}`];
    } else {
      shift = ["unknown", `No. ${p.shift_number} (no Z report in the journal yet)`];
    }
  }
  const queue = p.queue_length ?? 0;
  const error = p.last_error && p.last_error.code
    ? ["bad", `${p.last_error.text} (code ${p.last_error.code})`]
    : ["ok", "None"];
  return {
    online,
    paper: flag(p.paper_out, "Out of paper", "Loaded"),
    cover: flag(p.cover_open, "Open", "Closed"),
    document: flag(p.document_open, "A document is open", "None"),
    shift,
    queue: [queue ? "busy" : "ok", queue === 1 ? "1 task" : `${queue} tasks`],
    error,
  };
}

function printerCard(name) {
  const card = element("article", { class: "printer", id: `printer-${name}`, "data-printer": name, "aria-labelledby": `printer-${name}-title` });
  card.append(element("h3", { id: `printer-${name}-title` }, name));
  const list = element("dl");
  for (const [field, label] of FIELDS) {
    list.append(element("dt", {}, label), element("dd", { "data-field": field }));
  }
  const buttons = element("div", { class: "buttons" });
  for (const [action, label] of ACTIONS) {
    const button = element("button", { type: "button", "data-action": action, "aria-label": `${label.replace("…", "")} on ${name}` }, label);
    button.addEventListener("click", () => startAction(name, action));
    buttons.append(button);
  }
  card.append(list, buttons);
  $("printers").append(card);
  return card;
}

function showPrinters(list) {
  for (const p of list) {
    printers.set(p.name, p);
    const card = document.getElementById(`printer-${p.name}`) || printerCard(p.name);
    card.dataset.online = String(Boolean(p.online));
    for (const [field, [kind, text]] of Object.entries(describePrinter(p))) {
      const cell = card.querySelector(`dd[data-field="${field}"]`);
      cell.textContent = text;
      cell.dataset.kind = kind;
    }
  }
}

// ---- actions --------------------------------------------------------------------------------

const NAMES = {
  receipts: "Receipt",
  "x-reports": "X report",
  "z-reports": "Z report",
  "clock-sync": "Clock set",
  cancel: "Cancel of the open document",
  "cash-in": "Cash in",
  "cash-out": "Cash out",
  texts: "Text",
};

const STATES = {
  queued: "Queued",
  printing: "Printing",
  waiting: "Waiting",
  printed: "Done",
  failed: "Failed",
  "needs-attention": "Needs attention",
};

const actions = []; // what this page sent: { key, label, task }

function taskWords(task) {
  let words = STATES[task.state] || task.state;
  if (task.state === "waiting") words += `: ${task.reason}`;
  if (task.state === "failed" && task.result) words += `: ${task.result.message || task.result.text || task.result.error}`;
  if (task.state === "printed" && task.result && task.result.document_number !== undefined && task.kind === "receipts")
    words += `, document No. ${task.result.document_number}`;
  return words;
}

function showActions() {
  const list = $("actions");
  list.replaceChildren();
  $("actions-empty").hidden = actions.length > 0;
  for (const a of actions.slice().reverse()) {
    const item = element("li", { "data-key": a.key, "data-kind": a.kind, "data-state": a.task ? a.task.state : "sending" });
    item.textContent = `${a.label} on ${a.printer}: ${a.task ? taskWords(a.task) : "sending…"} (task ${a.key})`;
    list.append(item);
  }
}

async function refreshActions() {
  for (const a of actions) {
    if (a.task && ["printed", "failed", "needs-attention"].includes(a.task.state)) continue;
    try {
      a.task = await get(`/v1/tasks/${encodeURIComponent(a.key)}`);
    } catch {
      // shown again on the next change
    }
  }
  showActions();
}

async function send(printer, kind, body) {
  const key = newKey(`page-${kind}`);
  const entry = { key, kind, printer, label: NAMES[kind], task: null };
  actions.push(entry);
  showActions();
  try {
    entry.task = await post(`/v1/printers/${encodeURIComponent(printer)}/${kind}`, body, key);
    tell(`${entry.label} on ${printer} sent as task ${key}.`);
  } catch (error) {
    entry.task = { state: "failed", result: { message: error.message } };
    tellError(error);
  }
  showActions();
}

function startAction(printer, kind) {
  if (kind === "z-reports") return askZReport(printer);
  const bodies = { "x-reports": {}, "clock-sync": {}, cancel: {} };
  send(printer, kind, bodies[kind]);
}

let zPrinter = null;

function askZReport(printer) {
  const p = printers.get(printer) || {};
  const shift = p.shift_number !== undefined ? `shift No. ${p.shift_number}` : "the current shift";
  $("z-text").textContent =
    `This prints the Z report on printer ${printer} and closes ${shift}. It cannot be undone.`;
  zPrinter = printer;
  $("z-dialog").showModal();
  $("z-cancel").focus();
}

function closeZDialog(confirmed) {
  const printer = zPrinter;
  zPrinter = null;
  $("z-dialog").close();
  if (confirmed && printer) send(printer, "z-reports", { confirm: true });
  else if (printer) tell(`Z report on ${printer} cancelled; nothing was sent.`);
}

// ---- tasks ----------------------------------------------------------------------------------

function person() {
  return $("person").value.trim();
}

async function decide(task, verb) {
  if (!person()) {
    tell("Enter your name first: the journal records who retried or dismissed a task.", "error");
    $("person").focus();
    return;
  }
  try {
    await post(`/v1/tasks/${encodeURIComponent(task.key)}/${verb}`, { by: person() }, newKey(`page-${verb}`));
    tell(verb === "retry" ? `Task ${task.key} is queued to print again.` : `Task ${task.key} is dismissed.`);
  } catch (error) {
    tellError(error);
  }
  refreshTasks();
}

function attentionItem(task) {
  const r = task.result || {};
  const item = element("li", { "data-key": task.key, class: "attention-item" });
  item.append(element("p", {}, `${NAMES[task.kind] || task.kind} ${task.key} on ${task.printer}, accepted ${localTime(task.created_at)}`));
  item.append(element("p", { class: "counters" },
    `The printer's document counter was ${r.counter_before} before and ${r.counter_now} after: ` +
    `more than this task can explain${r.document_open ? ", and a document was open" : ""}. ` +
    "Check the paper: print it again if it did not print, dismiss it if it did."));
  const buttons = element("div", { class: "buttons" });
  for (const [verb, label] of [["retry", "Print again"], ["dismiss", "Dismiss"]]) {
    const button = element("button", { type: "button", "data-verb": verb, "aria-label": `${label}: task ${task.key}` }, label);
    button.addEventListener("click", () => decide(task, verb));
    buttons.append(button);
  }
  item.append(buttons);
  return item;
}

function taskRow(t) {
  const row = element("tr", { "data-key": t.key, "data-state": t.state });
  row.append(
    element("td", {}, `${NAMES[t.kind] || t.kind} ${t.key}`),
    element("td", {}, t.printer),
    element("td", { class: `state-${t.state}` }, taskWords(t)),
    element("td", {}, localTime(t.created_at)),
  );
  return row;
}

function showTasks(tasks) {
  const waiting = tasks.filter((t) => t.state !== "needs-attention");
  const attention = tasks.filter((t) => t.state === "needs-attention");
  const body = $("waiting").querySelector("tbody");
  const drawn = JSON.stringify(waiting.map((t) => [t.key, t.state, t.reason]));
  if (body.dataset.drawn !== drawn) {
    body.dataset.drawn = drawn;
    body.replaceChildren(...waiting.map(taskRow));
  }
  $("waiting").hidden = waiting.length === 0;
  $("waiting-empty").hidden = waiting.length > 0;
  // Only redrawn when it changed, so that a keyboard user's focus stays on its button.
  const attentionKeys = attention.map((t) => t.key).join(" ");
  if ($("attention").dataset.keys !== attentionKeys) {
    $("attention").dataset.keys = attentionKeys;
    $("attention").replaceChildren(...attention.map(attentionItem));
  }
  $("attention-empty").hidden = attention.length > 0;
}

// ---- receipts -------------------------------------------------------------------------------

let receipts = [];

function startOfToday() {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).toISOString();
}

function receiptFigure(t) {
  const figure = element("figure", { class: "receipt", "data-key": t.key, "data-state": t.state, "data-number": t.result?.document_number ?? "" });
  figure.append(element("pre", {}, receiptText(t)));
  figure.append(element("figcaption", {}, `${receiptOutcome(t)}. Key ${t.key}.`));
  return figure;
}

// Redrawn only when what is shown changed, so that nothing flickers and a selection stays.
function showReceipts() {
  const wanted = $("search").value.trim().toLowerCase();
  const shown = receipts.filter((t) => {
    if (!wanted) return true;
    const number = t.result && t.result.document_number !== undefined ? String(t.result.document_number) : "";
    return t.key.toLowerCase().includes(wanted) || number === wanted.replace(/^no\.?\s*/, "");
  });
  const box = $("receipts");
  const drawn = JSON.stringify(shown.map((t) => [t.key, t.state, t.updated_at]));
  if (box.dataset.drawn !== drawn) {
    box.dataset.drawn = drawn;
    box.replaceChildren(...shown.slice().reverse().map(receiptFigure));
  }
  $("receipts-count").textContent = receipts.length === 0
    ? "No receipts yet today."
    : wanted
      ? `${shown.length} of ${receipts.length} receipts today match.`
      : `${receipts.length} receipts today.`;
}

// ---- keeping current ------------------------------------------------------------------------

let refreshing = null;
let refreshAgain = false;

// One refresh at a time; a change during one asks for one more.
function refreshTasks() {
  if (refreshing) {
    refreshAgain = true;
    return refreshing;
  }
  refreshing = (async () => {
    try {
      const [tasks, today] = await Promise.all([
        get("/v1/tasks"),
        get(`/v1/receipts?from=${encodeURIComponent(startOfToday())}`),
      ]);
      showTasks(tasks.tasks);
      receipts = today.receipts;
      showReceipts();
      await refreshActions();
    } catch (error) {
      tellError(error);
    }
    refreshing = null;
    if (refreshAgain) {
      refreshAgain = false;
      refreshTasks();
    }
  })();
  return refreshing;
}

async function refreshAll() {
  try {
    showPrinters((await get("/v1/printers")).printers);
  } catch (error) {
    tellError(error);
  }
  await refreshTasks();
}

let pollTimer = null;

function connection(state, error) {
  const box = $("connection");
  box.dataset.state = state;
  if (state === "live") {
    box.textContent = "Live: changes show as they happen.";
    clearInterval(pollTimer);
    pollTimer = null;
    refreshAll();
  } else {
    box.textContent = `Not live (${error ? error.message : "connecting"}); checking every ${POLL_MS / 1000} s.`;
    if (error instanceof ApiError && error.status === 401) tellError(error);
    if (!pollTimer) pollTimer = setInterval(refreshAll, POLL_MS);
  }
}

function onEvent(name, data) {
  if (name === "printers") showPrinters(data.printers);
  else if (name === "journal") refreshTasks();
}

// ---- start ----------------------------------------------------------------------------------

let stopEvents = null;

function start() {
  $("person").value = localStorage.getItem(PERSON_KEY) || "";
  $("token").value = token();
  $("settings-form").addEventListener("submit", (event) => {
    event.preventDefault();
    localStorage.setItem(PERSON_KEY, person());
    setToken($("token").value.trim());
    tell("Saved for this tab.");
    if (stopEvents) stopEvents();
    refreshAll();
  });
  $("search").addEventListener("input", showReceipts);
  $("z-cancel").addEventListener("click", () => closeZDialog(false));
  $("z-confirm").addEventListener("click", () => closeZDialog(true));
  $("z-dialog").addEventListener("cancel", () => closeZDialog(false)); // the Escape key
  refreshAll();
  stopEvents = followEvents(onEvent, connection);
}

start();
