import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { leerPantallazo, recursosDeLaApp, type RecursosOcr } from './ocr';
import { pngDeTexto } from './testing/imagen-texto';

// The language data comes from the installed packages, as the build ships it: one folder with
// both models. Nothing is fetched.
let carpeta: string;
let recursos: RecursosOcr;
beforeAll(() => {
  const requerir = createRequire(import.meta.url);
  carpeta = mkdtempSync(join(tmpdir(), 'qelo-ocr-'));
  for (const idioma of ['spa', 'eng']) {
    const origen = requerir.resolve(`@tesseract.js-data/${idioma}/4.0.0_best_int/${idioma}.traineddata.gz`);
    copyFileSync(origen, join(carpeta, `${idioma}.traineddata.gz`));
  }
  recursos = { langPath: carpeta };
});
afterAll(() => rmSync(carpeta, { recursive: true, force: true }));

describe('OCR of a payment screenshot', () => {
  it('reads the amount, direction and wallet of a generated receipt, with its progress', { timeout: 120_000 }, async () => {
    const imagen = pngDeTexto(['NEQUI', 'RECIBISTE $ 50.000', 'DE TIENDA NORTE']);
    const progreso: [number, string][] = [];
    const evidencia = await leerPantallazo(new Uint8Array(imagen), (f, etiqueta) => progreso.push([f, etiqueta]), recursos);
    expect(evidencia).toMatchObject({ fuente: 'ocr', origen: 'nequi', sentido: 'recibido', monto: 50000, verificado: false });
    expect(progreso[0]).toEqual([0.05, 'cargando OCR']);
    expect(progreso.at(-1)).toEqual([1, 'listo']);
    expect(progreso.some(([f, e]) => e === 'leyendo texto' && f > 0.1 && f <= 1)).toBe(true);
  });

  it('points the browser at the files shipped in the build', () => {
    const r = recursosDeLaApp('http://127.0.0.1:8080');
    expect(r.langPath).toBe('http://127.0.0.1:8080/ocr');
    expect(r.workerPath).toBe('http://127.0.0.1:8080/ocr/worker.min.js');
    expect(r.corePath).toMatch(/^http:\/\/127\.0\.0\.1:8080\/ocr\/tesseract-core-(simd-)?lstm\.wasm\.js$/);
  });
});
