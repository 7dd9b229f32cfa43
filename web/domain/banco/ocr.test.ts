import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { esImagen, leerPantallazo, leerTextoImagen, NO_ES_IMAGEN, recursosDeLaApp, type RecursosOcr } from './ocr';
import { pngDeTexto } from './testing/imagen-texto';
import { ARCHIVO_ILEGIBLE, ArchivoElegido } from '../archivos';
import { ArchivoEnDisco, PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA, PALABRAS_DEL_NAVEGADOR } from '../archivosDePrueba';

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
  it('reads the amount, direction and wallet of a generated receipt, with its progress', async () => {
    const imagen = pngDeTexto(['NEQUI', 'RECIBISTE $ 50.000', 'DE TIENDA NORTE']);
    const progreso: [number, string][] = [];
    const evidencia = await leerPantallazo(new Uint8Array(imagen), (f, etiqueta) => progreso.push([f, etiqueta]), recursos);
    expect(evidencia).toMatchObject({ fuente: 'ocr', origen: 'nequi', sentido: 'recibido', monto: 50000, verificado: false });
    expect(progreso[0]).toEqual([0.05, 'cargando OCR']);
    expect(progreso.at(-1)).toEqual([1, 'listo']);
    expect(progreso.some(([f, e]) => e === 'leyendo texto' && f > 0.1 && f <= 1)).toBe(true);
  });

  it('refuses a file that is no image, or an empty one, at once, before loading the engine, in Spanish', async () => {
    const progreso: number[] = [];
    const pdf = new Blob(['%PDF-1.7 factura']);
    await expect(leerTextoImagen(new ArchivoElegido(pdf), (f) => progreso.push(f), recursos)).rejects.toThrow(NO_ES_IMAGEN);
    await expect(leerPantallazo(new TextEncoder().encode('{"no": "imagen"}'), undefined, recursos)).rejects.toThrow(NO_ES_IMAGEN);
    const vacio = new ArchivoElegido(new ArchivoEnDisco([], 'vacio.png', { type: 'image/png' }));
    await expect(leerPantallazo(vacio, (f) => progreso.push(f), recursos)).rejects.toThrow(NO_ES_IMAGEN);
    expect(progreso).toEqual([]);
  });

  it.each([
    ['replaced', (a: ArchivoEnDisco) => a.reemplazar(), PALABRAS_DEL_NAVEGADOR],
    ['deleted or moved', (a: ArchivoEnDisco) => a.borrar(), PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA],
  ])('says in Spanish that a screenshot %s since it was chosen could not be read, before loading the engine; the browser\'s words are the detail', async (_caso, cambiar, palabras) => {
    const progreso: number[] = [];
    const pantallazo = new ArchivoEnDisco([new Uint8Array(pngDeTexto(['NEQUI']))], 'pago.png', { type: 'image/png' });
    const elegido = new ArchivoElegido(pantallazo);
    cambiar(pantallazo);
    await expect(leerPantallazo(elegido, (f) => progreso.push(f), recursos)).rejects.toMatchObject({ message: ARCHIVO_ILEGIBLE, detalle: palabras });
    expect(progreso).toEqual([]);
  });

  it('reads the file once and hands the engine those bytes: a screenshot replaced while the engine loads still gives the text read', { timeout: 120_000 }, async () => {
    const pantallazo = new ArchivoEnDisco([new Uint8Array(pngDeTexto(['NEQUI', 'RECIBISTE $ 50.000', 'DE TIENDA NORTE']))], 'pago.png', { type: 'image/png' });
    const elegido = new ArchivoElegido(pantallazo);
    const evidencia = await leerPantallazo(
      elegido,
      (_f, etiqueta) => {
        if (etiqueta === 'cargando OCR') pantallazo.reemplazar();
      },
      recursos,
    );
    expect(evidencia).toMatchObject({ origen: 'nequi', sentido: 'recibido', monto: 50000 });
    expect(pantallazo.lecturas).toBe(1);
  });

  it.each([
    ['png', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0], true],
    ['jpeg', [0xff, 0xd8, 0xff, 0xe0, 0, 0x10], true],
    ['gif', [...'GIF89a'].map((c) => c.charCodeAt(0)), true],
    ['webp', [...'RIFF\0\0\0\0WEBPVP8 '].map((c) => c.charCodeAt(0)), true],
    ['bmp', [0x42, 0x4d, 0, 0], true],
    ['a wav in a RIFF box', [...'RIFF\0\0\0\0WAVEfmt '].map((c) => c.charCodeAt(0)), false],
    ['pdf', [...'%PDF-1.7'].map((c) => c.charCodeAt(0)), false],
    ['empty', [], false],
  ])('tells a %s file: %s', (_nombre, bytes, esperado) => {
    expect(esImagen(new Uint8Array(bytes as number[]))).toBe(esperado);
  });

  it('points the browser at the files shipped in the build', () => {
    const r = recursosDeLaApp('http://127.0.0.1:8080');
    expect(r.langPath).toBe('http://127.0.0.1:8080/ocr');
    expect(r.workerPath).toBe('http://127.0.0.1:8080/ocr/worker.min.js');
    expect(r.corePath).toMatch(/^http:\/\/127\.0\.0\.1:8080\/ocr\/tesseract-core-(simd-)?lstm\.wasm\.js$/);
  });
});
