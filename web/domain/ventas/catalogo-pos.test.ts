import { beforeEach, describe, expect, it } from 'vitest';
import { escenario, type Escenario } from '../testing';
import { buscarCarta, filtrarCarta } from '../restaurante/carta-menu';
import { buscarMenu } from '../restaurante/restaurante';
import {
  avisoCatalogoParcial,
  buscarProductosPos,
  filtrarProductosPos,
  productoDeEnter,
  productoDeEnterEn,
  type CatalogoLeido,
  type VistaCatalogoPos,
  listarMasVendidosPos,
  listarProductosPos,
  productoPorCodigoEn,
  productoPosPorCodigo,
  resumenCatalogoPos,
  TOPE_CATALOGO_POS,
  type FiltroCatalogoPos,
} from './catalogo-pos';

// A shop with more products than the till draws at once: twelve categories in turn, so that the
// first 500 in catalogue order hold only the first three of them.
const CATEGORIAS = [
  'Aseo',
  'Bebidas',
  'Café y Té',
  'Carnes',
  'Congelados',
  'Dulces',
  'Enlatados',
  'Frutas',
  'Granos',
  'Lácteos',
  'Panadería',
  'Verduras',
];

let e: Escenario;

/** `cuantos` products P0001…: the i-th in category i mod 12, named after it, stocked and for sale. */
async function sembrar(cuantos: number) {
  await e.h.execute(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
     INSERT INTO producto (codigo, nombre, tipo, precio_venta, iva_id, stock, inventariable, categoria_menu, empresa_id)
     SELECT printf('P%04d', i), json_extract($2, '$[' || ((i - 1) % 12) || ']') || ' ' || printf('%04d', i),
            'producto', 1000 + i, 1, 10, 1, json_extract($2, '$[' || ((i - 1) % 12) || ']'), $3
       FROM n`,
    [cuantos, JSON.stringify(CATEGORIAS), e.empresaId],
  );
}

async function producto(nombre: string, cambios: { codigo?: string; categoria?: string | null; precio?: number; activo?: number } = {}) {
  const { lastInsertId } = await e.h.execute(
    `INSERT INTO producto (codigo, nombre, tipo, precio_venta, iva_id, stock, categoria_menu, activo, empresa_id)
     VALUES ($1, $2, 'producto', $3, 1, 5, $4, $5, $6)`,
    [cambios.codigo ?? null, nombre, cambios.precio ?? 2500, cambios.categoria ?? null, cambios.activo ?? 1, e.empresaId],
  );
  return Number(lastInsertId);
}

/** Every product for sale, in catalogue order, read past the cap: what a search must reach. */
const todos = () => listarProductosPos(e.h, e.empresaId, 1_000_000);

beforeEach(async () => {
  e = await escenario();
});

describe('the till over a catalogue larger than it draws', () => {
  it.each([2_000, 20_000])(
    'with %d products, draws the first 500 and reaches every one by code, text and category',
    async (cuantos) => {
      await sembrar(cuantos);
      const primeros = await listarProductosPos(e.h, e.empresaId);
      expect(primeros).toHaveLength(TOPE_CATALOGO_POS);
      expect(primeros.every((p) => ['Aseo', 'Bebidas', 'Café y Té'].includes(p.categoria ?? ''))).toBe(true);

      const resumen = await resumenCatalogoPos(e.h, e.empresaId);
      expect(resumen.total).toBe(cuantos);
      expect(resumen.categorias.map((c) => c.nombre)).toEqual(CATEGORIAS);
      expect(resumen.categorias.reduce((s, c) => s + c.productos, 0)).toBe(cuantos);

      // P0012 is of the last category, far past the first drawing.
      expect(await productoPosPorCodigo(e.h, e.empresaId, ' p0012 ')).toMatchObject({ codigo: 'P0012', categoria: 'Verduras' });
      const ultimo = `P${String(cuantos - 1).padStart(4, '0')}`;
      expect(await buscarProductosPos(e.h, e.empresaId, { texto: ultimo })).toMatchObject({
        total: 1,
        productos: [{ codigo: ultimo }],
      });
      const lacteos = await buscarProductosPos(e.h, e.empresaId, { texto: 'lácteos' });
      expect(lacteos.total).toBe(resumen.categorias[9].productos);
      expect(lacteos.productos.every((p) => p.categoria === 'Lácteos')).toBe(true);
      const verduras = await buscarProductosPos(e.h, e.empresaId, { categoria: 'Verduras' });
      expect(verduras.total).toBe(resumen.categorias[11].productos);
      expect(verduras.productos).toHaveLength(Math.min(TOPE_CATALOGO_POS, verduras.total));
      expect(verduras.productos[0]).toMatchObject({ nombre: 'Verduras 0012' });
    },
  );

  it('searches the database by the same rule as the cards already drawn', async () => {
    await sembrar(2_000);
    await producto('LÁCTEOS DEL VALLE x6', { codigo: 'LV-6', categoria: 'Lácteos' });
    await producto('Ñame criollo', { codigo: 'ñ-1' });
    await producto('Yuca', { categoria: '' });
    await producto('Descuento 100% natural', { codigo: 'DES_1', categoria: 'Otros' });
    await producto('Lácteos viejos', { categoria: 'Lácteos', activo: 0 });
    await producto('Leche de insumo', { categoria: 'Lácteos', precio: 0 });
    const catalogo = await todos();
    expect(catalogo).toHaveLength(2_004);

    const casos: Array<[string, FiltroCatalogoPos]> = [
      ['a code past the first drawing, in small letters', { texto: 'p1999' }],
      ['a word, accented, in small letters', { texto: 'lácteos' }],
      ['the same word in capitals', { texto: '  LÁCTEOS ' }],
      ['an Ñ in capitals finds the name and the code', { texto: 'Ñ' }],
      ['a percent sign is only a percent sign', { texto: '100%' }],
      ['an underscore is only an underscore', { texto: 's_' }],
      ['a category past the first drawing', { categoria: 'Verduras' }],
      ['a category and a text', { categoria: 'Verduras', texto: '99' }],
      ['products without a category, empty or "Otros", are one category', { categoria: 'Otros' }],
      ['every category but the hidden', { ocultas: ['Aseo', 'Bebidas', 'Otros'] }],
      ['a hidden category is still reached by its chip', { categoria: 'Aseo', ocultas: ['Aseo'] }],
      ['a text under the hidden ones', { texto: '00', ocultas: ['Verduras'] }],
      ['a text that matches more than the till draws', { texto: '0' }],
      ['nothing', { texto: 'no existe' }],
    ];
    for (const [caso, filtro] of casos) {
      const enMemoria = filtrarProductosPos(catalogo, filtro);
      const enBase = await buscarProductosPos(e.h, e.empresaId, filtro);
      expect(enBase.total, caso).toBe(enMemoria.length);
      expect(enBase.productos, caso).toEqual(enMemoria.slice(0, TOPE_CATALOGO_POS));
    }
    expect(filtrarProductosPos(catalogo, { texto: 'LÁCTEOS' }).length).toBe(167);
    expect(filtrarProductosPos(catalogo, { categoria: 'Otros' }).map((p) => p.nombre)).toEqual([
      'Ñame criollo',
      'Yuca',
      'Descuento 100% natural',
    ]);
  });

  it('finds a code anywhere in the catalogue, never one not for sale or of another company', async () => {
    await sembrar(600);
    await producto('Viejo', { codigo: 'VIE-1', activo: 0 });
    await producto('Insumo', { codigo: 'INS-1', precio: 0 });
    const otra = Number(
      (await e.h.execute("INSERT INTO empresa (nit, dv, razon_social, regimen) VALUES ('800', '1', 'Otra', 'comun')")).lastInsertId,
    );
    await e.h.execute(
      "INSERT INTO producto (codigo, nombre, tipo, precio_venta, empresa_id) VALUES ('AJE-1', 'Ajeno', 'producto', 900, $1)",
      [otra],
    );
    // Two codes that differ only in case: the one as written, else the first in catalogue order.
    await producto('Tapa chica', { codigo: 'tapa-1', categoria: 'Zapatería' });
    await producto('Tapa grande', { codigo: 'TAPA-1', categoria: 'Zapatería' });
    await producto('Ñoquis', { codigo: 'ÑOQ-1', categoria: 'Pastas' });
    const catalogo = await todos();
    const casos: Array<[string, string | null]> = [
      ['P0599', 'Panadería 0599'],
      [' p0599 ', 'Panadería 0599'],
      ['TAPA-1', 'Tapa grande'],
      ['tapa-1', 'Tapa chica'],
      ['Tapa-1', 'Tapa chica'],
      ['ñoq-1', 'Ñoquis'],
      ['VIE-1', null],
      ['INS-1', null],
      ['AJE-1', null],
      ['P06', null],
      ['', null],
      ['   ', null],
    ];
    for (const [codigo, nombre] of casos) {
      expect((await productoPosPorCodigo(e.h, e.empresaId, codigo))?.nombre ?? null, codigo).toBe(nombre);
      expect(productoPorCodigoEn(catalogo, codigo)?.nombre ?? null, codigo).toBe(nombre);
    }
  });

  it('gives the best sellers whole, wherever they sit in the catalogue, and only those still for sale', async () => {
    await sembrar(2_000);
    const venta = async (codigo: string, cantidad: number) => {
      const [{ id }] = await e.h.select<{ id: number }>('SELECT id FROM producto WHERE codigo = $1', [codigo]);
      const { lastInsertId } = await e.h.execute(
        `INSERT INTO factura (numero, consecutivo, fecha, total, empresa_id) VALUES ($1, 1, '2026-05-01 12:00:00', 1, $2)`,
        [`F${codigo}`, e.empresaId],
      );
      await e.h.execute(
        `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total)
         VALUES ($1, $2, 'x', $3, 1, 1, 1)`,
        [lastInsertId, id, cantidad],
      );
    };
    await venta('P1999', 9);
    await venta('P0012', 5);
    await venta('P0001', 2);
    await e.h.execute("UPDATE producto SET activo = 0 WHERE codigo = 'P0012'");
    expect((await listarMasVendidosPos(e.h, e.empresaId)).map((p) => p.codigo)).toEqual(['P1999', 'P0001']);
  });

  it.each([
    [500, 2_000, 'Mostrando 500 de 2.000: buscá o elegí una categoría'],
    [500, 20_000, 'Mostrando 500 de 20.000: buscá o elegí una categoría'],
    [12, 13, 'Mostrando 12 de 13: buscá o elegí una categoría'],
    [500, 500, null],
    [3, 3, null],
    [0, 0, null],
  ])('tells %d shown of %d', (mostrados, total, aviso) => {
    expect(avisoCatalogoParcial(mostrados, total)).toBe(aviso);
  });
});

describe('one search rule for every catalogue', () => {
  /** Twenty products in each category, each category numbering its own: "Lácteos 0017", "Café y Té 0001". */
  async function sembrarPorCategoria() {
    await e.h.execute(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 239)
       INSERT INTO producto (codigo, nombre, descripcion, tipo, precio_venta, iva_id, stock, inventariable, categoria_menu, empresa_id)
       SELECT printf('P%04d', i + 1), json_extract($1, '$[' || (i / 20) || ']') || ' ' || printf('%04d', i % 20 + 1),
              'Hecho en casa', 'producto', 1000, 1, 10, 1, json_extract($1, '$[' || (i / 20) || ']'), $2
         FROM n`,
      [JSON.stringify(CATEGORIAS), e.empresaId],
    );
  }

  it.each([
    ['LÁCTEOS 0017', 'Lácteos 0017'],
    ['CAFÉ Y TÉ 0001', 'Café y Té 0001'],
    ['  café y té 0001 ', 'Café y Té 0001'],
    ['PANADERÍA 0020', 'Panadería 0020'],
  ])('the till, the order screen and the public menu all find "%s"', async (texto, nombre) => {
    await sembrarPorCategoria();
    const nombres = (productos: ReadonlyArray<{ nombre: string }>) => productos.map((p) => p.nombre);
    expect(nombres((await buscarProductosPos(e.h, e.empresaId, { texto })).productos), 'till').toEqual([nombre]);
    expect(nombres((await buscarMenu(e.h, e.empresaId, texto)).platos), 'order screen').toEqual([nombre]);
    expect(nombres((await buscarCarta(e.h, e.empresaId, { texto })).productos), 'public menu').toEqual([nombre]);
    // And the cards already drawn, by the same rule.
    expect(nombres(filtrarProductosPos(await todos(), { texto })), 'till, drawn').toEqual([nombre]);
    expect(nombres(filtrarCarta((await buscarCarta(e.h, e.empresaId, {}, 1_000)).productos, { texto })), 'public menu, drawn').toEqual([nombre]);
  });

  it("the order screen finds by the till's fields and folding, over the whole catalogue", async () => {
    await sembrarPorCategoria();
    await producto('LÁCTEOS DEL VALLE x6', { codigo: 'LV-6', categoria: 'Lácteos' });
    await producto('Ñame criollo', { codigo: 'ñ-1' });
    await producto('Descuento 100% natural', { codigo: 'DES_1', categoria: 'Otros' });
    await producto('Lácteos viejos', { categoria: 'Lácteos', activo: 0 });
    const textos = ['lácteos', '  LÁCTEOS ', 'p0123', 'Ñ', '100%', 's_', 'hecho en casa', 'no existe', '0', ''];
    for (const texto of textos) {
      const caja = await buscarProductosPos(e.h, e.empresaId, { texto });
      const comanda = await buscarMenu(e.h, e.empresaId, texto);
      expect(comanda.total, texto).toBe(caja.total);
      const ids = (productos: ReadonlyArray<{ id: number }>) => productos.map((p) => p.id).sort((a, b) => a - b);
      if (caja.total <= comanda.platos.length) expect(ids(comanda.platos), texto).toEqual(ids(caja.productos));
    }
    // Of one category too, the same rule.
    const lacteos = await buscarMenu(e.h, e.empresaId, 'LÁCTEOS', 'Lácteos');
    expect(lacteos.platos.map((p) => p.nombre)).toContain('LÁCTEOS DEL VALLE x6');
    expect(lacteos.total).toBe(21);
    expect((await buscarMenu(e.h, e.empresaId, 'LÁCTEOS', 'Aseo')).total).toBe(0);
  });
});

describe('what Enter in the search adds', () => {
  const todas: VistaCatalogoPos = { categoria: null, top: false };
  const panaderia: VistaCatalogoPos = { categoria: 'Panadería', top: false };
  const top: VistaCatalogoPos = { categoria: null, top: true };
  // Panadería is hidden; the best seller is the biscuit.
  const casos: Array<[string, VistaCatalogoPos, string | null]> = [
    ['caf-1', todas, 'Café'],
    ['  CAF-1 ', top, 'Café'],
    ['PAN-1', todas, 'Pan'],
    ['gall', todas, 'Galleta'],
    ['dulce', todas, null],
    ['dulce', panaderia, 'Pan dulce'],
    ['PAN', panaderia, 'Pan'],
    ['gal', top, 'Galleta'],
    ['caf', top, null],
    ['no existe', todas, null],
    ['   ', todas, null],
  ];

  async function preparar(): Promise<CatalogoLeido> {
    await producto('Café', { codigo: 'CAF-1', categoria: 'Bebidas' });
    await producto('Pan', { codigo: 'PAN-1', categoria: 'Panadería' });
    await producto('Pan dulce', { categoria: 'Panadería' });
    const galleta = await producto('Galleta', { codigo: 'GAL-9', categoria: 'Snacks' });
    const productos = await listarProductosPos(e.h, e.empresaId);
    const masVendidos = (await todos()).filter((p) => p.id === galleta);
    return { productos, total: (await resumenCatalogoPos(e.h, e.empresaId)).total, ocultas: ['Panadería'], masVendidos };
  }

  it('over a catalogue read whole, decides in memory by code, then the only product the chip leaves, then the name', async () => {
    const leido = await preparar();
    for (const [texto, vista, nombre] of casos) {
      expect(productoDeEnterEn(leido, texto, vista)?.nombre ?? null, `${texto} ${JSON.stringify(vista)}`).toBe(nombre);
      expect((await productoDeEnter(e.h, e.empresaId, leido, texto, vista))?.nombre ?? null, texto).toBe(nombre);
    }
  });

  it('past the products read, finds in the database what the same rule finds over the whole catalogue', async () => {
    await sembrar(600);
    const { ocultas, masVendidos } = await preparar();
    const leido: CatalogoLeido = {
      productos: await listarProductosPos(e.h, e.empresaId),
      total: (await resumenCatalogoPos(e.h, e.empresaId)).total,
      ocultas,
      masVendidos,
    };
    // The coffee is among the products read; the bread, its category and the biscuit are not.
    expect(leido.productos.filter((p) => ['Café', 'Pan', 'Pan dulce', 'Galleta'].includes(p.nombre)).map((p) => p.nombre)).toEqual(['Café']);
    const entero: CatalogoLeido = { ...leido, productos: await todos() };
    for (const [texto, vista, nombre] of [...casos, ['p0599', todas, 'Panadería 0599'] as const]) {
      const enBase = await productoDeEnter(e.h, e.empresaId, leido, texto, vista);
      expect(enBase?.nombre ?? null, `${texto} ${JSON.stringify(vista)}`).toBe(nombre);
      expect(productoDeEnterEn(entero, texto, vista)?.nombre ?? null, texto).toBe(nombre);
    }
  });
});
