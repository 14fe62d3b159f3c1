// SPDX-License-Identifier: LGPL-2.1-or-later
// The page's line to varekd: JSON requests with the bearer token when one is set, errors turned
// into sentences, and the event stream read through fetch (an EventSource cannot send the
// Authorization header, and the token never goes into a URL).

const TOKEN_KEY = "varekd.token";

// The token lives in this tab's sessionStorage: gone when the tab closes, never in a URL.
export function token() {
  return sessionStorage.getItem(TOKEN_KEY) || "";
}

export function setToken(value) {
  if (value) sessionStorage.setItem(TOKEN_KEY, value);
  else sessionStorage.removeItem(TOKEN_KEY);
}

export class ApiError extends Error {
  constructor(status, body) {
    super(describe(status, body));
    this.status = status;
    this.body = body;
  }
}

const STATUS_WORDS = {
  400: "The service refused the request",
  401: "The service needs the access token (enter it above)",
  403: "The service refused this page",
  404: "Not found",
  409: "Not possible now",
  413: "The request is too large",
  415: "The request is not JSON",
  421: "The service does not answer to this address",
  422: "This key was already used for another request",
  503: "The service is busy",
};

function describe(status, body) {
  const words = STATUS_WORDS[status] || `The service answered ${status}`;
  if (body && body.message) {
    const field = body.field ? ` (at ${body.field})` : "";
    return `${words}: ${body.message}${field}.`;
  }
  return `${words}.`;
}

function headers(extra = {}) {
  const all = { Accept: "application/json", ...extra };
  const t = token();
  if (t) all.Authorization = `Bearer ${t}`;
  return all;
}

async function answer(response) {
  let body = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (!response.ok) throw new ApiError(response.status, body);
  return body;
}

export async function get(path) {
  let response;
  try {
    response = await fetch(path, { headers: headers(), cache: "no-store" });
  } catch {
    throw new Error("The service cannot be reached. Is varekd running?");
  }
  return answer(response);
}

// A key for one action: random, so that each click is its own task, and kept for the retry of
// the same click.
export function newKey(prefix) {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return `${prefix}-${Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("")}`;
}

export async function post(path, body, key) {
  const init = {
    method: "POST",
    headers: headers({ "Content-Type": "application/json", "Idempotency-Key": key }),
    body: JSON.stringify(body),
    cache: "no-store",
  };
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    // The answer was lost: the same key again gives the task, never a second one.
    try {
      response = await fetch(path, init);
    } catch {
      throw new Error("The service cannot be reached; the request may not have arrived.");
    }
  }
  return answer(response);
}

// Follows /v1/events: calls onEvent(name, data) for each event, onState("live" | "down", why)
// as the stream comes and goes, and reconnects with a growing pause.
export function followEvents(onEvent, onState) {
  let pause = 1000;
  let controller = null;
  async function run() {
    controller = new AbortController();
    try {
      const response = await fetch("/v1/events", {
        headers: headers({ Accept: "text/event-stream" }),
        signal: controller.signal,
        cache: "no-store",
      });
      if (!response.ok) throw new ApiError(response.status, await response.json().catch(() => null));
      onState("live");
      pause = 1000;
      const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += value;
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          dispatch(buffer.slice(0, end), onEvent);
          buffer = buffer.slice(end + 2);
        }
      }
      onState("down", new Error("The service closed the live connection."));
    } catch (error) {
      onState("down", error instanceof ApiError ? error : new Error("The service cannot be reached."));
    }
    setTimeout(run, pause);
    pause = Math.min(pause * 2, 15000);
  }
  run();
  return () => controller && controller.abort();
}

function dispatch(block, onEvent) {
  let name = "message";
  const data = [];
  for (const line of block.split("\n")) {
    if (line.startsWith("event:")) name = line.slice(6).trim();
    else if (line.startsWith("data:")) data.push(line.slice(5).trimStart());
  }
  if (data.length === 0) return;
  try {
    onEvent(name, JSON.parse(data.join("\n")));
  } catch {
    // A malformed event is skipped; the next one carries the whole state again.
  }
}
