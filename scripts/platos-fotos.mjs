// Draws the product pictures the web application ships under /platos/: one per dish of the list
// and one per menu category (web/domain/catalogo/platos-fotos.json), JPEG, 600 × 440. They are
// drawn here, offline, when the project is set up: nothing is fetched, at set-up or at run time.
// Each picture is a plain illustration (a table, a plate or a glass, the food) whose colours come
// from the name, so the same name always gives the same picture.
//
//   node scripts/platos-fotos.mjs [output folder]      (default: web/public/platos)
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import jpeg from 'jpeg-js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ANCHO = 600;
const ALTO = 440;
const CALIDAD = 82;

const listas = JSON.parse(readFileSync(join(REPO, 'web/domain/catalogo/platos-fotos.json'), 'utf8'));
const destino = resolve(process.argv[2] ?? join(REPO, 'web/public/platos'));

// Dishes served in a glass or a cup rather than on a plate.
const BEBIDAS = /limonada|mojito|margarita|colada|cerveza|cafe|capuchino|jugo|bebida|coctel/;

/** A small deterministic generator seeded by the name. */
function azar(texto) {
  let h = 2166136261;
  for (const c of texto) h = Math.imul(h ^ c.codePointAt(0), 16777619);
  return () => {
    h = Math.imul(h ^ (h >>> 15), 2246822507);
    h = Math.imul(h ^ (h >>> 13), 3266489909);
    h ^= h >>> 16;
    return (h >>> 0) / 4294967296;
  };
}

function hsl(h, s, l) {
  const a = s * Math.min(l, 1 - l);
  const f = (n) => {
    const k = (n + h / 30) % 12;
    return 255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1)));
  };
  return [f(0), f(8), f(4)];
}

const mezclar = (a, b, t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
/** Coverage of a shape edge at signed distance `d` (negative inside), with a one-pixel soft edge. */
const cubre = (d) => Math.max(0, Math.min(1, 0.5 - d));

/** An ellipse: its distance function and the box outside which it covers nothing. */
function elipse(cx, cy, rx, ry) {
  return {
    d: (x, y) => {
      const nx = (x - cx) / rx;
      const ny = (y - cy) / ry;
      return (Math.sqrt(nx * nx + ny * ny) - 1) * Math.min(rx, ry);
    },
    caja: [cx - rx - 2, cy - ry - 2, cx + rx + 2, cy + ry + 2],
  };
}

function rectRedondeado(cx, cy, w, h, r) {
  return {
    d: (x, y) => {
      const qx = Math.abs(x - cx) - w / 2 + r;
      const qy = Math.abs(y - cy) - h / 2 + r;
      return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
    },
    caja: [cx - w / 2 - 2, cy - h / 2 - 2, cx + w / 2 + 2, cy + h / 2 + 2],
  };
}

/** The shapes of one picture, each a distance function and a colour, drawn in order. */
function escena(nombre, esCategoria) {
  const r = azar(nombre);
  const tono = r() * 360;
  const mesaA = hsl((tono + 20) % 360, 0.35, 0.72);
  const mesaB = hsl((tono + 40) % 360, 0.3, 0.45);
  // Food in warm browns, oranges and golds; garnish of tomato, herbs or cheese.
  const comida = hsl(15 + r() * 35, 0.55 + r() * 0.2, 0.35 + r() * 0.2);
  const guarniciones = [hsl(5, 0.75, 0.5), hsl(110, 0.5, 0.42), hsl(48, 0.9, 0.58)];
  const acento = guarniciones[Math.floor(r() * guarniciones.length)];
  const formas = [];
  const plato = (cx, cy, radio) => {
    formas.push({ ...elipse(cx + 6, cy + 10, radio, radio * 0.82), c: [0, 0, 0], a: 0.18 });
    formas.push({ ...elipse(cx, cy, radio, radio * 0.82), c: [246, 243, 238] });
    formas.push({ ...elipse(cx, cy, radio * 0.78, radio * 0.64), c: [232, 228, 220] });
    formas.push({ ...elipse(cx, cy - radio * 0.05, radio * 0.58, radio * 0.44), c: comida });
    for (let i = 0; i < 9; i++) {
      const ang = r() * Math.PI * 2;
      const dist = r() * radio * 0.4;
      const px = cx + Math.cos(ang) * dist;
      const py = cy - radio * 0.05 + Math.sin(ang) * dist * 0.75;
      const pr = radio * (0.06 + r() * 0.08);
      const color = i % 3 === 0 ? guarniciones[i % guarniciones.length] : i % 2 ? acento : mezclar(comida, [255, 240, 210], 0.3);
      formas.push({ ...elipse(px, py, pr, pr * 0.85), c: color });
    }
  };
  const vaso = (cx, cy, alto) => {
    const ancho = alto * 0.52;
    const liquido = /cafe|capuchino/.test(nombre)
      ? hsl(25, 0.45, 0.3)
      : /cerveza/.test(nombre)
        ? hsl(40, 0.85, 0.5)
        : hsl((tono + 30) % 360, 0.75, 0.55);
    formas.push({ ...elipse(cx + 8, cy + alto / 2, ancho * 0.7, alto * 0.1), c: [0, 0, 0], a: 0.2 });
    formas.push({ ...rectRedondeado(cx, cy, ancho, alto, 18), c: [235, 244, 248], a: 0.85 });
    formas.push({ ...rectRedondeado(cx, cy + alto * 0.1, ancho * 0.86, alto * 0.74, 14), c: liquido });
    for (let i = 0; i < 3; i++) {
      const px = cx - ancho * 0.22 + i * ancho * 0.22;
      const py = cy - alto * 0.12 + (i % 2) * 14;
      formas.push({ ...rectRedondeado(px, py, 30, 30, 6), c: [250, 252, 255], a: 0.7 });
    }
    formas.push({ ...rectRedondeado(cx + ancho * 0.22, cy - alto * 0.55, 10, alto * 0.6, 5), c: acento });
    formas.push({ ...elipse(cx - ancho * 0.32, cy - alto * 0.5, 26, 26), c: hsl(60 + r() * 60, 0.8, 0.55) });
  };
  if (esCategoria) {
    const n = 3;
    for (let i = 0; i < n; i++) {
      const cx = 120 + i * 180 + (r() - 0.5) * 30;
      const cy = 200 + (i % 2 ? 60 : -20);
      if (BEBIDAS.test(nombre) && i !== 1) vaso(cx, cy, 170);
      else plato(cx, cy, 95);
    }
  } else if (BEBIDAS.test(nombre)) {
    vaso(300, 230, 280);
  } else {
    plato(300, 230, 190);
  }
  return { mesaA, mesaB, formas };
}

function pintar(nombre, esCategoria) {
  const { mesaA, mesaB, formas } = escena(nombre, esCategoria);
  const datos = Buffer.alloc(ANCHO * ALTO * 4);
  for (let y = 0; y < ALTO; y++) {
    for (let x = 0; x < ANCHO; x++) {
      // The table: a diagonal gradient, darker towards the corners.
      const t = (x / ANCHO + y / ALTO) / 2;
      let color = mezclar(mesaA, mesaB, t);
      const viñeta = Math.hypot(x / ANCHO - 0.5, y / ALTO - 0.5);
      color = mezclar(color, [20, 14, 10], Math.max(0, viñeta - 0.35) * 0.9);
      for (const f of formas) {
        if (x < f.caja[0] || y < f.caja[1] || x > f.caja[2] || y > f.caja[3]) continue;
        const cobertura = cubre(f.d(x, y)) * (f.a ?? 1);
        if (cobertura > 0) color = mezclar(color, f.c, cobertura);
      }
      const i = (y * ANCHO + x) * 4;
      datos[i] = color[0];
      datos[i + 1] = color[1];
      datos[i + 2] = color[2];
      datos[i + 3] = 255;
    }
  }
  return jpeg.encode({ data: datos, width: ANCHO, height: ALTO }, CALIDAD).data;
}

mkdirSync(join(destino, 'dish'), { recursive: true });
for (const slug of listas.platos) writeFileSync(join(destino, 'dish', `${slug}.jpg`), pintar(slug, false));
for (const slug of listas.categorias) writeFileSync(join(destino, `${slug}.jpg`), pintar(slug, true));
console.log(`platos-fotos: ${listas.platos.length + listas.categorias.length} imágenes en ${destino}`);
