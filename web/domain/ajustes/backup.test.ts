// The backup file written, checked and restored in parts: the same bytes as the file written whole,
// files written whole restored, the checksum followed as the file streams, and the edges of a page.
import { beforeEach, describe, expect, it } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { escenario, type Escenario } from '../testing';
import {
  ARCHIVO_CAMBIADO,
  ARCHIVO_VACIO,
  BACKUP_APP,
  BACKUP_TABLAS,
  CHECKSUM_NO_COINCIDE,
  checksumDe,
  exportarBackup,
  leerBackup,
  restaurarBackup,
  type BackupLeido,
} from './backup';
import { columnasDe } from './reemplazo';
import { ARCHIVO_ILEGIBLE, ArchivoElegido } from '../archivos';
import { ArchivoEnDisco, PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA, PALABRAS_DEL_NAVEGADOR } from '../archivosDePrueba';
import { esClaveSecreta } from './secretos';

/**
 * The file as it was written in one piece: every readable table read whole, the device's secrets
 * left out, and the whole object serialised with two-space indentation.
 */
async function archivoEnUnaPieza(h: DbHandle, ahora: Date): Promise<string> {
  const data: Record<string, unknown[]> = {};
  for (const tabla of BACKUP_TABLAS) {
    try {
      const columnas = await columnasDe(h, tabla);
      const filas = (await h.select<Record<string, unknown>>(`SELECT * FROM ${tabla}`)).map((f) =>
        Object.fromEntries(columnas.map((c) => [c, f[c] ?? null])),
      );
      data[tabla] = tabla === 'configuracion' ? filas.filter((f) => !esClaveSecreta(f.clave)) : filas;
    } catch {
      // Not readable: not in the file.
    }
  }
  const archivo = { version: 1, app: BACKUP_APP, app_version: '0.1.0', exported_at: ahora.toISOString(), schema_version: 4, data, checksum: checksumDe(data) };
  return JSON.stringify(archivo, null, 2);
}

const bytes = async (blob: Blob) => new Uint8Array(await blob.arrayBuffer());

/**
 * Every row of the tables of a backup, in rowid order, as lists in column order; the settings by
 * key (a restore keeps this device's own where they are, and marks a shop it brings back as set up).
 */
async function filasDe(h: DbHandle): Promise<Record<string, unknown[][]>> {
  const todas: Record<string, unknown[][]> = {};
  for (const tabla of BACKUP_TABLAS) {
    const columnas = await columnasDe(h, tabla);
    todas[tabla] = (await h.select<Record<string, unknown>>(`SELECT * FROM ${tabla} ORDER BY rowid`))
      .filter((f) => tabla !== 'configuracion' || (!esClaveSecreta(f.clave) && f.clave !== 'onboarding_completo'))
      .map((f) => columnas.map((c) => f[c]));
  }
  todas.configuracion.sort((a, b) => String(a[0]).localeCompare(String(b[0])));
  return todas;
}

/** Rows a page, in these cases: the tables below hold none, one, a page, and a page and one. */
const PAGINA = 3;

const AHORA = new Date('2025-03-10T23:30:00.000Z');

let e: Escenario;

beforeEach(async () => {
  e = await escenario();
  const { h } = e;
  // Texts JSON must escape or keep as they are, numbers of every form, and rowids out of the order
  // the rows were written in, with gaps.
  const clientes: Array<[number, string, string | null]> = [
    [9, 'Peña "la grande" \\ ñandú', 'línea\nnueva\ttab'],
    [2, 'Emoji 😀 y 𝄞', '\u0001\u001f control'],
    [5, '</script> & <b>', null],
  ];
  for (const [id, nombre, notas] of clientes) {
    await h.execute("INSERT INTO cliente (id, tipo_documento, numero_documento, nombre, notas) VALUES ($1, 'CC', $2, $3, $4)", [id, `d${id}`, nombre, notas]);
  }
  const productos: Array<[number, number, number]> = [
    [1, 0.1, 1e21],
    [3, -2.5, 1e-7],
    [4, 9007199254740991, 0],
    [7, 1234.5678, -0.000123],
  ];
  for (const [id, precio, costo] of productos) {
    await h.execute("INSERT INTO producto (id, codigo, nombre, tipo, precio_venta, costo) VALUES ($1, $2, $3, 'producto', $4, $5)", [id, `P${id}`, `Producto ${id}`, precio, costo]);
  }
  await h.execute("INSERT INTO proveedor (id, tipo_documento, numero_documento, nombre) VALUES (4, 'NIT', '800', 'Único')");
  await h.execute(
    "INSERT INTO configuracion (clave, valor) VALUES ('factus_password', 'clave-secreta'), ('nota_pie', 'Gracias — vuelva pronto') ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor",
  );
});

describe('the file written in parts', () => {
  it('is, byte for byte, the file written in one piece, whatever the size of its pages', async () => {
    const esperado = new TextEncoder().encode(await archivoEnUnaPieza(e.h, AHORA));
    for (const filasPorPagina of [1, 2, PAGINA, 2_000]) {
      const archivo = await exportarBackup(e.ctx(), { ahora: AHORA, filasPorPagina });
      expect(archivo.type).toBe('application/json');
      expect(await bytes(archivo), `pages of ${filasPorPagina}`).toEqual(esperado);
    }
    expect(new TextDecoder().decode(esperado)).not.toContain('clave-secreta');
  });

  it('leaves out a table it cannot read, as before, and tells its progress up to every row', async () => {
    await e.h.execute('DROP TABLE presupuesto');
    const avances: number[] = [];
    const archivo = await exportarBackup(e.ctx(), { ahora: AHORA, filasPorPagina: PAGINA, alAvanzar: (p) => avances.push(p.hechas / p.total) });
    expect(await bytes(archivo)).toEqual(new TextEncoder().encode(await archivoEnUnaPieza(e.h, AHORA)));
    expect(Object.keys((JSON.parse(await archivo.text()) as { data: object }).data)).not.toContain('presupuesto');
    expect(avances[0]).toBe(0);
    expect(avances.at(-1)).toBe(1);
    expect(avances).toEqual([...avances].sort((a, b) => a - b));
  });
});

describe('a file read and restored in parts', () => {
  const leer = (texto: string | Blob, bytesPorLectura?: number) =>
    leerBackup(e.ctx(), new ArchivoElegido(typeof texto === 'string' ? new Blob([texto]) : texto), { bytesPorLectura });

  /** Empties the tables the cases look at, so that a restore has something to bring back. */
  const vaciar = () =>
    e.datos.withoutForeignKeys(async (h) => {
      for (const tabla of ['cliente', 'producto', 'proveedor', 'pago']) await h.execute(`DELETE FROM ${tabla}`);
    });

  it.each([
    ['indented, as written', (texto: string) => texto],
    ['compact, with a byte order mark and CR LF line ends', (texto: string) => `\uFEFF${JSON.stringify(JSON.parse(texto)).replace(/,"/g, ',\r\n"')}`],
  ])('brings back every row of a file written in one piece (%s), however the file and its rows are cut', async (_, forma) => {
    const antes = await filasDe(e.h);
    const texto = forma(await archivoEnUnaPieza(e.h, AHORA));
    for (const [bytesPorLectura, filasPorPagina] of [
      [5, 1],
      [64, PAGINA],
      [undefined, undefined],
    ] as const) {
      await vaciar();
      const leido = await leer(texto, bytesPorLectura);
      expect([leido.checksumOk, leido.advertencias, leido.motivo]).toEqual([true, [], null]);
      const avances: string[] = [];
      const resultado = await restaurarBackup(e.ctx(), leido, {
        bytesPorLectura,
        filasPorPagina,
        alAvanzar: (p) => avances.push(`${p.fase} ${p.hechas}/${p.total}`),
      });
      expect(resultado.advertencias).toEqual([]);
      expect(await filasDe(e.h)).toEqual(antes);
      expect(avances.at(-1)).toBe(`guardando ${resultado.filas_totales}/${resultado.filas_totales}`);
    }
  });

  it('writes tables of no row, one, a page and a page and one, and counts those that brought rows', async () => {
    const antes = await filasDe(e.h);
    // pago none, proveedor one, cliente a page, producto a page and one.
    expect([antes.pago.length, antes.proveedor.length, antes.cliente.length, antes.producto.length]).toEqual([0, 1, PAGINA, PAGINA + 1]);
    const texto = await (await exportarBackup(e.ctx(), { ahora: AHORA, filasPorPagina: PAGINA })).text();
    await vaciar();
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto) VALUES (NULL, 'efectivo', 1)").catch(() => undefined);
    const leido = await leer(texto);
    expect(leido.tablas.filter((t) => ['pago', 'proveedor', 'cliente', 'producto'].includes(t.tabla))).toEqual([
      { tabla: 'cliente', filas: PAGINA },
      { tabla: 'proveedor', filas: 1 },
      { tabla: 'producto', filas: PAGINA + 1 },
      { tabla: 'pago', filas: 0 },
    ]);
    const resultado = await restaurarBackup(e.ctx(), leido, { filasPorPagina: PAGINA });
    expect(resultado.tablas_restauradas).toBe(leido.tablas.filter((t) => t.filas > 0).length);
    expect(await filasDe(e.h)).toEqual(antes);
  });

  it('follows the checksum as the file streams: one byte changed in a row is told before anything is written', async () => {
    const texto = await archivoEnUnaPieza(e.h, AHORA);
    const cambiado = texto.replace('"Producto 3"', '"Producto 8"');
    expect(cambiado).not.toBe(texto);
    const leido = await leer(cambiado, 7);
    expect([leido.checksumOk, leido.advertencias]).toEqual([false, [CHECKSUM_NO_COINCIDE]]);
    // Told, then restored on the user's second yes, as before.
    const resultado = await restaurarBackup(e.ctx(), leido, { bytesPorLectura: 7 });
    expect(resultado.advertencias[0]).toBe(CHECKSUM_NO_COINCIDE);
    expect(await e.h.select('SELECT nombre FROM producto WHERE id = 3')).toEqual([{ nombre: 'Producto 8' }]);
  });

  it('writes nothing when the file is no longer the one checked: a row changed, a row more, or the file cut short', async () => {
    const texto = await archivoEnUnaPieza(e.h, AHORA);
    const antes = await filasDe(e.h);
    const otros: Array<[string, string]> = [
      ['a changed row', texto.replace('"Producto 3"', '"Producto 8"')],
      ['a row more', texto.replace('"proveedor": [\n', '"proveedor": [\n      {"id": 5, "nombre": "Otro", "tipo_documento": "NIT", "numero_documento": "9"},\n')],
      ['cut short', texto.slice(0, Math.floor(texto.length * 0.6))],
    ];
    for (const [caso, otro] of otros) {
      const leido: BackupLeido = { ...(await leer(texto)), archivo: new ArchivoElegido(new Blob([otro])) };
      await expect(restaurarBackup(e.ctx(), leido, { filasPorPagina: 1 }), caso).rejects.toThrow(ARCHIVO_CAMBIADO);
      expect(await filasDe(e.h), caso).toEqual(antes);
    }
  });

  it.each([
    ['replaced', (a: ArchivoEnDisco) => a.reemplazar(), PALABRAS_DEL_NAVEGADOR],
    ['deleted or moved', (a: ArchivoEnDisco) => a.borrar(), PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA],
  ])(
    'refuses, in Spanish and with nothing changed, a file %s since it was chosen: before it was checked, or while it is restored',
    async (_, cambiar, detalle) => {
      const texto = await archivoEnUnaPieza(e.h, AHORA);
      // Emptied first, so that a restore would change something.
      await vaciar();
      const antes = await filasDe(e.h);
      const refusal = { message: `${ARCHIVO_ILEGIBLE} No se cambió nada.`, detalle };

      // Chosen, then changed on disk while the question before the restore is on screen.
      const enDisco = new ArchivoEnDisco([texto], 'b.json');
      const elegido = new ArchivoElegido(enDisco);
      cambiar(enDisco);
      await expect(leerBackup(e.ctx(), elegido, { bytesPorLectura: 64 })).rejects.toMatchObject(refusal);

      const archivo = new ArchivoEnDisco([texto], 'b.json');
      const leido = await leer(archivo, 64);
      let escritas = 0;
      const restauracion = restaurarBackup(e.ctx(), leido, {
        bytesPorLectura: 64,
        filasPorPagina: 1,
        alAvanzar: (p) => {
          escritas = p.hechas;
          // Changed once some of its rows are in.
          if (p.hechas > 0) cambiar(archivo);
        },
      });
      await expect(restauracion).rejects.toMatchObject(refusal);
      expect(escritas).toBeGreaterThan(0);
      expect(await filasDe(e.h)).toEqual(antes);
    },
  );

  it('keeps its own words for a file that was empty when chosen, and calls one gone before the page took it unreadable', async () => {
    await expect(leer(new ArchivoEnDisco([], 'vacio.json'))).rejects.toThrow(ARCHIVO_VACIO);
    // Deleted or moved between the file chooser and the page: it has no bytes either.
    const ido = new ArchivoEnDisco([await archivoEnUnaPieza(e.h, AHORA)], 'b.json');
    ido.borrar();
    await expect(leerBackup(e.ctx(), new ArchivoElegido(ido))).rejects.toMatchObject({
      message: `${ARCHIVO_ILEGIBLE} No se cambió nada.`,
      detalle: PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA,
    });
  });

  it('refuses a file that names its data or a table twice, before anything is written', async () => {
    const { data } = JSON.parse(await archivoEnUnaPieza(e.h, AHORA)) as { data: Record<string, unknown[]> };
    const cuerpo = JSON.stringify(data).slice(1, -1);
    await expect(leer(`{"app": "QELO App", "data": {${cuerpo}}, "data": {${cuerpo}}}`)).rejects.toThrow('trae dos veces sus datos');
    const leido = await leer(`{"app": "QELO App", "data": {${cuerpo}, "cliente": []}}`);
    expect(leido.motivo).toBe('El backup está dañado: trae dos veces la tabla cliente. No se cambió nada.');
    await expect(restaurarBackup(e.ctx(), leido)).rejects.toThrow(leido.motivo as string);
  });
});
