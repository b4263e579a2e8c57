// qvsim as a child process with its front panel, and headless chromium
// pointed at the panel, for the browser tests and the panel benchmark.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "../..");
export const QVSIM = process.env.QVSIM ?? path.join(root, "build/dev/sim/qvsim/qvsim");

async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export class Qvsim {
  static async start(...args) {
    const state = mkdtempSync(path.join(os.tmpdir(), "qvsim-panel-"));
    const port = await freePort();
    const q = new Qvsim(state, port, args);
    await q.ready;
    return q;
  }

  constructor(state, port, args) {
    this.state = state;
    // The address with its token, as qvsim prints it on the line "panel".
    this.url = null;
    this.proc = spawn(QVSIM, ["--state", state, "--panel", `127.0.0.1:${port}`, ...args], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    this.stderr = "";
    this.proc.stderr.on("data", (d) => (this.stderr += d));
    this.ready = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no 'ready' from qvsim")), 60000);
      this.proc.once("exit", (code) => reject(new Error(`qvsim ended (${code}): ${this.stderr}`)));
      readline.createInterface({ input: this.proc.stdout }).on("line", (line) => {
        const panel = line.match(/^panel\s+(http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)$/);
        if (panel) this.url = panel[1];
        if (line.trim() === "ready") {
          clearTimeout(timer);
          if (this.url) resolve();
          else reject(new Error("qvsim printed no panel address with a token"));
        }
      });
    });
  }

  // One request on the control socket; resolves to the answer object.
  control(request) {
    return new Promise((resolve, reject) => {
      const c = net.createConnection(path.join(this.state, "control.sock"));
      let buf = "";
      c.setEncoding("utf8");
      c.on("connect", () => c.write(JSON.stringify(request) + "\n"));
      c.on("data", (d) => {
        buf += d;
        if (buf.endsWith("\n")) {
          c.end();
          resolve(JSON.parse(buf));
        }
      });
      c.on("error", reject);
    });
  }

  async result(request) {
    const answer = await this.control(request);
    if (!answer.ok) throw new Error(`${request.cmd}: ${answer.error}`);
    return answer.result;
  }

  // Watches a serial port for a live status line matching `pattern`: resolves
  // once the watcher is listening, with the promise of the matching line.
  async watchSerial(port, pattern) {
    const child = spawn("/usr/bin/python3", [path.join(here, "serial_watch.py"), path.join(this.state, port), pattern]);
    let out = "";
    let err = "";
    child.stderr.on("data", (d) => (err += d));
    const ended = new Promise((resolve, reject) =>
      child.on("exit", (code) => (code === 0 ? resolve(out.replace(/^ready\n/, "").trim()) : reject(new Error(`serial_watch.py: ${err}`)))),
    );
    await new Promise((resolve, reject) => {
      child.stdout.on("data", (d) => {
        out += d;
        if (out.startsWith("ready\n")) resolve();
      });
      child.on("exit", () => reject(new Error(`serial_watch.py ended early: ${err}`)));
    });
    return { line: ended };
  }

  // Sends one line on a serial port with pyserial and returns the reply line.
  serialLine(port, line) {
    const r = spawnSync("/usr/bin/python3", [path.join(here, "serial_line.py"), path.join(this.state, port), line], {
      encoding: "utf8",
      timeout: 60000,
    });
    if (r.status !== 0) throw new Error(`serial_line.py: ${r.stderr}`);
    return r.stdout.trim();
  }

  async stop() {
    if (this.proc.exitCode === null) {
      const exited = new Promise((resolve) => this.proc.once("exit", resolve));
      this.proc.kill("SIGTERM");
      await exited;
    }
    rmSync(this.state, { recursive: true, force: true });
  }
}

export function chromiumPath() {
  const found = spawnSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).stdout.trim();
  if (!found) throw new Error("chromium is not on PATH (scripts/setup-debian.sh installs it)");
  return found;
}

// A fresh headless chromium with its own profile; close() removes the profile.
export async function launchBrowser() {
  const profile = mkdtempSync(path.join(os.tmpdir(), "qvsim-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    // chromium refuses its sandbox to root; everyone else keeps it.
    chromiumSandbox: process.getuid() !== 0,
    viewport: { width: 1500, height: 900 },
    args: [
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}
