// Wall-time latency of the front panel at speed 1, in headless chromium:
// from an action on the page to the page showing its effect.
//
//   speed:  choosing a speed in the page's selector until the page shows the
//           instrument's new speed (request out, state event back)
//   key:    a mouse press on the pod's Up or Down key until the display
//           canvas shows changed pixels (only once the instrument has a pod)
//
// Run after a build (cd tests/browser && npm ci once):
//   node bench/panel_latency.mjs            (QVSIM=... picks another binary)
import { launchBrowser, Qvsim } from "../tests/browser/qvsim.mjs";

const CLICKS = 50;

function summary(name, ms) {
  const s = [...ms].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  console.log(`${name.padEnd(28)} n=${s.length}  median ${at(0.5).toFixed(1)} ms  p90 ${at(0.9).toFixed(1)} ms  min ${s[0].toFixed(1)} ms  max ${s[s.length - 1].toFixed(1)} ms`);
}

// Runs in the page: choose `factor` and time until the page shows it.
function timeSpeedChange(factor) {
  return new Promise((resolve) => {
    const shown = document.getElementById("speed");
    const select = document.getElementById("speed-select");
    const t0 = performance.now();
    const watch = new MutationObserver(() => {
      if (shown.textContent !== factor) return;
      watch.disconnect();
      resolve(performance.now() - t0);
    });
    watch.observe(shown, { childList: true, characterData: true, subtree: true });
    select.value = factor;
    select.dispatchEvent(new Event("change"));
  });
}

// Runs in the page: press and release key `number` and time until the
// display canvas differs from what it showed before.
function timeKeyToPixels(number) {
  return new Promise((resolve, reject) => {
    const canvas = document.getElementById("display");
    const ctx = canvas.getContext("2d");
    const snapshot = () => ctx.getImageData(0, 0, canvas.width, canvas.height).data.join();
    const before = snapshot();
    const key = document.querySelector(`button.key[data-key="${number}"]`);
    const t0 = performance.now();
    key.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerId: 1 }));
    const check = () => {
      if (snapshot() !== before) {
        key.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, pointerId: 1 }));
        return resolve(performance.now() - t0);
      }
      if (performance.now() - t0 > 5000) return reject(new Error("the display did not change"));
      requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

const q = await Qvsim.start("--speed", "1");
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(q.url);
  await page.locator("#link.live").waitFor();
  const requests = await q.result({ cmd: "help" });

  const speed = [];
  for (let i = 0; i < CLICKS; i++) speed.push(await page.evaluate(timeSpeedChange, i % 2 ? "1" : "2"));
  await page.evaluate(timeSpeedChange, "1");
  summary("speed change to page", speed);

  if ("key" in requests && "display" in requests) {
    const pixels = [];
    for (let i = 0; i < CLICKS; i++) {
      pixels.push(await page.evaluate(timeKeyToPixels, i % 2 ? 6 : 5)); // Down, Up
      await page.waitForTimeout(150); // let the key's release pass the pod's scan
    }
    summary("key click to display pixels", pixels);
  } else {
    console.log("key click to display pixels   not measured: the instrument has no pod (no key and display requests)");
  }
} finally {
  await browser.close();
  await q.stop();
}
