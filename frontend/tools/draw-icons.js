#!/usr/bin/env node
// Draws the web client's app icons: a dark blue rounded square on the theme
// blue, carrying the initials "MV" in bold white, and writes them as
// frontend/icon-192.png and frontend/icon-512.png (8-bit RGB, no alpha).
//
//   node frontend/tools/draw-icons.js
//
// No font or image library is involved, so the glyphs are plain polygons and
// edges are smoothed by supersampling. Only integer sample counts feed the
// final colours, so every run produces the same bytes.
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const BACKGROUND = [0x4f, 0x6e, 0xf7]; // theme_color in manifest.json
const TILE = [0x2f, 0x49, 0xc8];
const INK = [0xff, 0xff, 0xff];

// Layout in units of the icon side. The letters stay well inside the
// central circle that maskable-icon launchers are guaranteed to show.
const TILE_SIDE = 0.70;
const TILE_RADIUS = 0.18 * TILE_SIDE;
const CAP_HEIGHT = 0.26;

// Glyph design space: cap height 1, y growing downwards.
const STROKE = 0.235;   // stem thickness
const M_WIDTH = 1.04;
const M_VERTEX = 0.82;  // how far the middle of the M reaches down
const V_WIDTH = 0.92;
const GAP = 0.11;       // space between the two letters

const SUBSAMPLES = 4;   // per axis

// Horizontal width of a diagonal stroke with the same perpendicular
// thickness as a stem, so diagonals don't look thinner than verticals.
function slantedWidth(dx, dy) {
  return STROKE * Math.hypot(dx, dy) / dy;
}

function glyphM(x0) {
  const w = M_WIDTH;
  const mid = x0 + w / 2;
  // The diagonals leave from the outer top corners and meet at a slightly
  // truncated vertex; a sharp point would fill in at small sizes.
  const d = slantedWidth(w / 2 - STROKE / 2, M_VERTEX);
  const foot = 0.7 * d;
  return [
    [[x0, 0], [x0 + STROKE, 0], [x0 + STROKE, 1], [x0, 1]],
    [[x0 + w - STROKE, 0], [x0 + w, 0], [x0 + w, 1], [x0 + w - STROKE, 1]],
    [[x0, 0], [x0 + d, 0], [mid + foot / 2, M_VERTEX], [mid - foot / 2, M_VERTEX]],
    [[x0 + w - d, 0], [x0 + w, 0], [mid + foot / 2, M_VERTEX], [mid - foot / 2, M_VERTEX]],
  ];
}

function glyphV(x0) {
  const w = V_WIDTH;
  const mid = x0 + w / 2;
  const d = slantedWidth(w / 2 - STROKE / 2, 1);
  const foot = 0.6 * d;  // narrower than a full stroke, so the point reads sharp
  return [
    [[x0, 0], [x0 + d, 0], [mid + foot / 2, 1], [mid - foot / 2, 1]],
    [[x0 + w - d, 0], [x0 + w, 0], [mid + foot / 2, 1], [mid - foot / 2, 1]],
  ];
}

// Places the word in icon units, centred on the icon.
function letterPolygons() {
  const glyphWidth = M_WIDTH + GAP + V_WIDTH;
  const polys = [...glyphM(0), ...glyphV(M_WIDTH + GAP)];
  const left = 0.5 - (glyphWidth * CAP_HEIGHT) / 2;
  const top = 0.5 - CAP_HEIGHT / 2;
  return polys.map((poly) =>
    poly.map(([x, y]) => [left + x * CAP_HEIGHT, top + y * CAP_HEIGHT]));
}

// All polygons are convex and listed clockwise on screen, so a point is
// inside when it is on the inner side of every edge.
function insideConvex(poly, x, y) {
  for (let i = 0; i < poly.length; i++) {
    const [ax, ay] = poly[i];
    const [bx, by] = poly[(i + 1) % poly.length];
    if ((bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0) return false;
  }
  return true;
}

function insideTile(x, y) {
  const lo = 0.5 - TILE_SIDE / 2;
  const hi = 0.5 + TILE_SIDE / 2;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  const cx = Math.min(Math.max(x, lo + TILE_RADIUS), hi - TILE_RADIUS);
  const cy = Math.min(Math.max(y, lo + TILE_RADIUS), hi - TILE_RADIUS);
  const dx = x - cx;
  const dy = y - cy;
  return dx * dx + dy * dy <= TILE_RADIUS * TILE_RADIUS;
}

function render(size) {
  const letters = letterPolygons();
  const total = SUBSAMPLES * SUBSAMPLES;
  const rgb = Buffer.alloc(size * size * 3);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0];
      for (let sy = 0; sy < SUBSAMPLES; sy++) {
        const y = (py + (sy + 0.5) / SUBSAMPLES) / size;
        for (let sx = 0; sx < SUBSAMPLES; sx++) {
          const x = (px + (sx + 0.5) / SUBSAMPLES) / size;
          let colour = BACKGROUND;
          if (insideTile(x, y)) {
            colour = letters.some((p) => insideConvex(p, x, y)) ? INK : TILE;
          }
          sum[0] += colour[0];
          sum[1] += colour[1];
          sum[2] += colour[2];
        }
      }
      const o = (py * size + px) * 3;
      for (let c = 0; c < 3; c++) rgb[o + c] = Math.round(sum[c] / total);
    }
  }
  return rgb;
}

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// zlib.crc32 only exists on newer Node releases.
function crc32(buf) {
  if (typeof zlib.crc32 === 'function') return zlib.crc32(buf) >>> 0;
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function encodePng(size, rgb) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // truecolour, no alpha
  ihdr[10] = 0; // deflate
  ihdr[11] = 0; // adaptive filtering
  ihdr[12] = 0; // not interlaced
  // The image is mostly flat rows, so the "Up" filter turns most of it into
  // zeros and keeps the files small.
  const stride = size * 3;
  const raw = Buffer.alloc((stride + 1) * size);
  for (let y = 0; y < size; y++) {
    const out = y * (stride + 1);
    raw[out] = 2;
    for (let i = 0; i < stride; i++) {
      const above = y > 0 ? rgb[(y - 1) * stride + i] : 0;
      raw[out + 1 + i] = (rgb[y * stride + i] - above) & 0xff;
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const frontendDir = path.resolve(__dirname, '..');
for (const size of [192, 512]) {
  const file = path.join(frontendDir, `icon-${size}.png`);
  fs.writeFileSync(file, encodePng(size, render(size)));
  console.log(`wrote ${path.relative(process.cwd(), file)}`);
}
