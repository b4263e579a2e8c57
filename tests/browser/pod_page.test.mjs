// The page's pod side (keys, indicators, screen) against a stand-in stream:
// the browser gets a state event with a pod in it, and every control request
// the page sends is recorded instead of reaching an instrument.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, Qvsim } from "./qvsim.mjs";

const WAIT = { timeout: 30000 };
let q, browser, page;
const sent = []; // [{ at: ms, request }]

function podState() {
  const indicators = Array(42).fill(false);
  indicators[7] = true; // OnOff
  indicators[13] = true; // A0
  const rows = Array(64).fill("00".repeat(30));
  rows[10] = "ff".repeat(30); // one dark line across the screen
  return {
    time_ns: 5e9, speed: "1", pacing: "real time", model: "bench", serving: true, mcus: [],
    requests: ["display", "help", "key", "outputs", "status"],
    outputs: { pod: { indicators, backlight: 80, contrast: 50 } },
    display: { width: 240, height: 64, rows },
  };
}

before(async () => {
  q = await Qvsim.start();
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.route("**/events", (route) =>
    route.fulfill({ status: 200, contentType: "text/event-stream", body: `retry: 60000\n\nevent: state\ndata: ${JSON.stringify(podState())}\n\n` }));
  await page.route("**/control", (route) => {
    sent.push({ at: Date.now(), request: JSON.parse(route.request().postData()) });
    route.fulfill({ status: 200, contentType: "application/json", body: '{"ok":true,"result":{}}' });
  });
  await page.goto(q.url);
  await page.waitForFunction(() => document.getElementById("model").textContent === "bench", null, WAIT);
});

after(async () => {
  await browser?.close();
  await q?.stop();
});

const keyRequests = () => sent.filter((s) => s.request.cmd === "key");
async function untilSent(n) {
  const end = Date.now() + 10000;
  while (keyRequests().length < n && Date.now() < end) await new Promise((r) => setTimeout(r, 10));
  assert.ok(keyRequests().length >= n, `only ${keyRequests().length} key requests`);
}

describe("pod on the page", () => {
  test("the screen is drawn and the keys and their indicators come alive", async () => {
    assert.ok(await page.locator("#no-pod").isHidden());
    assert.ok(await page.locator('button.key[data-key="5"]').isEnabled());
    const lit = await page.locator("button.key .ind.lit").evaluateAll((els) => els.map((e) => e.parentElement.dataset.key));
    assert.deepEqual(lit.sort(), ["13", "7"]);
    const line = await page.evaluate(() => {
      const d = document.getElementById("display").getContext("2d").getImageData(0, 0, 240, 64).data;
      const dark = (x, y) => d[(y * 240 + x) * 4] < 80;
      return { row10: [0, 100, 239].every((x) => dark(x, 10)), row9: [0, 100, 239].some((x) => dark(x, 9)) };
    });
    assert.deepEqual(line, { row10: true, row9: false });
  });

  test("a key is pressed while the mouse button is down and released when it comes up", async () => {
    sent.length = 0;
    const box = await page.locator('button.key[data-key="5"]').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await untilSent(1);
    await page.waitForTimeout(400);
    assert.deepEqual(keyRequests().map((s) => s.request), [{ cmd: "key", key: 5, action: "press" }]);
    await page.mouse.up();
    await untilSent(2);
    const [press, release] = keyRequests();
    assert.deepEqual(release.request, { cmd: "key", key: 5, action: "release" });
    assert.ok(release.at - press.at >= 400, `held ${release.at - press.at} ms`);
  });

  test("quick clicks are held long enough for the pod's scan and stay in order", async () => {
    sent.length = 0;
    const key = page.locator('button.key[data-key="7"]');
    await key.click();
    await key.click();
    await untilSent(4);
    const r = keyRequests();
    assert.deepEqual(r.map((s) => s.request.action), ["press", "release", "press", "release"]);
    // 60 ms of virtual time at speed 1; a little less for timer rounding.
    assert.ok(r[1].at - r[0].at >= 50, `first click held ${r[1].at - r[0].at} ms`);
    assert.ok(r[3].at - r[2].at >= 50, `second click held ${r[3].at - r[2].at} ms`);
  });
});
