// SPDX-License-Identifier: LGPL-2.1-or-later
// A receipt from the journal drawn as the paper shows it: a fixed-width block with the items,
// their adjustments, the subtotal's discount or surcharge, the total and the payments from the
// task's JSON, and the number and time the printer gave the document. Sums are worked out the
// way the register books them (integers of cents and thousandths, half up), in BigInt so that no
// large amount loses a cent to floating point.

const WIDTH = 36;
const PAYMENT_NAMES = { 0: "Cash", 1: "Card" };

// "12.5" or 12 in units of 10^-places: 1250n for places = 2.
function scaled(value, places) {
  const text = String(value ?? "0");
  const [whole, fraction = ""] = text.split(".");
  return BigInt(whole || "0") * 10n ** BigInt(places) + BigInt((fraction + "000").slice(0, places) || "0");
}

function decimal(units, places) {
  const negative = units < 0n;
  const digits = (negative ? -units : units).toString().padStart(places + 1, "0");
  const text = `${digits.slice(0, -places)}.${digits.slice(-places)}`;
  return negative ? `-${text}` : text;
}

const money = (cents) => decimal(cents, 2);

function quantityText(thousandths) {
  return decimal(thousandths, 3).replace(/\.?0+$/, "");
}

// Half up, as the register rounds.
function divideHalfUp(value, by) {
  return (value + by / 2n) / by;
}

// A line with `right` flush right; a left side too long for it keeps a line of its own.
function line(left, right = "") {
  if (!right) return left;
  const room = WIDTH - right.length - 1;
  if (left.length <= room) return left.padEnd(WIDTH - right.length) + right;
  return `${left}\n${right.padStart(WIDTH)}`;
}

function centred(text) {
  const pad = Math.max(0, Math.floor((WIDTH - text.length) / 2));
  return " ".repeat(pad) + text;
}

function adjustmentLine(label, adjustment, amount, sign) {
  const percent = adjustment.percentage !== undefined ? ` ${quantityText(scaled(adjustment.percentage, 3))}%` : "";
  return line(`${adjustment.text || label}${percent}`, `${sign}${money(amount)}`);
}

function itemLines(items) {
  const lines = [];
  let running = 0n;
  for (const item of items) {
    const quantity = scaled(item.quantity, 3);
    const price = scaled(item.price, 2);
    const sum = divideHalfUp(quantity * price, 1000n);
    running += sum;
    lines.push(item.name);
    lines.push(line(`  ${quantityText(quantity)} x ${money(price)}`, money(sum)));
    if (item.discount) {
      const off = scaled(item.discount.amount, 2);
      running -= off;
      lines.push(adjustmentLine("  Discount", { text: item.discount.text && `  ${item.discount.text}` }, off, "-"));
    }
    if (item.surcharge) {
      const on = scaled(item.surcharge.amount, 2);
      running += on;
      lines.push(adjustmentLine("  Surcharge", { text: item.surcharge.text && `  ${item.surcharge.text}` }, on, "+"));
    }
  }
  return { lines, running };
}

function subtotalAdjustment(adjustment, running, label, sign) {
  const amount = adjustment.percentage !== undefined
    ? divideHalfUp(running * scaled(adjustment.percentage, 3), 100000n)
    : scaled(adjustment.amount, 2);
  return { amount, text: adjustmentLine(label, adjustment, amount, sign) };
}

function heading(task) {
  const result = task.result || {};
  const unsettled = { "needs-attention": "printed or not: check", failed: "not printed" };
  const number = result.document_number !== undefined
    ? `No ${result.document_number}`
    : unsettled[task.state] || task.state;
  const when = [result.date, result.time].filter(Boolean).join(" ");
  return [centred(`SALE  ${number}`), line(when || "(no printer time)", task.printer)];
}

export function receiptText(task) {
  const request = task.request || {};
  const result = task.result || {};
  const out = heading(task);
  if (request.operator) out.push(`Operator ${request.operator.number} ${request.operator.name}`);
  for (const text of request.lines || []) out.push(text);
  out.push("-".repeat(WIDTH));
  const items = itemLines(request.items || []);
  out.push(...items.lines);
  let running = items.running;
  if (request.discount) {
    const off = subtotalAdjustment(request.discount, running, "Discount", "-");
    running -= off.amount;
    out.push(off.text);
  }
  if (request.surcharge) {
    const on = subtotalAdjustment(request.surcharge, running, "Surcharge", "+");
    running += on.amount;
    out.push(on.text);
  }
  out.push("=".repeat(WIDTH));
  out.push(line("TOTAL", result.total || money(scaled(request.total, 2))));
  for (const payment of request.payments || [])
    out.push(line(payment.text || PAYMENT_NAMES[payment.type] || `Payment ${payment.type}`, money(scaled(payment.amount, 2))));
  if (result.change && result.change !== "0.00") out.push(line("CHANGE", result.change));
  return out.join("\n");
}

// What a person is told about a receipt that did not simply print.
export function receiptOutcome(task) {
  const result = task.result || {};
  if (task.state === "printed") return result.reconciled ? "Printed (confirmed by the printer's counter after a lost reply)" : "Printed";
  if (task.state === "failed") {
    const why = result.message || result.text || result.error || "no reason recorded";
    return `Not printed: ${why}`;
  }
  if (task.state === "needs-attention") return "Needs attention: the service could not tell whether it printed";
  return task.state;
}
