// The front panel: shows the state events qvsim pushes on /events and sends
// every action as a control request to /control, the same requests the
// control socket takes.
import { keys, byName, layout, label, pod5xKeys, pod5xByName, pod5xLayout, pod5xLabel, isPod5xModel } from "./keys.js";
import { drawDisplay } from "./display.js";

const $ = (id) => document.getElementById(id);
const CHANNELS = ["A", "B", "C", "D"];

export async function request(req) {
  const answer = await fetch("/control", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(req),
  }).then((r) => r.json());
  $("message").textContent = answer.ok ? "" : `${req.cmd}: ${answer.error}`;
  return answer;
}

// ---------------------------------------------------------------- keys

let keysEnabled = false;
const MIN_HOLD_MS = 60;

function keyButton(name, table = byName, labelOf = label) {
  const key = table[name];
  const b = document.createElement("button");
  b.type = "button";
  b.className = "key";
  b.dataset.key = key.number;
  b.dataset.name = key.name;
  b.title = `${key.name} (key ${key.number})`;
  b.textContent = labelOf(name);
  if (key.indicator) {
    const ind = document.createElement("span");
    ind.className = "ind";
    b.append(ind);
  }
  // Press on the way down, release on the way up: holding the mouse button
  // holds the key, so auto-repeat and press-and-hold work as on the pod.
  // The pod samples its keys every 20 ms, so a quick click is held for
  // MIN_HOLD_MS of virtual time before its release goes out.
  // One key's requests go out one after the other, so a quick second click
  // never overtakes the first one's release.
  let held = false;
  let pressedAt = 0;
  let queue = Promise.resolve();
  const send = (action, delay = 0) => {
    queue = queue
      .then(() => new Promise((r) => setTimeout(r, delay)))
      .then(() => request({ cmd: "key", key: key.number, action }))
      .catch(() => {});
  };
  const release = () => {
    if (!held) return;
    held = false;
    b.classList.remove("down");
    const factor = clock.factor > 0 ? clock.factor : 1;
    send("release", Math.max(0, MIN_HOLD_MS / factor - (performance.now() - pressedAt)));
  };
  b.addEventListener("pointerdown", (e) => {
    if (!keysEnabled || e.button !== 0) return;
    b.setPointerCapture(e.pointerId);
    held = true;
    pressedAt = performance.now();
    b.classList.add("down");
    send("press");
  });
  b.addEventListener("pointerup", release);
  b.addEventListener("pointercancel", release);
  b.addEventListener("lostpointercapture", release);
  return b;
}

function buildKeys() {
  for (const [group, id] of [["left", "keys-left"], ["right", "keys-right"], ["mode", "keys-mode"], ["function", "keys-function"]])
    $(id).append(...layout[group].map((n) => keyButton(n)));
  layout.channels.forEach((names, i) => {
    const column = document.createElement("div");
    column.className = "channel";
    const title = document.createElement("span");
    title.textContent = CHANNELS[i];
    column.append(title, ...names.map((n) => keyButton(n)));
    $("keys-channels").append(column);
  });
}

// The three-channel pods: a column per channel key with its up and down
// keys, and Mode and On/Off in a row beneath.
function buildPod5xKeys() {
  for (const id of ["keys-left", "keys-right", "keys-mode", "keys-channels", "keys-function"]) $(id).replaceChildren();
  const button = (name) => keyButton(name, pod5xByName, pod5xLabel);
  pod5xLayout.channels.forEach((names) => {
    const column = document.createElement("div");
    column.className = "channel";
    column.append(...names.map(button));
    $("keys-channels").append(column);
  });
  $("keys-mode").append(...pod5xLayout.mode.map(button));
}

function showPod(state, pod) {
  keysEnabled = state.requests.includes("key");
  for (const b of document.querySelectorAll("button.key")) b.disabled = !keysEnabled;
  const shown = drawDisplay($("display"), state.display && !state.display.error ? state.display : null);
  $("no-pod").hidden = shown;
  const indicators = pod?.indicators ?? [];
  for (const key of pod5x ? pod5xKeys : keys) {
    const ind = document.querySelector(`button.key[data-key="${key.number}"] .ind`);
    if (ind) ind.classList.toggle("lit", indicators[key.number] === true);
  }
}

// ---------------------------------------------------------------- channels

function definitionList(entries) {
  const dl = document.createElement("dl");
  for (const [term, value, id] of entries) {
    const dt = document.createElement("dt");
    dt.textContent = term;
    const dd = document.createElement("dd");
    if (id) dd.id = id;
    if (value instanceof Node) dd.append(value);
    else dd.textContent = value;
    dl.append(dt, dd);
  }
  return dl;
}

function buildChannels() {
  for (const c of CHANNELS) {
    const card = document.createElement("div");
    card.className = "channel-card";
    card.id = `channel-${c}`;
    const h = document.createElement("h3");
    h.innerHTML = `<span class="lamp" id="lamp-${c}"></span>Channel ${c}`;
    const positions = document.createElement("div");
    positions.className = "positions";
    positions.id = `slots-${c}`;
    for (let p = 0; p < 4; p++) {
      const s = document.createElement("span");
      s.className = "slot";
      s.textContent = p;
      positions.append(s);
    }
    card.append(h, definitionList([
      ["state", "-", `ch-${c}-state`],
      ["level %", "-", `ch-${c}-level`],
      ["LED", positions],
      ["current mA", "-", `mod-${c}-current`],
      ["temps \u00b0C", "-", `mod-${c}-temps`],
      ["position", "-", `pos-${c}`],
      ["driver", "-", `pos-${c}-driver`],
    ]));
    const more = document.createElement("dl");
    more.id = `mod-${c}-more`;
    card.append(more);
    $("channels").append(card);
  }
}

// The three-channel controller: each channel's LED enable, DAC code, PWM,
// potentiometer and current.
const CHANNELS_5X = ["A", "B", "C"];

function buildPod5xChannels() {
  $("channels").replaceChildren();
  $("channels").classList.add("three");
  for (const c of CHANNELS_5X) {
    const card = document.createElement("div");
    card.className = "channel-card";
    card.id = `channel-${c}`;
    const h = document.createElement("h3");
    h.innerHTML = `<span class="lamp" id="lamp-${c}"></span>Channel ${c}`;
    card.append(h, definitionList([
      ["LED", "-", `ch-${c}-enabled`],
      ["DAC code", "-", `ch-${c}-dac`],
      ["PWM", "-", `ch-${c}-pwm`],
      ["potentiometer", "-", `ch-${c}-digipot`],
      ["current mA", "-", `ch-${c}-current`],
    ]));
    $("channels").append(card);
  }
}

function showPod5xChannel(c, controller) {
  const ch = controller?.channels?.[c];
  $(`ch-${c}-enabled`).textContent = ch ? (ch.enabled ? "enabled" : "off") : "-";
  $(`ch-${c}-dac`).textContent = fmt(ch?.dac);
  $(`ch-${c}-pwm`).textContent = fmt(ch?.pwm);
  $(`ch-${c}-digipot`).textContent = fmt(ch?.digipot);
  $(`ch-${c}-current`).textContent = fmt(ch?.led_current_mA);
  $(`lamp-${c}`).classList.toggle("lit", ch?.enabled === true);
}

// The page starts laid out for the qV-7160 and turns to the three-channel
// layout once the instrument says it is one of those.
let pod5x = false;

function adaptTo(model) {
  if (pod5x || !isPod5xModel(model)) return;
  pod5x = true;
  document.body.classList.add("pod5x");
  buildPod5xKeys();
  buildPod5xChannels();
}

const fmt = (v, digits = 1) => (typeof v === "number" ? (Number.isInteger(v) ? String(v) : v.toFixed(digits)) : v === null || v === undefined ? "-" : String(v));
const MODULE_SHOWN = new Set(["led_drive", "led_position", "led_current_mA", "temperatures_C"]);

function showChannel(c, index, controller, module) {
  const ch = controller?.channels?.[c];
  $(`ch-${c}-state`).textContent = ch ? `${ch.on ? "on" : "off"}${ch.selected ? ", selected" : ""}` : "-";
  $(`ch-${c}-level`).textContent = fmt(ch?.level);
  const pos = controller?.positioners?.find((p) => p.channel === c);
  $(`pos-${c}`).textContent = fmt(pos?.position);
  $(`pos-${c}-driver`).textContent = pos ? (pos.driver_enabled ? "enabled" : "off") : "-";
  const lit = module ? module.led_drive === true && module.led_current_mA > 0 : ch?.on === true;
  $(`lamp-${c}`).classList.toggle("lit", lit);
  const slots = $(`slots-${c}`).children;
  for (let p = 0; p < slots.length; p++) slots[p].classList.toggle("in", module?.led_position === p);
  $(`mod-${c}-current`).textContent = fmt(module?.led_current_mA);
  const t = module?.temperatures_C;
  $(`mod-${c}-temps`).textContent = t ? `psu ${fmt(t.psu)} sink ${fmt(t.sink)} led ${fmt(t.led)}` : "-";
  const more = $(`mod-${c}-more`);
  more.replaceChildren(...(module ? definitionList(Object.entries(module).filter(([k]) => !MODULE_SHOWN.has(k)).map(([k, v]) => [k, typeof v === "object" && v !== null ? JSON.stringify(v) : fmt(v)])).childNodes : []));
  more.hidden = !module;
}

// ---------------------------------------------------------------- controller

function showController(controller) {
  const entries = [];
  if (!controller) entries.push(["state", "-"]);
  else if (controller.powered === false) entries.push(["power", "off"]);
  else {
    const fan = document.createElement("span");
    fan.innerHTML = `<span class="lamp${controller.fan ? " lit" : ""}"></span>${controller.fan ? "running" : "stopped"}`;
    entries.push(["fan", fan, "fan"]);
    for (const [name, s] of Object.entries(controller.supplies ?? {}))
      entries.push([`supply ${name}`, `${s.on ? "on" : "off"}${s.fault ? ", FAULT" : ""}`, `supply-${name}`]);
    if (!pod5x) {
      entries.push(["TTL output", controller.ttl_output ? "high" : "low", "ttl"]);
      entries.push(["module resets", (controller.module_reset ?? []).join(" "), "resets"]);
    }
    const known = new Set(["powered", "fan", "supplies", "ttl_output", "module_reset", "positioners", "channels"]);
    for (const [k, v] of Object.entries(controller).filter(([k]) => !known.has(k)))
      entries.push([k, JSON.stringify(v)]);
  }
  $("controller").replaceChildren(...definitionList(entries).childNodes);
}

// The instrument names its images by role; a controller alone may answer
// with its own members at the top.
function splitOutputs(outputs) {
  if (!outputs || outputs.error) return { controller: null, modules: {}, pod: null, others: {} };
  if (!("controller" in outputs) && ("positioners" in outputs || "powered" in outputs))
    return { controller: outputs, modules: {}, pod: null, others: {} };
  const modules = {};
  const others = {};
  for (const [k, v] of Object.entries(outputs)) {
    const m = /^module(?:-([a-d]))?$/.exec(k);
    if (m) modules[(m[1] ?? "a").toUpperCase()] = v;
    else if (k !== "controller" && k !== "pod") others[k] = v;
  }
  return { controller: outputs.controller ?? null, modules, pod: outputs.pod ?? null, others };
}

// ---------------------------------------------------------------- clock

let clock = { time_ns: 0, at: 0, factor: 0 };

function formatTime(ns) {
  const s = Math.floor(ns / 1e9);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}.${String(Math.floor((ns % 1e9) / 1e6)).padStart(3, "0")}`;
}

function showClock() {
  const ns = clock.time_ns + (performance.now() - clock.at) * 1e6 * clock.factor;
  $("time").textContent = formatTime(ns);
  $("time").dataset.ns = Math.floor(ns);
}

// ---------------------------------------------------------------- state

export let lastState = null;

function showState(state) {
  lastState = state;
  // In real-time pacing virtual time runs on at the speed factor until the
  // next event; flat out every event brings the time.
  const factor = state.pacing === "real time" ? Number(state.speed) : 0;
  clock = { time_ns: state.time_ns, at: performance.now(), factor: Number.isFinite(factor) ? factor : 0 };
  showClock();
  $("model").textContent = state.model ?? "qvsim";
  $("speed").textContent = state.speed;
  $("pacing").textContent = state.pacing === "real time" ? "" : `(${state.pacing})`;
  const select = $("speed-select");
  if (document.activeElement !== select && [...select.options].some((o) => o.value === state.speed)) select.value = state.speed;
  $("mcus").replaceChildren(...(state.mcus ?? []).map((m) => {
    const li = document.createElement("li");
    li.textContent = `${m.name}: ${m.running ? "running" : "stopped"}${m.reason ? ` (${m.reason})` : ""}`;
    return li;
  }));
  adaptTo(state.model);
  const { controller, modules, pod, others } = splitOutputs(state.outputs);
  showController(controller);
  if (pod5x) CHANNELS_5X.forEach((c) => showPod5xChannel(c, controller));
  else CHANNELS.forEach((c, i) => showChannel(c, i, controller, modules[c]));
  showPod(state, pod);
  const rest = Object.entries(others);
  $("others").hidden = rest.length === 0;
  $("others").replaceChildren(...rest.map(([k, v]) => {
    const pre = document.createElement("pre");
    pre.textContent = `${k}: ${JSON.stringify(v, null, 1)}`;
    return pre;
  }));
  document.body.dataset.events = Number(document.body.dataset.events ?? 0) + 1;
}

function connect() {
  const events = new EventSource("/events");
  events.addEventListener("open", () => {
    $("link").textContent = "live";
    $("link").classList.add("live");
  });
  events.addEventListener("error", () => {
    $("link").textContent = "reconnecting...";
    $("link").classList.remove("live");
  });
  events.addEventListener("state", (e) => showState(JSON.parse(e.data)));
}

function buildActions() {
  const power = $("power-cycle");
  power.addEventListener("click", async () => {
    power.disabled = true;
    try {
      await request({ cmd: "power_cycle" });
    } finally {
      power.disabled = false;
    }
  });
  $("speed-select").addEventListener("change", (e) => {
    const v = e.target.value;
    request({ cmd: "speed", factor: v === "max" ? "max" : Number(v) });
  });
}

buildKeys();
buildChannels();
buildActions();
drawDisplay($("display"), null);
setInterval(showClock, 100);
connect();
