// The built app (dist/) over a generated restaurant (restaurante.mjs), as the browser benchmarks
// open it: the image ready for the app, a folder serving the app and the images from one origin,
// the image put where the app's browser database reads it, and a sale made at its till.
import { copyFileSync, mkdtempSync, readdirSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import Database from 'better-sqlite3';
import { imagenEnCache } from './restaurante.mjs';

/**
 * The generated image made ready for the app: the company active, the local user signed in, and
 * one table with an account open on it (two dishes not yet sent to the kitchen), so that the order
 * screen has an account to show in every shop. `comanda` is that account's id.
 */
export function imagenParaLaApp(anios, carpeta) {
  const { archivo, cuenta, bytes } = imagenEnCache(anios);
  const destino = join(carpeta, `semilla-${anios}.db`);
  copyFileSync(archivo, destino);
  const db = new Database(destino);
  let comanda;
  try {
    db.exec(`INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
             UPDATE empresa SET modulos = '["pos","facturas","restaurante"]' WHERE id = 1;`);
    db.transaction(() => {
      const mesa = db.prepare("INSERT INTO mesa (empresa_id, nombre) VALUES (1, 'Mesa del banco')").run().lastInsertRowid;
      comanda = Number(db.prepare("INSERT INTO orden (empresa_id, mesa_id, tipo, comensales) VALUES (1, ?, 'mesa', 2)").run(mesa).lastInsertRowid);
      db.prepare(
        `INSERT INTO orden_item (orden_id, producto_id, descripcion, cantidad, precio_unitario)
         SELECT ?, id, nombre, 1, precio_venta FROM producto WHERE empresa_id = 1 ORDER BY id LIMIT 2`,
      ).run(comanda);
    })();
  } finally {
    db.close();
  }
  return { nombre: `semilla-${anios}.db`, cuenta, bytes, comanda };
}

/** A folder that serves the built app and the seed images from one origin. */
export function sitioConSemillas(dist) {
  const carpeta = mkdtempSync(join(tmpdir(), 'qelo-bench-pantallas-'));
  for (const entrada of readdirSync(dist)) symlinkSync(join(dist, entrada), join(carpeta, entrada));
  return carpeta;
}

/** Puts the image at `url` where the app's browser database reads it (IndexedDB), signed in. */
export async function sembrar(page, origen, url) {
  await page.goto(`${origen}/__bench-sin-app.txt`);
  await page.evaluate(async (direccion) => {
    const bytes = new Uint8Array(await (await fetch(direccion)).arrayBuffer());
    const db = await new Promise((resolve, reject) => {
      const pedido = indexedDB.open('qelo', 1);
      pedido.onupgradeneeded = () => pedido.result.createObjectStore('imagenes');
      pedido.onsuccess = () => resolve(pedido.result);
      pedido.onerror = () => reject(pedido.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction('imagenes', 'readwrite');
      tx.objectStore('imagenes').put(new Blob([bytes]), 'qelo:db:v1');
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
    localStorage.setItem('qelo_sesion_usuario', '1');
    localStorage.setItem('qelo:tour:completed:v1', '1');
  }, url);
}

/**
 * A page of its own at `tamano` ({ width, height }), seeded with the image `semilla` of `origen`,
 * its CPU slowed `cpu` times, with `guion` (if any) run in it before the app at each load.
 */
export async function paginaSembrada(browser, origen, semilla, { tamano, cpu, guion }) {
  const context = await browser.newContext({
    viewport: { width: tamano.width, height: tamano.height },
    timezoneId: 'America/Bogota',
  });
  const page = await context.newPage();
  await sembrar(page, origen, `/${semilla}`);
  if (guion) await page.addInitScript(guion);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: cpu });
  return { context, page };
}

/**
 * Shows `ruta` as the sidebar does (a route change inside the app); returns the click's time. As
 * text, so that a measurement can run it inside its own evaluation in the page.
 */
export const IR_EN_LA_APP = `(ruta) => {
  const t0 = performance.now();
  history.pushState({}, '', ruta);
  dispatchEvent(new PopStateEvent('popstate'));
  return t0;
}`;

/** IR_EN_LA_APP in `page`: the page's time of the route change. */
export const irEnLaApp = (page, ruta) =>
  page.evaluate(({ ir, ruta }) => new Function(`return (${ir})`)()(ruta), { ir: IR_EN_LA_APP, ruta });

/**
 * One sale made in the page as a cashier makes it (the first product card that can be sold, "Cobrar
 * (F9)", "Cobrar y facturar"); resolves with the milliseconds from that last click until the toast
 * of a sale not seen before shows, and the sale's number.
 */
export const VENDER = async () => {
  const esperar = (hallar) =>
    new Promise((resolve, reject) => {
      const limite = setTimeout(() => {
        observador.disconnect();
        reject(new Error('la caja no respondió en 2 minutos'));
      }, 120_000);
      const mirar = () => {
        const hallado = hallar();
        if (!hallado) return;
        observador.disconnect();
        clearTimeout(limite);
        resolve(hallado);
      };
      const observador = new MutationObserver(mirar);
      observador.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      mirar();
    });
  const botones = (raiz = document) => [...raiz.querySelectorAll('button')];
  const registradas = () =>
    [...document.querySelectorAll('[role=status]')].flatMap((s) => [...s.textContent.matchAll(/Venta (\S+) registrada/g)].map((m) => m[1]));
  const tarjeta = await esperar(() => botones().find((b) => b.matches('[data-card]') && !b.disabled));
  tarjeta.click();
  const cobrar = await esperar(() => botones().find((b) => b.textContent.includes('Cobrar (F9)') && !b.disabled));
  cobrar.click();
  const hoja = await esperar(() => document.querySelector('[role=dialog]'));
  const boton = await esperar(() => botones(hoja).find((b) => b.textContent.trim() === 'Cobrar y facturar' && !b.disabled));
  const vistas = new Set(registradas());
  const inicio = performance.now();
  boton.click();
  const numero = await esperar(() => registradas().find((visto) => !vistas.has(visto)));
  return { ms: performance.now() - inicio, numero };
};
