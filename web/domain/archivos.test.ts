import { describe, expect, it } from 'vitest';
import { ARCHIVO_ILEGIBLE, ArchivoElegido, ArchivoIlegible, bytesDeArchivo, bytesDeParte, dataUrlDeArchivo } from './archivos';
import { ArchivoEnDisco, PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA, PALABRAS_DEL_NAVEGADOR } from './archivosDePrueba';

const CIEN = 'x'.repeat(100);

/** A blob whose size says one thing and whose reads give `leidos` bytes: what the disk gives no longer matches. */
class LecturaCorta extends Blob {
  constructor(
    private readonly dice: number,
    private readonly leidos: number,
  ) {
    super([]);
  }

  override get size(): number {
    return this.dice;
  }

  override slice(inicio = 0, fin = this.dice): Blob {
    return new LecturaCorta(Math.max(0, Math.min(fin, this.dice) - inicio), Math.max(0, Math.min(fin, this.leidos) - inicio));
  }

  override arrayBuffer(): Promise<ArrayBuffer> {
    return Promise.resolve(new ArrayBuffer(this.leidos));
  }
}

/** What each reader of a chosen file makes of it. */
const lecturas = {
  entero: (e: ArchivoElegido) => bytesDeArchivo(e),
  'en partes': async (e: ArchivoElegido) => {
    const partes: Uint8Array[] = [];
    // The first part is asked of an empty file too, as a reader of text asks for its byte order mark.
    let desde = 0;
    do {
      partes.push(await bytesDeParte(e, desde, desde + 30));
      desde += 30;
    } while (desde < e.tamano);
    return partes;
  },
  'como data URL': (e: ArchivoElegido) => dataUrlDeArchivo(e),
};

describe('a chosen file read', () => {
  it.each(Object.keys(lecturas) as (keyof typeof lecturas)[])(
    '%s: one deleted or moved since it was chosen is unreadable, in Spanish, the browser\'s words the detail',
    async (lectura) => {
      const archivo = new ArchivoEnDisco([CIEN], 'a.json');
      const elegido = new ArchivoElegido(archivo);
      archivo.borrar();
      const fallo = await lecturas[lectura](elegido).catch((error: unknown) => error);
      expect(fallo).toBeInstanceOf(ArchivoIlegible);
      expect(fallo).toMatchObject({ message: ARCHIVO_ILEGIBLE, detalle: PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA });
    },
  );

  it.each(Object.keys(lecturas) as (keyof typeof lecturas)[])(
    '%s: one deleted or moved before the page took it, so of no bytes, is unreadable, not empty',
    async (lectura) => {
      const archivo = new ArchivoEnDisco([CIEN], 'a.json');
      archivo.borrar();
      const elegido = new ArchivoElegido(archivo);
      expect(elegido.tamano).toBe(0);
      await expect(lecturas[lectura](elegido)).rejects.toMatchObject({ message: ARCHIVO_ILEGIBLE, detalle: PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA });
    },
  );

  it.each(Object.keys(lecturas) as (keyof typeof lecturas)[])('%s: one replaced since it was chosen is unreadable', async (lectura) => {
    const archivo = new ArchivoEnDisco([CIEN], 'a.json');
    const elegido = new ArchivoElegido(archivo);
    archivo.reemplazar();
    await expect(lecturas[lectura](elegido)).rejects.toMatchObject({ message: ARCHIVO_ILEGIBLE, detalle: PALABRAS_DEL_NAVEGADOR });
  });

  it.each([
    ['reads empty though it had 100 bytes', new LecturaCorta(100, 0), 0, 100],
    ['reads 40 of its 100 bytes', new LecturaCorta(100, 40), 40, 100],
  ])('one that %s is unreadable, with the sizes as the detail', async (_caso, archivo, leidos, tamano) => {
    const elegido = new ArchivoElegido(archivo);
    await expect(bytesDeArchivo(elegido)).rejects.toMatchObject({
      message: ARCHIVO_ILEGIBLE,
      detalle: `Al elegirlo tenía ${tamano} bytes; ahora se leyeron ${leidos} de los ${tamano} pedidos.`,
    });
  });

  it('a part that reads short, the file cut after it was chosen, is unreadable; the parts before it read', async () => {
    const elegido = new ArchivoElegido(new LecturaCorta(100, 50));
    expect((await bytesDeParte(elegido, 0, 30)).length).toBe(30);
    await expect(bytesDeParte(elegido, 30, 60)).rejects.toMatchObject({ message: ARCHIVO_ILEGIBLE });
    await expect(bytesDeParte(elegido, 60, 90)).rejects.toMatchObject({ message: ARCHIVO_ILEGIBLE });
  });

  it('a part asked past the size it had when chosen ends there', async () => {
    const elegido = new ArchivoElegido(new ArchivoEnDisco([CIEN], 'a.json'));
    expect((await bytesDeParte(elegido, 90, 120)).length).toBe(10);
    expect((await bytesDeParte(elegido, 100, 102)).length).toBe(0);
  });

  it('one empty when chosen reads empty, whole, in parts and as a data URL', async () => {
    const elegido = new ArchivoElegido(new ArchivoEnDisco([], 'vacio.png', { type: 'image/png' }));
    expect(elegido.tamano).toBe(0);
    expect((await bytesDeArchivo(elegido)).length).toBe(0);
    expect((await bytesDeParte(elegido, 0, 2)).length).toBe(0);
    expect(await dataUrlDeArchivo(elegido)).toBe('data:image/png;base64,');
  });

  it('one left alone reads its bytes, and as a data URL of its type', async () => {
    const elegido = new ArchivoElegido(new ArchivoEnDisco([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'logo.png', { type: 'image/png' }));
    expect([...(await bytesDeArchivo(elegido))]).toEqual([0x89, 0x50, 0x4e, 0x47]);
    expect(await dataUrlDeArchivo(elegido)).toBe('data:image/png;base64,iVBORw==');
  });
});
