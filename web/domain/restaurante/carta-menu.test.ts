import { beforeEach, describe, expect, it } from 'vitest';
import { escenario, type Escenario } from '../testing';
import { buscarCarta, categoriasCarta, filtrarCarta, TOPE_CARTA, type FiltroCarta } from './carta-menu';
import { crearPedidoPublico } from './pedido-publico';
import { itemsDeOrden } from './restaurante';
import { sembrarPlato } from './testing/semillas';

let e: Escenario;

// 250 dishes in 12 sections in turn ("Plato 001" in "Sección 01" ... "Plato 250" in "Sección 10"):
// read by section and then by name, the first 200 hold sections 01 to 10 only.
async function sembrarCartaGrande(h: Escenario['h'], empresaId: number) {
  await h.execute(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
     INSERT INTO producto (empresa_id, nombre, descripcion, tipo, precio_venta, iva_id, inventariable, categoria_menu, es_plato)
     SELECT $1, 'Plato ' || printf('%03d', i), 'Receta ' || i, 'producto', 9000, 1, 0, 'Sección ' || printf('%02d', (i - 1) % 12 + 1), 1
       FROM n`,
    [empresaId],
  );
}

beforeEach(async () => {
  e = await escenario({ tipoNegocio: 'restaurante' });
  await sembrarCartaGrande(e.h, e.empresaId);
  await e.h.execute(`UPDATE producto SET descripcion = 'Ají 100% casero' WHERE nombre = 'Plato 240'`);
  await sembrarPlato(e.h, e.empresaId, 'Arepa', 3000, { categoria: '' });
  await sembrarPlato(e.h, e.empresaId, 'Pan', 2000, { categoria: null });
  // Not offered: inactive, an ingredient without price, another company's.
  await sembrarPlato(e.h, e.empresaId, 'Plato viejo', 9000, { categoria: 'Sección 12', activo: 0 });
  await sembrarPlato(e.h, e.empresaId, 'Carne de res', 0, { categoria: 'Sección 12' });
  const otra = Number(
    (
      await e.h.execute(
        `INSERT INTO empresa (nit, dv, razon_social, regimen, responsable_iva, tipo_negocio) VALUES ('800111222', '1', 'Otra', 'comun', 1, 'restaurante')`,
      )
    ).lastInsertId,
  );
  await sembrarPlato(e.h, otra, 'Plato ajeno 240', 9000, { categoria: 'Sección 12' });
});

describe('the public menu over a menu larger than it sends at once', () => {
  it('draws the first 200, counts every dish offered, and names every section with its count', async () => {
    const primera = await buscarCarta(e.h, e.empresaId);
    expect(primera.productos).toHaveLength(TOPE_CARTA);
    expect(primera.total).toBe(252);
    expect(primera.productos.map((p) => p.nombre).slice(0, 3)).toEqual(['Pan', 'Arepa', 'Plato 001']);
    expect(primera.productos.some((p) => p.categoria_menu === 'Sección 12')).toBe(false);
    const categorias = await categoriasCarta(e.h, e.empresaId);
    expect(categorias[0]).toEqual({ nombre: 'Menú', productos: 2 });
    expect(categorias.slice(1).map((c) => c.nombre)).toEqual(
      Array.from({ length: 12 }, (_, i) => `Sección ${String(i + 1).padStart(2, '0')}`),
    );
    expect(categorias.map((c) => c.productos).reduce((a, b) => a + b)).toBe(252);
    expect(categorias.find((c) => c.nombre === 'Sección 12')?.productos).toBe(20);
  });

  it('finds every dish by its section and by its name or description, the text taken as plain text', async () => {
    const casos: Array<[string, FiltroCarta, string[], number]> = [
      ['a section past the first drawing', { categoria: 'Sección 12' }, ['Plato 012', 'Plato 024'], 20],
      ['the dishes without a section', { categoria: 'Menú' }, ['Pan', 'Arepa'], 2],
      ['a name in another letter case', { texto: '  PLATO 240 ' }, ['Plato 240'], 1],
      ['a text and a section together', { texto: '24', categoria: 'Sección 12' }, ['Plato 024', 'Plato 240'], 2],
      ['a description with a capital of Spanish', { texto: 'AJÍ' }, ['Plato 240'], 1],
      ['a percent sign is a percent sign', { texto: '100%' }, ['Plato 240'], 1],
      ['an underscore is an underscore', { texto: '_' }, [], 0],
      ['a quote is a quote', { texto: "' OR 1=1 --" }, [], 0],
      ['a section that does not exist', { categoria: "Sección 12' OR '1'='1" }, [], 0],
    ];
    const todos = (await buscarCarta(e.h, e.empresaId, {}, 1000)).productos;
    for (const [caso, filtro, primeros, total] of casos) {
      const encontrada = await buscarCarta(e.h, e.empresaId, filtro);
      expect(encontrada.total, caso).toBe(total);
      expect(encontrada.productos.slice(0, primeros.length).map((p) => p.nombre), caso).toEqual(primeros);
      // The page filters what it holds by the same rule.
      expect(filtrarCarta(todos, filtro), caso).toEqual(encontrada.productos);
    }
    // A search over the whole menu that fills the cap says how many match in all.
    const platos = await buscarCarta(e.h, e.empresaId, { texto: 'plato' });
    expect([platos.productos.length, platos.total]).toEqual([200, 250]);
  });

  it('a guest orders a dish past the 200th, found by its section', async () => {
    const [lejano] = (await buscarCarta(e.h, e.empresaId, { categoria: 'Sección 12', texto: 'Plato 240' })).productos;
    const id = await crearPedidoPublico(e.ctx(null), {
      tipo: 'mesa',
      mesaNombre: 'Mesa 3',
      items: [{ producto_id: lejano.id, cantidad: 2, opciones: null }],
    });
    expect((await itemsDeOrden(e.h, id)).map((i) => [i.producto_id, i.descripcion, i.cantidad, i.estado_cocina])).toEqual([
      [lejano.id, 'Plato 240', 2, 'preparando'],
    ]);
  });
});
