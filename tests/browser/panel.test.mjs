// The front panel in headless chromium against a running qvsim: what the page
// shows is compared with what the control socket and the serial ports say.
//
// PANEL_SCREENSHOT=FILE also saves a picture of the panel there.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, Qvsim } from "./qvsim.mjs";

const WAIT = { timeout: 30000 };
let q, browser, page, requests;

// Resolves once `predicate` holds, polling the control socket.
async function until(predicate, what, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await predicate();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const pageText = (id) => page.locator(`#${id}`).textContent();
const atRest = async () => {
  const out = await q.result({ cmd: "outputs" });
  const controller = out.controller ?? out;
  return controller.powered && controller.positioners.every((p) => !p.driver_enabled) && controller;
};

before(async () => {
  q = await Qvsim.start("--speed", "2");
  browser = await launchBrowser();
  page = await browser.context.newPage();
  requests = (await q.result({ cmd: "help" })) ?? {};
  await page.goto(q.url);
  await page.locator("#link.live").waitFor(WAIT);
});

after(async () => {
  if (page && process.env.PANEL_SCREENSHOT) await page.screenshot({ path: process.env.PANEL_SCREENSHOT, fullPage: true });
  await browser?.close();
  await q?.stop();
});

describe("front panel", () => {
  test("page loads with the instrument's model, 42 keys and the channels", async () => {
    assert.equal(await page.title(), "qvsim front panel");
    await page.waitForFunction(() => document.getElementById("model").textContent === "qV-7160", null, WAIT);
    assert.equal(await page.locator("button.key").count(), 42);
    assert.equal(await page.locator("button.key .ind").count(), 32);
    for (const c of ["A", "B", "C", "D"]) assert.ok(await page.locator(`#channel-${c}`).isVisible());
    // Without a pod the keys are greyed and the screen says so.
    if (!("key" in requests)) {
      assert.ok(await page.locator("#no-pod").isVisible());
      assert.ok(await page.locator('button.key[data-key="0"]').isDisabled());
    }
  });

  test("a browser without the printed address is refused; the page's own requests carry its token", async () => {
    const stranger = await launchBrowser();
    try {
      const other = await stranger.context.newPage();
      const bare = q.url.replace(/\?token=.*$/, "");
      assert.equal((await other.goto(bare)).status(), 403);
      assert.equal((await other.goto(`${bare}?token=${"0".repeat(32)}`)).status(), 403);
      const control = await other.evaluate(async () => (await fetch("/control", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"cmd":"status"}' })).status);
      assert.equal(control, 403);
    } finally {
      await stranger.close();
    }
    // The page opened with the token talks to the instrument without it in its URLs.
    const status = await page.evaluate(async () => (await fetch("/control", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"cmd":"status"}' })).json());
    assert.equal(status.ok, true);
  });

  test("virtual time runs on the page and agrees with the control socket", async () => {
    const shown = async () => Number(await page.locator("#time").getAttribute("data-ns"));
    const first = await shown();
    await page.waitForTimeout(600);
    const second = await shown();
    // 600 ms of wall time at speed 2 is 1.2 s of virtual time.
    assert.ok(second - first > 0.6e9, `time moved ${second - first} ns`);
    const actual = (await q.result({ cmd: "status" })).time_ns;
    const now = await shown();
    assert.ok(Math.abs(now - actual) < 1.5e9, `page ${now} vs instrument ${actual}`);
  });

  test("speed from the page reaches the instrument and comes back", async () => {
    for (const factor of ["10", "1", "2"]) {
      await page.selectOption("#speed-select", factor);
      await until(async () => (await q.result({ cmd: "status" })).speed === factor, `speed ${factor}`);
      await page.waitForFunction((f) => document.getElementById("speed").textContent === f, factor, WAIT);
    }
  });

  test("positioner positions on the page match outputs", async () => {
    const controller = await until(atRest, "the positioners to rest", 60000);
    for (const p of controller.positioners) {
      await page.waitForFunction(
        ([c, pos]) => document.getElementById(`pos-${c}`).textContent === String(pos),
        [p.channel, p.position],
        WAIT,
      );
      assert.equal(await pageText(`pos-${p.channel}-driver`), "off");
    }
  });

  test("CAI50 on cdc-a shows as channel A's level", async () => {
    assert.equal(await pageText("ch-A-level"), "20");
    assert.match(q.serialLine("cdc-a", "CAI50"), /^CA050[NF]$/);
    await page.waitForFunction(() => document.getElementById("ch-A-level").textContent === "50", null, WAIT);
    assert.equal(await pageText("ch-B-level"), "20");
  });

  test("power cycle from the page restarts the controller", async () => {
    await until(atRest, "the positioners to rest", 60000);
    const before = (await q.result({ cmd: "status" })).kernel_time_ms;
    await page.click("#power-cycle");
    // A fresh controller homes its positioners again, which the page shows.
    await page.waitForFunction(() => document.getElementById("pos-A-driver").textContent === "enabled", null, WAIT);
    const status = await q.result({ cmd: "status" });
    assert.ok(status.kernel_time_ms < before, `kernel time ${status.kernel_time_ms} after ${before}`);
    assert.ok(status.mcus.every((m) => m.running));
    await page.waitForFunction(() => !document.getElementById("power-cycle").disabled, null, WAIT);
    assert.equal(await pageText("message"), "");
  });

  test("the display is drawn from rows of hex bytes, leftmost pixel in the top bit", async () => {
    const blank = "00".repeat(30);
    const rows = Array(64).fill(blank);
    rows[0] = "80" + "00".repeat(28) + "01";
    rows[5] = "0f" + "00".repeat(29);
    rows[63] = "00".repeat(29) + "a5";
    // Worked out by hand: 0x80 and 0x01 are the row's ends, 0x0f the 4 pixels
    // 4 to 7, 0xa5 = 10100101 the pixels 232, 234, 237, 239 of the last byte.
    const dark = ["0,0", "239,0", "4,5", "5,5", "6,5", "7,5", "232,63", "234,63", "237,63", "239,63"];
    const found = await page.evaluate(async (rows) => {
      const { drawDisplay } = await import("/display.js");
      const canvas = document.createElement("canvas");
      drawDisplay(canvas, { width: 240, height: 64, rows });
      const px = canvas.getContext("2d").getImageData(0, 0, 240, 64).data;
      const set = [];
      for (let y = 0; y < 64; y++) for (let x = 0; x < 240; x++) if (px[(y * 240 + x) * 4] < 80) set.push(`${x},${y}`);
      return { width: canvas.width, height: canvas.height, set };
    }, rows);
    assert.deepEqual(found, { width: 240, height: 64, set: dark });
  });

  test("display canvas matches the display request pixel for pixel", async (t) => {
    if (!("display" in requests)) return t.skip("the instrument has no display request yet (no pod image)");
    const display = await q.result({ cmd: "display" });
    const matched = await page.waitForFunction(
      (want) => {
        const canvas = document.getElementById("display");
        if (canvas.width !== want.width || canvas.height !== want.height) return false;
        const px = canvas.getContext("2d").getImageData(0, 0, want.width, want.height).data;
        for (let y = 0; y < want.height; y++)
          for (let x = 0; x < want.width; x++) {
            const set = (parseInt(want.rows[y].substr((x >> 3) * 2, 2), 16) >> (7 - (x & 7))) & 1;
            const dark = px[(y * want.width + x) * 4] < 80;
            if (set !== (dark ? 1 : 0)) return false;
          }
        return true;
      },
      display,
      WAIT,
    );
    assert.ok(await matched.jsonValue());
  });

  test("a channel key clicked on the page lights its indicator and changes the screen", async (t) => {
    if (!("key" in requests)) return t.skip("the instrument has no key request yet (no pod image)");
    const podIndicator = (n) => async () => (await q.result({ cmd: "outputs" })).pod?.indicators?.[n] === true;
    const screen = () => page.evaluate(() => document.getElementById("display").toDataURL());
    // The pod takes keys once it has started and shows White mode (key 0's
    // indicator); the LED keys work in Advanced mode: a short press of
    // Advanced (key 8) enters it.
    await until(podIndicator(0), "the pod in White mode", 60000);
    await page.locator('button.key[data-key="8"]').click();
    await until(podIndicator(8), "Advanced's indicator");
    await page.locator('button.key[data-key="8"] .ind.lit').waitFor(WAIT);
    // Advanced mode lights each channel's first LED key; A0 is a toggle, so
    // a click puts its light out.
    await until(podIndicator(13), "A0's indicator in Advanced mode");
    await page.locator('button.key[data-key="13"] .ind.lit').waitFor(WAIT);
    const before = await screen();
    await page.locator('button.key[data-key="13"]').click(); // A0
    await until(async () => !(await podIndicator(13)()), "A0's indicator to go out");
    await page.locator('button.key[data-key="13"] .ind:not(.lit)').waitFor(WAIT);
    await page.waitForFunction((b) => document.getElementById("display").toDataURL() !== b, before, WAIT);
  });

  test("a channel key clicked on the page switches its channel on, as cdc-a reports", async (t) => {
    if (!("key" in requests)) return t.skip("the instrument has no key request yet (no pod image)");
    const out = () => q.result({ cmd: "outputs" });
    // In Advanced mode with channel A's LED key off: the switch puts the
    // other channels on, then A0 brings channel A in, lit.
    await until(async () => (await out()).pod.indicators[0] || (await out()).pod.indicators[8], "the pod started", 60000);
    if (!(await out()).pod.indicators[8]) {
      await page.locator('button.key[data-key="8"]').click(); // Advanced
      await until(async () => (await out()).pod.indicators[13], "Advanced mode's LED keys");
    }
    if ((await out()).pod.indicators[13]) {
      await page.locator('button.key[data-key="13"]').click();
      await until(async () => !(await out()).controller.channels.A.selected, "channel A deselected");
    }
    await page.locator('button.key[data-key="7"]').click(); // OnOff
    await until(async () => (await out()).controller.channels.B.on, "channel B on");
    const watch = await q.watchSerial("cdc-a", "CA\\d{3}N");
    await page.locator('button.key[data-key="13"]').click();
    assert.match(await watch.line, /^CA\d{3}N$/);
    await until(async () => (await out())["module-a"].led_drive, "module A's drive");
    await page.waitForFunction(() => document.getElementById("ch-A-state").textContent.startsWith("on"), null, WAIT);
  });

  test("CAI50 on cdc-a changes the module current the page shows", async (t) => {
    if (!("key" in requests)) return t.skip("the instrument has no modules yet");
    const current = () => page.evaluate(() => document.getElementById("mod-A-current").textContent);
    assert.match(q.serialLine("cdc-a", "CAN"), /^CA\d{3}N$/);
    assert.match(q.serialLine("cdc-a", "CAI10"), /^CA010N$/);
    await until(async () => (await q.result({ cmd: "outputs" }))["module-a"].led_dac < 400, "the level-10 code");
    await page.waitForFunction(() => Number(document.getElementById("mod-A-current").textContent) > 0, null, WAIT);
    const low = Number(await current());
    assert.match(q.serialLine("cdc-a", "CAI50"), /^CA050N$/);
    await page.waitForFunction((l) => Number(document.getElementById("mod-A-current").textContent) > l, low, WAIT);
    const shown = Number(await current());
    const mA = (await q.result({ cmd: "outputs" }))["module-a"].led_current_mA;
    assert.ok(Math.abs(shown - mA) <= Math.max(1, mA * 0.01), `page ${shown} mA, outputs ${mA} mA`);
  });

});
