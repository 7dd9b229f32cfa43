import { beforeEach, describe, expect, it } from 'vitest';
import { SIN_EMPRESA_ACTIVA, SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import {
  abrirOrden,
  agregarItem,
  agregarSalon,
  calcularTotalesOrden,
  consultarItemsDeOrden,
  consultarOrden,
  cambiarCantidadItem,
  crearMesa,
  detalleOrden,
  editarMesa,
  eliminarMesa,
  eliminarSalon,
  enviarACocina,
  buscarMenu,
  CANTIDAD_INVALIDA,
  fetchMenu,
  historialOrden,
  hhmmss,
  itemsDeOrden,
  listarMesas,
  listarOrdenesAbiertas,
  listarSalones,
  MESA_CON_CUENTA,
  numeroMesa,
  ORDEN_CERRADA,
  ordenPorId,
  quitarItem,
  renombrarSalon,
  SALON_CON_CUENTAS,
  segundosDesde,
  setPropinaPct,
  tituloOrden,
  TOPE_MENU,
  type NuevoItem,
} from './restaurante';
import { sembrarPlato } from './testing/semillas';

let e: Escenario;

beforeEach(async () => {
  e = await escenario({ tipoNegocio: 'restaurante' });
});

const linea = (cambios: Partial<NuevoItem> = {}): NuevoItem => ({
  producto_id: null,
  descripcion: 'Bandeja paisa',
  cantidad: 2,
  precio_unitario: 10000,
  iva_tarifa: 19,
  ...cambios,
});

describe('account totals', () => {
  it('2 × 10 000 at 19 % with a 10 % tip', () => {
    expect(calcularTotalesOrden([{ cantidad: 2, precio_unitario: 10000, iva_tarifa: 19 }], 10)).toEqual({
      subtotal: 20000,
      impuestos_total: 3800,
      total: 23800,
      propina: 2380,
      total_con_propina: 26180,
    });
  });

  it.each([
    ['no lines', [], 10, 0, 0],
    ['a negative tip', [{ cantidad: 1, precio_unitario: 1000, iva_tarifa: 0 }], -5, 1000, 0],
    ['cents rounded', [{ cantidad: 3, precio_unitario: 333.33, iva_tarifa: 19 }], 10, 1189.99, 119],
  ])('%s', (_caso, lineas, pct, total, propina) => {
    const t = calcularTotalesOrden(lineas, pct);
    expect([t.total, t.propina]).toEqual([total, propina]);
  });

  it('stores the totals with every line change, in the same step', async () => {
    const id = await abrirOrden(e.ctx());
    const item = await agregarItem(e.ctx(), id, linea());
    await setPropinaPct(e.ctx(), id, 10);
    expect(await ordenPorId(e.h, id)).toMatchObject({ subtotal: 20000, impuestos_total: 3800, total: 23800, propina: 2380 });

    await cambiarCantidadItem(e.ctx(), item, id, { antes: 2, ahora: 1 });
    expect(await ordenPorId(e.h, id)).toMatchObject({ total: 11900, propina: 1190 });
    await quitarItem(e.ctx(), item, id);
    expect(await ordenPorId(e.h, id)).toMatchObject({ subtotal: 0, total: 0, propina: 0 });

    // A negative tip is stored and applied as 0.
    await agregarItem(e.ctx(), id, linea());
    await setPropinaPct(e.ctx(), id, -5);
    expect(await ordenPorId(e.h, id)).toMatchObject({ propina_pct: 0, propina: 0, total: 23800 });
  });

  it('a quantity of 0 deletes the line; a line whose recalculation fails is not kept', async () => {
    const id = await abrirOrden(e.ctx());
    const item = await agregarItem(e.ctx(), id, linea());
    await cambiarCantidadItem(e.ctx(), item, id, { antes: 2, ahora: 0 });
    expect(await itemsDeOrden(e.h, id)).toEqual([]);

    await e.h.execute(
      "CREATE TRIGGER falla_total BEFORE UPDATE OF total ON orden BEGIN SELECT RAISE(ABORT, 'falla forzada'); END",
    );
    await expect(agregarItem(e.ctx(), id, linea())).rejects.toThrow('falla forzada');
    expect(await itemsDeOrden(e.h, id)).toEqual([]);
  });

  it.each([
    ['two «+» from the same 1 shown', 1, [[1, 2], [1, 2]], [3]],
    ['«+» then «−» from the same 1 shown keep the line', 1, [[1, 2], [1, 0]], [1]],
    ['«−» from 1 shown, the line at 2 stored meanwhile', 2, [[1, 0]], [1]],
    ['a step past 0 deletes the line', 1, [[3, 1]], []],
    ['half a portion', 1, [[1, 1.5]], [1.5]],
  ])('a quantity change steps the stored quantity: %s', async (_caso, guardada, pasos, quedan) => {
    const id = await abrirOrden(e.ctx());
    const item = await agregarItem(e.ctx(), id, linea({ cantidad: guardada }));
    for (const [antes, ahora] of pasos) await cambiarCantidadItem(e.ctx(), item, id, { antes, ahora });
    expect((await itemsDeOrden(e.h, id)).map((i) => Number(i.cantidad))).toEqual(quedan);
    const cantidad = quedan[0] ?? 0;
    expect(await ordenPorId(e.h, id)).toMatchObject({ subtotal: 10000 * cantidad, total: 11900 * cantidad });
  });

  it('refuses a quantity change that is no number, and touches no other account\'s line', async () => {
    const id = await abrirOrden(e.ctx());
    const item = await agregarItem(e.ctx(), id, linea());
    await expect(cambiarCantidadItem(e.ctx(), item, id, { antes: 2, ahora: Number.NaN })).rejects.toThrow(CANTIDAD_INVALIDA);
    const otra = await abrirOrden(e.ctx());
    await cambiarCantidadItem(e.ctx(), item, otra, { antes: 2, ahora: 0 });
    expect((await itemsDeOrden(e.h, id)).map((i) => Number(i.cantidad))).toEqual([2]);
  });

  it('refuses changes to a closed account and to another company\'s', async () => {
    const id = await abrirOrden(e.ctx());
    await e.h.execute("UPDATE orden SET estado = 'cerrada' WHERE id = $1", [id]);
    await expect(agregarItem(e.ctx(), id, linea())).rejects.toThrow(ORDEN_CERRADA);
    await expect(setPropinaPct(e.ctx(), id, 10)).rejects.toThrow(ORDEN_CERRADA);
    await expect(agregarItem(e.ctx(), id, linea({ cantidad: 0 }))).rejects.toThrow('mayor a cero');
    await expect(agregarItem(e.ctx('admin', { empresaId: null }), id, linea())).rejects.toThrow(SIN_EMPRESA_ACTIVA);
    await expect(agregarItem(e.ctx('contador'), id, linea())).rejects.toThrow(SIN_PERMISO);
  });

  it('reads an account and its lines only within the active company', async () => {
    const id = await abrirOrden(e.ctx());
    await agregarItem(e.ctx(), id, linea());
    expect(await consultarOrden(e.ctx(), id)).toMatchObject({ id, empresa_id: e.empresaId });
    expect((await consultarItemsDeOrden(e.ctx(), id)).map((i) => i.descripcion)).toEqual(['Bandeja paisa']);
    const { lastInsertId: otra } = await e.h.execute(
      "INSERT INTO empresa (nit, dv, razon_social, regimen, tipo_negocio) VALUES ('800111222', '1', 'Otra SAS', 'comun', 'restaurante')",
    );
    const deOtra = e.ctx('admin', { empresaId: Number(otra) });
    expect(await consultarOrden(deOtra, id)).toBeNull();
    expect(await consultarItemsDeOrden(deOtra, id)).toEqual([]);
    await expect(consultarOrden(e.ctx('contador'), id)).rejects.toThrow(SIN_PERMISO);
  });
});

describe('accounts', () => {
  it('opens take-away without a table and a table account with one; a busy table gives its account back', async () => {
    const mesa = await crearMesa(e.ctx(), { nombre: 'Mesa 7' });
    const llevar = await abrirOrden(e.ctx());
    const deMesa = await abrirOrden(e.ctx(), { mesa_id: mesa });
    expect(await abrirOrden(e.ctx(), { mesa_id: mesa })).toBe(deMesa);
    expect(await ordenPorId(e.h, llevar)).toMatchObject({ tipo: 'llevar', mesa_id: null, estado: 'abierta', canal: 'local' });
    expect(await ordenPorId(e.h, deMesa)).toMatchObject({ tipo: 'mesa', mesa_id: mesa, comensales: 1 });
    // Delivery and take-away always open a new one.
    const domicilio = await abrirOrden(e.ctx(), { tipo: 'domicilio' });
    expect(domicilio).not.toBe(llevar);
    expect((await listarOrdenesAbiertas(e.h, e.empresaId)).map((o) => o.id)).toEqual([llevar, deMesa, domicilio]);

    // Once the table's account is closed, a new one opens.
    await e.h.execute("UPDATE orden SET estado = 'cerrada' WHERE id = $1", [deMesa]);
    expect(await abrirOrden(e.ctx(), { mesa_id: mesa })).not.toBe(deMesa);
  });

  it('sends the pending lines to the kitchen and leaves the later ones waiting', async () => {
    const id = await abrirOrden(e.ctx());
    await agregarItem(e.ctx(), id, linea({ descripcion: 'Sopa', modificadores: [{ grupo: 'Término', nombre: 'Medio', precio: 0 }] }));
    await agregarItem(e.ctx(), id, linea({ descripcion: 'Jugo' }));
    expect(await enviarACocina(e.ctx(), id)).toBe(2);
    await agregarItem(e.ctx(), id, linea({ descripcion: 'Postre' }));
    const items = await itemsDeOrden(e.h, id);
    expect(items.map((i) => [i.descripcion, i.estado_cocina, i.enviado_at !== null])).toEqual([
      ['Sopa', 'preparando', true],
      ['Jugo', 'preparando', true],
      ['Postre', 'pendiente', false],
    ]);
    expect(items[0].modificadores).toBe('[{"grupo":"Término","nombre":"Medio","precio":0}]');
    expect(items[1].modificadores).toBeNull();
    expect((await ordenPorId(e.h, id))?.estado).toBe('en_cocina');
    // With nothing pending the account still moves on.
    expect(await enviarACocina(e.ctx(), id)).toBe(1);
    expect(await enviarACocina(e.ctx(), id)).toBe(0);
  });

  it('gives the detail and the history of an account, and nothing for a missing one', async () => {
    const id = await abrirOrden(e.ctx());
    await e.h.execute("UPDATE orden SET abierta_at = '2024-05-01 13:00:00' WHERE id = $1", [id]);
    await agregarItem(e.ctx(), id, linea({ descripcion: 'Arepa' }));
    const borrada = await agregarItem(e.ctx(), id, linea({ descripcion: 'Borrada' }));
    await quitarItem(e.ctx(), borrada, id);
    expect(await detalleOrden(e.h, id)).toMatchObject({ cliente: null, mesero: null, comensales: 1, total: 23800 });
    const historial = await historialOrden(e.h, id);
    expect(historial.map((h) => [h.tipo, h.quien])).toEqual([
      ['Cuenta abierta', null],
      ['Agregado: Arepa', null],
    ]);
    expect(historial[0].hora).toBe('2024-05-01 13:00:00');
    expect(await historialOrden(e.h, 999)).toEqual([]);
    expect(await detalleOrden(e.h, 999)).toBeNull();
  });

  it('offers the products for sale (no ingredient at price 0), searching name or code', async () => {
    await sembrarPlato(e.h, e.empresaId, 'Limonada', 5000, { categoria: 'Bebidas', iva: null });
    await sembrarPlato(e.h, e.empresaId, 'Hamburguesa', 20000, { categoria: 'Platos', codigo: 'HAM-1' });
    await sembrarPlato(e.h, e.empresaId, 'Pan', 500, { categoria: null });
    await sembrarPlato(e.h, e.empresaId, 'Viejo', 1, { activo: 0 });
    // An ingredient kept at price 0 is inventory only: not offered where orders are composed.
    await sembrarPlato(e.h, e.empresaId, 'Carne de res', 0, { categoria: 'Platos', inventariable: 1, stock: 30 });
    const menu = await fetchMenu(e.h, e.empresaId);
    expect(menu.map((m) => [m.nombre, m.iva_tarifa])).toEqual([
      ['Pan', 19],
      ['Limonada', 0],
      ['Hamburguesa', 19],
    ]);
    expect((await fetchMenu(e.h, e.empresaId, 'ham-')).map((m) => m.nombre)).toEqual(['Hamburguesa']);
    // The till's rule: letter case folded, "_" and "%" plain text.
    expect((await fetchMenu(e.h, e.empresaId, ' LIMONADA ')).map((m) => m.nombre)).toEqual(['Limonada']);
    expect((await fetchMenu(e.h, e.empresaId, 'L_mon')).map((m) => m.nombre)).toEqual([]);
  });

  it('reaches every dish of a menu larger than it reads at once, by category and by text, and counts them', async () => {
    // 500 dishes in five categories in turn: the first 200 read are of the first two only.
    const categorias = ['Bebidas', 'Entradas', 'Platos', 'Postres', 'Sopas'];
    await e.h.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
       INSERT INTO producto (empresa_id, nombre, tipo, precio_venta, iva_id, categoria_menu, es_plato)
       SELECT $1, json_extract($2, '$[' || ((i - 1) % 5) || ']') || ' ' || printf('%04d', i), 'producto', 9000, 1,
              json_extract($2, '$[' || ((i - 1) % 5) || ']'), 1
         FROM n`,
      [e.empresaId, JSON.stringify(categorias)],
    );
    await sembrarPlato(e.h, e.empresaId, 'Arepa', 3000, { categoria: '' });
    const todo = await buscarMenu(e.h, e.empresaId);
    expect(todo.platos).toHaveLength(TOPE_MENU);
    expect(todo.total).toBe(501);
    expect(new Set(todo.platos.map((m) => m.categoria_menu))).toEqual(new Set(['', 'Bebidas', 'Entradas']));

    const casos: Array<[string, string | null, string[], number]> = [
      ['', 'Sopas', ['Sopas 0005', 'Sopas 0010'], 100],
      ['0494', 'Sopas', [], 0],
      ['0500', null, ['Sopas 0500'], 1],
      ['05', 'Sopas', ['Sopas 0005', 'Sopas 0050', 'Sopas 0055'], 8],
      ['', 'Otros', ['Arepa'], 1],
    ];
    for (const [texto, categoria, primeros, total] of casos) {
      const encontrado = await buscarMenu(e.h, e.empresaId, texto, categoria);
      expect(encontrado.total, `${texto} ${categoria}`).toBe(total);
      expect(encontrado.platos.slice(0, primeros.length).map((m) => m.nombre), `${texto} ${categoria}`).toEqual(primeros);
      expect(encontrado.platos.every((m) => categoria === null || (m.categoria_menu || 'Otros') === categoria)).toBe(true);
    }
    const sopas = await buscarMenu(e.h, e.empresaId, 'sopas');
    expect([sopas.platos.length, sopas.total]).toEqual([100, 100]);
  });
});

describe('tables and rooms', () => {
  it('creates tables with their defaults and lists them by room, then name', async () => {
    await crearMesa(e.ctx(), { nombre: ' Mesa 2 ', zona: 'Terraza', capacidad: 0 });
    await crearMesa(e.ctx(), { nombre: 'Mesa 1', zona: '  ' });
    await crearMesa(e.ctx(), { nombre: 'Barra', capacidad: 2 });
    await expect(crearMesa(e.ctx(), { nombre: ' ' })).rejects.toThrow('Falta el nombre');
    expect((await listarMesas(e.h, e.empresaId)).map((m) => [m.nombre, m.zona, m.capacidad])).toEqual([
      ['Barra', null, 2],
      ['Mesa 1', null, 4],
      ['Mesa 2', 'Terraza', 4],
    ]);
    expect(await listarSalones(e.h, e.empresaId)).toEqual([
      { nombre: 'Salón principal', mesas: 2 },
      { nombre: 'Terraza', mesas: 1 },
    ]);
  });

  it('edits a table: a missing name or capacity is kept, a missing room is the default room', async () => {
    const id = await crearMesa(e.ctx(), { nombre: 'Mesa 1', zona: 'Terraza', capacidad: 6 });
    await editarMesa(e.ctx(), id, { antes: { nombre: 'Mesa 1', zona: 'Terraza', capacidad: 6 }, ahora: { nombre: 'Mesa 1', zona: '', capacidad: 8 } });
    expect((await listarMesas(e.h, e.empresaId))[0]).toMatchObject({ nombre: 'Mesa 1', zona: null, capacidad: 8 });
    await editarMesa(e.ctx(), id, { antes: { nombre: 'Mesa 1', zona: '', capacidad: 8 }, ahora: { nombre: '  ', zona: 'Patio', capacidad: 0 } });
    expect((await listarMesas(e.h, e.empresaId))[0]).toMatchObject({ nombre: 'Mesa 1', zona: 'Patio', capacidad: 8 });
  });

  it('writes only what the table\'s editor changed: a room renamed while it was open stays', async () => {
    const id = await crearMesa(e.ctx(), { nombre: 'Mesa 1', zona: 'Terraza', capacidad: 6 });
    const abierta = { nombre: 'Mesa 1', zona: 'Terraza', capacidad: 6 };
    await renombrarSalon(e.ctx(), 'Terraza', 'Patio');
    await editarMesa(e.ctx(), id, { antes: abierta, ahora: { ...abierta, nombre: 'Mesa 7' } });
    expect((await listarMesas(e.h, e.empresaId))[0]).toMatchObject({ nombre: 'Mesa 7', zona: 'Patio', capacidad: 6 });
  });

  it('refuses to delete a table with an open account, with the exact text', async () => {
    const id = await crearMesa(e.ctx(), { nombre: 'Mesa 1' });
    const orden = await abrirOrden(e.ctx(), { mesa_id: id });
    await enviarACocina(e.ctx(), orden);
    await expect(eliminarMesa(e.ctx(), id)).rejects.toThrow(MESA_CON_CUENTA);
    expect(await listarMesas(e.h, e.empresaId)).toHaveLength(1);
    await e.h.execute("UPDATE orden SET estado = 'cerrada' WHERE id = $1", [orden]);
    await eliminarMesa(e.ctx(), id);
    expect(await listarMesas(e.h, e.empresaId)).toEqual([]);
  });

  it('renaming "Salón principal" moves NULL and empty rooms, deleted tables too; an empty name goes back', async () => {
    const nula = await crearMesa(e.ctx(), { nombre: 'Mesa 1' });
    await crearMesa(e.ctx(), { nombre: 'Mesa 2' });
    await e.h.execute("INSERT INTO mesa (empresa_id, nombre, zona, activa) VALUES ($1, 'Mesa 3', '', 0), ($1, 'Mesa 4', 'Salón principal', 1)", [
      e.empresaId,
    ]);
    await e.h.execute("UPDATE mesa SET zona = '' WHERE id = $1", [nula]);
    await renombrarSalon(e.ctx(), 'Salón principal', 'Terraza');
    expect(await e.h.select('SELECT nombre, zona FROM mesa ORDER BY id')).toEqual([
      { nombre: 'Mesa 1', zona: 'Terraza' },
      { nombre: 'Mesa 2', zona: 'Terraza' },
      { nombre: 'Mesa 3', zona: 'Terraza' },
      { nombre: 'Mesa 4', zona: 'Salón principal' },
    ]);
    await renombrarSalon(e.ctx(), 'Terraza', ' ');
    expect(await listarSalones(e.h, e.empresaId)).toEqual([{ nombre: 'Salón principal', mesas: 3 }]);
  });

  it('adds a room with its first table and deletes it unless an account is open in it', async () => {
    await agregarSalon(e.ctx(), ' Terraza ');
    expect(await listarMesas(e.h, e.empresaId)).toMatchObject([{ nombre: 'Mesa 1', zona: 'Terraza', capacidad: 4 }]);
    const [mesa] = await listarMesas(e.h, e.empresaId);
    const orden = await abrirOrden(e.ctx(), { mesa_id: mesa.id });
    await expect(eliminarSalon(e.ctx(), 'Terraza')).rejects.toThrow(SALON_CON_CUENTAS);
    await e.h.execute("UPDATE orden SET estado = 'anulada' WHERE id = $1", [orden]);
    await eliminarSalon(e.ctx(), 'Terraza');
    expect(await listarSalones(e.h, e.empresaId)).toEqual([]);
  });
});

describe('floor plan rules', () => {
  it.each([
    ['Barra', 'Barr'],
    ['Mesa 12B', '12'],
    ['Mesa 7', '07'],
    ['Terraza 105', '105'],
  ])('%s shows %s', (nombre, numero) => {
    expect(numeroMesa(nombre)).toBe(numero);
  });

  it('titles, elapsed times and unreadable times', () => {
    expect([tituloOrden({ id: 3, tipo: 'mesa' }), tituloOrden({ id: 4, tipo: 'llevar' }), tituloOrden({ id: 5, tipo: 'domicilio' })]).toEqual([
      'Mesa #3',
      'Para llevar #4',
      'Domicilio #5',
    ]);
    const ahora = Date.UTC(2024, 4, 1, 14, 2, 3);
    expect(hhmmss(segundosDesde('2024-05-01 13:00:00', ahora))).toBe('01:02:03');
    expect(segundosDesde('no es fecha', ahora)).toBe(0);
    expect(segundosDesde('2024-05-02 00:00:00', ahora)).toBe(0);
  });
});
