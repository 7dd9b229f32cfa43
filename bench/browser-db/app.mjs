// The built app (dist/) over a generated restaurant (restaurante.mjs), as the browser benchmarks
// open it: the image ready for the app, a folder serving the app and the images from one origin,
// and the image put where the app's browser database reads it.
import { copyFileSync, mkdtempSync, readdirSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import Database from 'better-sqlite3';
import { imagenEnCache } from './restaurante.mjs';

/** The generated image made ready for the app: the company active and the local user signed in. */
export function imagenParaLaApp(anios, carpeta) {
  const { archivo, cuenta, bytes } = imagenEnCache(anios);
  const destino = join(carpeta, `semilla-${anios}.db`);
  copyFileSync(archivo, destino);
  const db = new Database(destino);
  try {
    db.exec(`INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1');
             UPDATE empresa SET modulos = '["pos","facturas","restaurante"]' WHERE id = 1;`);
  } finally {
    db.close();
  }
  return { nombre: `semilla-${anios}.db`, cuenta, bytes };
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

