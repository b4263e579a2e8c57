// Draws the pod's display from the `display` request's answer: rows top to
// bottom, each a hex string of width/8 bytes, the most significant bit the
// leftmost pixel, 1 a set (dark) pixel.
export const DARK = [24, 36, 28, 255];
export const LIGHT = [150, 190, 120, 255];

export function drawDisplay(canvas, display) {
  const ctx = canvas.getContext("2d");
  if (!display || !Array.isArray(display.rows)) {
    ctx.fillStyle = "rgb(60, 66, 60)";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    return false;
  }
  const { width, height, rows } = display;
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const image = ctx.createImageData(width, height);
  for (let y = 0; y < height; y++) {
    const row = rows[y] ?? "";
    for (let x = 0; x < width; x++) {
      const byte = parseInt(row.substr((x >> 3) * 2, 2), 16) || 0;
      const set = (byte >> (7 - (x & 7))) & 1;
      image.data.set(set ? DARK : LIGHT, (y * width + x) * 4);
    }
  }
  ctx.putImageData(image, 0, 0);
  return true;
}
