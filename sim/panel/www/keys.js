// The pod's 42 keys: number, name (as the `key` request takes it) and whether
// the key carries an indicator. The Up and Down keys have none.
const names = [
  "White", "Pre_LH1", "Pre_LH2", "Pre_LH3", "Pre_LH4", "Up", "Down", "OnOff", "Advanced",
  "Pre_RH1", "Pre_RH2", "Pre_RH3", "Pre_RH4",
  "A0", "A1", "A2", "A3", "A_Up", "A_Down",
  "B0", "B1", "B2", "B3", "B_Up", "B_Down",
  "C0", "C1", "C2", "C3", "C_Up", "C_Down",
  "D0", "D1", "D2", "D3", "D_Up", "D_Down",
  "Opto", "Func", "F1", "F2", "Settings",
];

export const keys = names.map((name, number) => ({
  number,
  name,
  indicator: !/(^|_)(Up|Down)$/.test(name),
}));

export const byName = Object.fromEntries(keys.map((k) => [k.name, k]));

// Where the keys sit on the pod's face, in groups around the display.
export const layout = {
  left: ["Pre_LH1", "Pre_LH2", "Pre_LH3", "Pre_LH4"],
  right: ["Pre_RH1", "Pre_RH2", "Pre_RH3", "Pre_RH4"],
  mode: ["White", "Advanced", "Settings", "OnOff", "Up", "Down"],
  channels: ["A", "B", "C", "D"].map((c) => [`${c}0`, `${c}1`, `${c}2`, `${c}3`, `${c}_Up`, `${c}_Down`]),
  function: ["Opto", "Func", "F1", "F2"],
};

// The label printed on a key.
export function label(name) {
  const preset = /^Pre_(L|R)H(\d)$/.exec(name);
  if (preset) return (preset[1] === "L" ? "W" : "A") + preset[2];
  if (name.endsWith("_Up")) return "\u25b2";
  if (name.endsWith("_Down")) return "\u25bc";
  return { Up: "\u25b2", Down: "\u25bc", OnOff: "On/Off" }[name] ?? name;
}

// The three-channel pods (qV-530, qV-520, qV-530-Ivory) have 14 keys, each a
// bit of the pod's 16-bit key word; bits 1 and 2 carry no key. No key has an
// indicator.
const pod5xBits = [
  "Chan_A", null, null, "A_Down", "A_Up", "B_Up", "B_Down", "Mode",
  "Chan_B", "OnOff", "D_Up", "D_Down", "C_Down", "C_Up", "Chan_D", "Chan_C",
];

export const pod5xKeys = pod5xBits
  .map((name, number) => name && { number, name, indicator: false })
  .filter(Boolean);

export const pod5xByName = Object.fromEntries(pod5xKeys.map((k) => [k.name, k]));

// One column per channel key with its up and down keys, then Mode and On/Off.
export const pod5xLayout = {
  channels: ["A", "B", "C", "D"].map((c) => [`Chan_${c}`, `${c}_Up`, `${c}_Down`]),
  mode: ["Mode", "OnOff"],
};

export function pod5xLabel(name) {
  const chan = /^Chan_([A-D])$/.exec(name);
  if (chan) return `Ch ${chan[1]}`;
  return label(name);
}

// The models whose page shows the three-channel controller and its pod.
export const isPod5xModel = (model) => /^qV-5[23]0(\b|-|$)/.test(model ?? "");
