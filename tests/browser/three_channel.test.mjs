// The front panel against qvsim running a three-channel instrument: the page
// turns to three channels, the pod's 128x64 screen and its 14 keys.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, Qvsim } from "./qvsim.mjs";

const WAIT = { timeout: 30000 };
let q, browser, page;

async function until(predicate, what, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await predicate();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

before(async () => {
  q = await Qvsim.start("--model", "qV-530");
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.goto(q.url);
  await page.locator("#link.live").waitFor(WAIT);
  await page.waitForFunction(() => document.getElementById("model").textContent === "qV-530", null, WAIT);
});

after(async () => {
  await browser?.close();
  await q?.stop();
});

// The canvas's pixels as a 0/1 row per line, dark pixels 1.
const canvasBits = () =>
  page.evaluate(() => {
    const c = document.getElementById("display");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const rows = [];
    for (let y = 0; y < c.height; y++) {
      let row = "";
      for (let x = 0; x < c.width; x++) row += d[(y * c.width + x) * 4] < 80 ? "1" : "0";
      rows.push(row);
    }
    return { width: c.width, height: c.height, rows };
  });

const displayBits = (display) =>
  display.rows.map((hex) =>
    [...hex.matchAll(/../g)].map(([b]) => parseInt(b, 16).toString(2).padStart(8, "0")).join("").slice(0, display.width));

describe("three-channel front panel", () => {
  test("the page shows channels A to C and the pod's 14 keys without indicators", async () => {
    for (const c of ["A", "B", "C"]) assert.ok(await page.locator(`#channel-${c}`).isVisible(), `channel ${c}`);
    assert.equal(await page.locator("#channel-D").count(), 0);
    assert.equal(await page.locator(".channel-card").count(), 3);
    assert.equal(await page.locator("button.key").count(), 14);
    assert.equal(await page.locator("button.key .ind").count(), 0);
    const names = await page.locator("button.key").evaluateAll((els) => els.map((e) => e.dataset.name).sort());
    assert.deepEqual(names, ["A_Down", "A_Up", "B_Down", "B_Up", "C_Down", "C_Up", "Chan_A", "Chan_B", "Chan_C",
      "Chan_D", "D_Down", "D_Up", "Mode", "OnOff"]);
    // Each button's number is the key's bit, the one the key request takes by name.
    const bits = await page.locator("button.key").evaluateAll((els) => els.map((e) => Number(e.dataset.key)));
    assert.ok(!bits.includes(1) && !bits.includes(2), `bits ${bits}`);
    assert.equal(await page.locator('button.key[data-name="Chan_A"]').getAttribute("data-key"), "0");
    assert.equal(await page.locator('button.key[data-name="Chan_C"]').getAttribute("data-key"), "15");
  });

  test("the 128-wide canvas equals the display pixel for pixel, at the same scale", async () => {
    await until(async () => (await q.result({ cmd: "display" })).rows.some((r) => /[1-9a-f]/i.test(r)), "something on the screen", 60000);
    // The screen may change between two reads; compare once it holds still.
    const match = await until(async () => {
      const before = await q.result({ cmd: "display" });
      await page.waitForTimeout(300);
      const shown = await canvasBits();
      const afterwards = await q.result({ cmd: "display" });
      if (JSON.stringify(before.rows) !== JSON.stringify(afterwards.rows)) return null;
      return { shown, expected: { width: before.width, height: before.height, rows: displayBits(before) } };
    }, "a still screen", 60000);
    assert.equal(match.expected.width, 128);
    assert.equal(match.shown.width, 128);
    assert.equal(match.shown.height, 64);
    assert.deepEqual(match.shown.rows, match.expected.rows);
    assert.ok(match.shown.rows.some((r) => r.includes("1")), "the screen shows something");
    const box = await page.locator("#display").boundingBox();
    assert.equal(Math.round(box.width), 128 * 3);
    assert.equal(Math.round(box.height), 64 * 3);
  });

  test("clicking a channel key turns that channel on, on the page and in outputs", async () => {
    const channels = async () => (await q.result({ cmd: "outputs" })).controller.channels;
    const shownEnabled = (c) => page.locator(`#ch-${c}-enabled`).textContent();
    await until(async () => (await q.result({ cmd: "display" })).rows.some((r) => /[1-9a-f]/i.test(r)), "the pod up", 60000);
    assert.equal((await channels()).A.enabled, false);
    assert.equal(await shownEnabled("A"), "off");
    // With the LEDs switched on (a channel selected, then On/Off) ...
    await page.locator('button.key[data-name="Chan_B"]').click();
    await page.waitForTimeout(500);
    await page.locator('button.key[data-name="OnOff"]').click();
    await until(async () => (await channels()).B.enabled === true, "channel B on in outputs");
    await page.waitForFunction(() => document.getElementById("ch-B-enabled").textContent === "enabled", null, WAIT);
    // ... channel A's key turns channel A on.
    await page.locator('button.key[data-name="Chan_A"]').click();
    await until(async () => (await channels()).A.enabled === true, "channel A on in outputs");
    await page.waitForFunction(() => document.getElementById("ch-A-enabled").textContent === "enabled", null, WAIT);
    assert.ok(await page.locator("#lamp-A.lit").isVisible());
    const now = await channels();
    assert.equal(now.A.enabled, true);
    await page.waitForFunction((dac) => document.getElementById("ch-A-dac").textContent === String(dac), now.A.dac, WAIT);
    assert.equal(await shownEnabled("C"), now.C.enabled ? "enabled" : "off");
  });
});
