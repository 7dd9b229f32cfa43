import { beforeEach, describe, expect, it } from 'vitest';
import { setConfig } from '../ajustes/configuracion';
import { SIN_EMPRESA_ACTIVA, SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import { CARTA_DEFAULTS, cargarCartaConfig, guardarCartaConfig } from './carta-config';
import { entregarComanda, marcarComandaLista } from './cocina';
import {
  DESCRIPCION_ENVIO,
  FALTAN_DATOS_DOMICILIO,
  LIMITES_PEDIDO,
  MESA_CON_PEDIDOS_ESPERANDO,
  PEDIDOS_ESPERANDO,
  TOTAL_MUY_ALTO,
  OPCIONES_NO_VALIDAS,
  crearPedidoPublico,
  iconoCategoria,
  notaPedido,
  precioConIva,
  PRODUCTO_NO_DISPONIBLE,
  slugCategoria,
  totalesCarta,
  type PedidoPublico,
} from './pedido-publico';
import { abrirOrden, agregarItem, crearMesa, itemsDeOrden, ordenPorId, quitarItem } from './restaurante';
import { IVA0, sembrarGrupo, sembrarPlato } from './testing/semillas';

let e: Escenario;

beforeEach(async () => {
  e = await escenario({ tipoNegocio: 'restaurante' });
});

describe('public menu settings', () => {
  it('takes the defaults while nothing is stored', async () => {
    expect(await cargarCartaConfig(e.h)).toEqual(CARTA_DEFAULTS);
  });

  it('an empty colour is the default, an empty slogan stays empty, an empty fee is 0', async () => {
    for (const clave of ['carta_color', 'carta_slogan', 'carta_sub', 'carta_envio']) await setConfig(e.h, clave, '');
    expect(await cargarCartaConfig(e.h)).toEqual({
      ...CARTA_DEFAULTS,
      color: '#f97316',
      slogan: '',
      subtitulo: '',
      envio: 0,
    });
  });

  it('writes only the fields changed, numbers as text; needs the settings permission', async () => {
    const antes = await cargarCartaConfig(e.h);
    await guardarCartaConfig(e.ctx(), { antes, ahora: { ...antes, color: '#10b981', envioGratis: 50000 } });
    expect(await e.h.select("SELECT clave, valor FROM configuracion WHERE clave LIKE 'carta_%' ORDER BY clave")).toEqual([
      { clave: 'carta_color', valor: '#10b981' },
      { clave: 'carta_envio_gratis', valor: '50000' },
    ]);
    expect((await cargarCartaConfig(e.h)).envioGratis).toBe(50000);
    await expect(guardarCartaConfig(e.ctx('cajero'), { antes, ahora: { ...antes, color: '#000000' } })).rejects.toThrow(SIN_PERMISO);
  });
});

describe('public menu rules', () => {
  it.each([
    ['Platos fuertes', 'platos-fuertes', 'carne'],
    ['¡Bebidas frías!', '-bebidas-frias-', 'bebida'],
    ['Menú Infantil', 'menu-infantil', 'especial'],
    ['Postres', 'postres', 'postre'],
    ['Combos', 'combos', 'combo'],
    ['Ensaladas', 'ensaladas', 'entrada'],
    ['Otros', 'otros', 'plato'],
  ])('%s', (categoria, slug, icono) => {
    expect([slugCategoria(categoria), iconoCategoria(categoria)]).toEqual([slug, icono]);
  });

  it('builds the note from the parts given', () => {
    expect(notaPedido({ nombre: 'Ana', telefono: '300', direccion: 'Calle 1', nota: 'Sin cebolla' })).toBe(
      'Cliente: Ana · Tel: 300 · Dir: Calle 1 · Sin cebolla',
    );
    expect(notaPedido({ telefono: '300' })).toBe('Tel: 300');
    expect(notaPedido({})).toBeNull();
  });

  it.each([
    ['delivery under the threshold', 'domicilio', 25000, 3000, 28000],
    ['delivery at the threshold', 'domicilio', 30000, 0, 30000],
    ['a table order', 'mesa', 25000, 0, 25000],
  ] as const)('%s', (_caso, tipo, precio, envio, total) => {
    expect(totalesCarta([{ precio, qty: 1, iva_tarifa: 0 }], tipo, CARTA_DEFAULTS)).toEqual({ subtotal: precio, envio, total, unidades: 1 });
  });

  it('shows prices with their VAT and no fee while the settings load', () => {
    expect(precioConIva(10000, 19)).toBe(11900);
    expect(totalesCarta([{ precio: 10000, qty: 2, iva_tarifa: 19 }], 'domicilio', null)).toEqual({
      subtotal: 23800,
      envio: 0,
      total: 23800,
      unidades: 2,
    });
  });
});

describe('crearPedidoPublico', () => {
  let hamburguesa: number;
  let jugo: number;
  const publico = () => e.ctx(null);
  const pedidoMesa = (cambios: Partial<PedidoPublico> = {}): PedidoPublico => ({
    tipo: 'mesa',
    mesaNombre: 'Mesa 5',
    items: [{ producto_id: hamburguesa, cantidad: 2, opciones: null }],
    ...cambios,
  });

  beforeEach(async () => {
    hamburguesa = await sembrarPlato(e.h, e.empresaId, 'Hamburguesa', 20000);
    jugo = await sembrarPlato(e.h, e.empresaId, 'Jugo', 5000, { iva: IVA0 });
  });

  it('"Mesa 5" links the table exactly and the order goes to the kitchen on the web channel', async () => {
    const mesa = await crearMesa(e.ctx(), { nombre: 'Mesa 5' });
    const id = await crearPedidoPublico(publico(), pedidoMesa());
    expect(await ordenPorId(e.h, id)).toMatchObject({
      mesa_id: mesa,
      tipo: 'mesa',
      canal: 'web',
      estado: 'en_cocina',
      nota: null,
      total: 47600,
    });
    const [item] = await itemsDeOrden(e.h, id);
    expect(item).toMatchObject({ descripcion: 'Hamburguesa', cantidad: 2, precio_unitario: 20000, iva_tarifa: 19, modificadores: null, estado_cocina: 'preparando' });
    expect(item.enviado_at).not.toBeNull();
  });

  it('"5" finds no table: no table on the account and the note "Mesa: 5"', async () => {
    await crearMesa(e.ctx(), { nombre: 'Mesa 5' });
    const id = await crearPedidoPublico(publico(), pedidoMesa({ mesaNombre: ' 5 ', nota: 'Rápido' }));
    expect(await ordenPorId(e.h, id)).toMatchObject({ mesa_id: null, tipo: 'mesa', nota: 'Mesa: 5 · Rápido' });
    expect(await crearPedidoPublico(publico(), pedidoMesa({ mesaNombre: 'mesa 5' }))).not.toBe(id);
  });

  it('a table whose account staff are serving or charging gets a second account: theirs is left as it was', async () => {
    const mesa = await crearMesa(e.ctx(), { nombre: 'Mesa 5' });
    const cuenta = await abrirOrden(e.ctx(), { mesa_id: mesa });
    await agregarItem(e.ctx(), cuenta, { producto_id: jugo, descripcion: 'Del mesero', cantidad: 1, precio_unitario: 5000, iva_tarifa: 0 });
    for (const estado of ['abierta', 'por_cobrar']) {
      await e.h.execute("UPDATE orden SET estado = $2, nota = 'Cumpleaños' WHERE id = $1", [cuenta, estado]);
      const antes = { orden: await ordenPorId(e.h, cuenta), items: await itemsDeOrden(e.h, cuenta) };
      const id = await crearPedidoPublico(publico(), pedidoMesa({ nota: 'Sin hielo' }));
      expect(id).not.toBe(cuenta);
      expect({ orden: await ordenPorId(e.h, cuenta), items: await itemsDeOrden(e.h, cuenta) }).toEqual(antes);
      expect(await ordenPorId(e.h, id)).toMatchObject({ mesa_id: mesa, canal: 'web', estado: 'en_cocina', nota: 'Sin hielo', total: 47600 });
      expect((await itemsDeOrden(e.h, id)).map((i) => [i.descripcion, i.estado_cocina])).toEqual([['Hamburguesa', 'preparando']]);
    }
  });

  it('reprices from the database and refuses what is not on offer', async () => {
    const tampered = { producto_id: hamburguesa, cantidad: 1, opciones: null, precio_unitario: 1, descripcion: 'Gratis' };
    const id = await crearPedidoPublico(publico(), pedidoMesa({ items: [tampered] }));
    expect((await itemsDeOrden(e.h, id))[0]).toMatchObject({ descripcion: 'Hamburguesa', precio_unitario: 20000, iva_tarifa: 19 });

    const inactivo = await sembrarPlato(e.h, e.empresaId, 'Viejo', 1000, { activo: 0 });
    // An ingredient kept in stock at price 0 is not for sale.
    const insumo = await sembrarPlato(e.h, e.empresaId, 'Carne de res', 0, { inventariable: 1, stock: 40 });
    const agotado = await sembrarPlato(e.h, e.empresaId, 'Arepa', 1000, { inventariable: 1, stock: 0 });
    const otra = await e.h.execute("INSERT INTO empresa (nit, dv, razon_social, regimen) VALUES ('800', '1', 'Otra', 'comun')");
    const ajeno = await sembrarPlato(e.h, Number(otra.lastInsertId), 'Ajeno', 1000);
    const casos: [PedidoPublico['items'], string][] = [
      [[{ producto_id: inactivo, cantidad: 1, opciones: null }], PRODUCTO_NO_DISPONIBLE],
      [[{ producto_id: insumo, cantidad: 1, opciones: null }], PRODUCTO_NO_DISPONIBLE],
      [[{ producto_id: 9999, cantidad: 1, opciones: null }], PRODUCTO_NO_DISPONIBLE],
      [[{ producto_id: String(hamburguesa) as unknown as number, cantidad: 1, opciones: null }], PRODUCTO_NO_DISPONIBLE],
      [[null as unknown as PedidoPublico['items'][number]], PRODUCTO_NO_DISPONIBLE],
      [[{ producto_id: hamburguesa, cantidad: '1' as unknown as number, opciones: null }], 'Cada cantidad'],
      [[{ producto_id: ajeno, cantidad: 1, opciones: null }], PRODUCTO_NO_DISPONIBLE],
      [[{ producto_id: agotado, cantidad: 1, opciones: null }], 'Arepa está agotado.'],
      [[{ producto_id: hamburguesa, cantidad: 0, opciones: null }], 'Cada cantidad'],
      [[{ producto_id: hamburguesa, cantidad: 1.5, opciones: null }], 'Cada cantidad'],
      [[{ producto_id: hamburguesa, cantidad: -2, opciones: null }], 'Cada cantidad'],
      [[], 'Tu pedido está vacío.'],
    ];
    const antes = await e.h.select('SELECT COUNT(*) AS n FROM orden');
    for (const [items, error] of casos) {
      await expect(crearPedidoPublico(publico(), pedidoMesa({ items }))).rejects.toThrow(error);
    }
    expect(await e.h.select('SELECT COUNT(*) AS n FROM orden')).toEqual(antes);
  });

  it('reads the options by id and refuses foreign or surplus ones', async () => {
    const [medio, bien] = await sembrarGrupo(e.h, e.empresaId, hamburguesa, 'Término', [['Medio', 0], ['Bien asado', 0]]);
    const [queso] = await sembrarGrupo(e.h, e.empresaId, hamburguesa, 'Extras', [['Queso', 2000]], { max: 2 });
    const [ajena] = await sembrarGrupo(e.h, e.empresaId, jugo, 'Hielo', [['Con hielo', 0]]);
    const id = await crearPedidoPublico(publico(), pedidoMesa({ items: [{ producto_id: hamburguesa, cantidad: 1, opciones: [medio, queso] }] }));
    expect((await itemsDeOrden(e.h, id))[0]).toMatchObject({
      descripcion: 'Hamburguesa (Medio, Queso)',
      precio_unitario: 22000,
      modificadores: '[{"grupo":"Término","nombre":"Medio","precio":0},{"grupo":"Extras","nombre":"Queso","precio":2000}]',
    });
    const vacio = await crearPedidoPublico(publico(), pedidoMesa({ items: [{ producto_id: hamburguesa, cantidad: 1, opciones: [] }] }));
    expect((await itemsDeOrden(e.h, vacio))[0]).toMatchObject({ descripcion: 'Hamburguesa', modificadores: '[]' });

    for (const opciones of [[ajena], [medio, bien], [medio, medio]]) {
      await expect(
        crearPedidoPublico(publico(), pedidoMesa({ items: [{ producto_id: hamburguesa, cantidad: 1, opciones }] })),
      ).rejects.toThrow('Una opción de Hamburguesa');
    }
  });

  it('refuses a line without a required choice and options that are not a list of ids, in Spanish', async () => {
    const [medio] = await sembrarGrupo(e.h, e.empresaId, hamburguesa, 'Término', [['Medio', 0]], { min: 1 });
    const casos: [unknown, string][] = [
      [null, 'Elegí Término para Hamburguesa.'],
      [[], 'Elegí Término para Hamburguesa.'],
      ['1,2', OPCIONES_NO_VALIDAS('Hamburguesa')],
      [{ length: 1, 0: medio }, OPCIONES_NO_VALIDAS('Hamburguesa')],
      [[String(medio)], OPCIONES_NO_VALIDAS('Hamburguesa')],
      [[medio + 0.5], OPCIONES_NO_VALIDAS('Hamburguesa')],
    ];
    for (const [opciones, error] of casos) {
      const items = [{ producto_id: hamburguesa, cantidad: 1, opciones: opciones as number[] }];
      await expect(crearPedidoPublico(publico(), pedidoMesa({ items }))).rejects.toThrow(error);
    }
    await expect(crearPedidoPublico(publico(), pedidoMesa({ cliente_nombre: 42 as unknown as string }))).rejects.toThrow(
      'El nombre no es un texto válido.',
    );
    expect(await e.h.select('SELECT COUNT(*) AS n FROM orden')).toEqual([{ n: 0 }]);
    const id = await crearPedidoPublico(publico(), pedidoMesa({ items: [{ producto_id: hamburguesa, cantidad: 1, opciones: [medio] }] }));
    expect((await itemsDeOrden(e.h, id))[0].descripcion).toBe('Hamburguesa (Medio)');
  });

  it('delivery of 25 000: the fee 3 000 is on the account, which charges the total the guest saw', async () => {
    const carrito = [{ precio: 5000, qty: 5, iva_tarifa: 0 }];
    const visto = totalesCarta(carrito, 'domicilio', await cargarCartaConfig(e.h));
    expect(visto).toMatchObject({ subtotal: 25000, envio: 3000, total: 28000 });
    const id = await crearPedidoPublico(publico(), {
      tipo: 'domicilio',
      cliente_nombre: ' Ana ',
      cliente_telefono: '300 123 4567',
      direccion: 'Calle 1',
      nota: '',
      items: [{ producto_id: jugo, cantidad: 5, opciones: null }],
    });
    const orden = await ordenPorId(e.h, id);
    expect(orden).toMatchObject({ tipo: 'domicilio', mesa_id: null, nota: 'Cliente: Ana · Tel: 300 123 4567 · Dir: Calle 1' });
    expect(orden?.total).toBe(visto.total);
    expect((await itemsDeOrden(e.h, id)).map((i) => [i.descripcion, i.producto_id, i.precio_unitario, i.estado_cocina])).toEqual([
      ['Jugo', jugo, 5000, 'preparando'],
      [DESCRIPCION_ENVIO, null, 3000, 'entregado'],
    ]);
  });

  it('prices with VAT: the guest sees what the account charges', async () => {
    const carrito = [{ precio: 20000, qty: 1, iva_tarifa: 19 }, { precio: 5000, qty: 1, iva_tarifa: 0 }];
    const visto = totalesCarta(carrito, 'domicilio', CARTA_DEFAULTS);
    const id = await crearPedidoPublico(publico(), {
      tipo: 'domicilio',
      cliente_nombre: 'Ana',
      cliente_telefono: '300',
      direccion: 'Calle 1',
      items: [
        { producto_id: hamburguesa, cantidad: 1, opciones: null },
        { producto_id: jugo, cantidad: 1, opciones: null },
      ],
    });
    expect(visto).toMatchObject({ subtotal: 28800, envio: 3000, total: 31800 });
    expect((await ordenPorId(e.h, id))?.total).toBe(visto.total);
  });

  it('takes an order of exactly the cap and refuses one peso more, fee included, writing nothing', async () => {
    expect(TOTAL_MUY_ALTO).toBe('Un pedido desde la carta puede sumar hasta $\u00a05.000.000. Para uno más grande, hablá con el mesero.');
    const jugos = (n: number) => [
      { producto_id: jugo, cantidad: 999, opciones: null },
      { producto_id: jugo, cantidad: n, opciones: null },
    ];
    await expect(crearPedidoPublico(publico(), pedidoMesa({ items: jugos(2) }))).rejects.toThrow(TOTAL_MUY_ALTO);
    // A delivery of 4 995 000 goes over the cap with a fee of 10 000.
    await setConfig(e.h, 'carta_envio', '10000');
    await setConfig(e.h, 'carta_envio_gratis', '99000000');
    const domicilio = { tipo: 'domicilio' as const, cliente_nombre: 'Ana', cliente_telefono: '300', direccion: 'Calle 1' };
    await expect(
      crearPedidoPublico(publico(), { ...domicilio, items: [{ producto_id: jugo, cantidad: 999, opciones: null }] }),
    ).rejects.toThrow(TOTAL_MUY_ALTO);
    expect(await e.h.select('SELECT COUNT(*) AS n FROM orden')).toEqual([{ n: 0 }]);
    const id = await crearPedidoPublico(publico(), pedidoMesa({ items: jugos(1) }));
    expect((await ordenPorId(e.h, id))?.total).toBe(LIMITES_PEDIDO.total);
  });

  it('a table holds ten guest accounts staff have not taken up; each way of taking one up frees a place', async () => {
    const mesa = await crearMesa(e.ctx(), { nombre: 'Mesa 5' });
    await crearMesa(e.ctx(), { nombre: 'Mesa 6' });
    const pedido = pedidoMesa({ items: [{ producto_id: jugo, cantidad: 1, opciones: null }] });
    const cuentas: number[] = [];
    for (let i = 0; i < LIMITES_PEDIDO.esperandoPorMesa; i++) cuentas.push(await crearPedidoPublico(publico(), pedido));
    await expect(crearPedidoPublico(publico(), pedido)).rejects.toThrow(MESA_CON_PEDIDOS_ESPERANDO);
    expect(await crearPedidoPublico(publico(), pedidoMesa({ mesaNombre: 'Mesa 6' }))).toBeGreaterThan(0);
    // The staff's own account on the table is no guest's.
    await abrirOrden(e.ctx(), { mesa_id: mesa });

    const primerItem = async (orden: number) => (await itemsDeOrden(e.h, orden))[0].id;
    const tomas: [string, (orden: number) => Promise<unknown>][] = [
      ['the kitchen marks it ready', (orden) => marcarComandaLista(e.ctx(), orden)],
      ['the kitchen hands it over', (orden) => entregarComanda(e.ctx(), orden)],
      ['its dishes are removed', async (orden) => quitarItem(e.ctx(), await primerItem(orden), orden)],
      ['it is cancelled', (orden) => e.h.execute("UPDATE orden SET estado = 'anulada' WHERE id = $1", [orden])],
    ];
    for (const [caso, tomar] of tomas) {
      await tomar(cuentas.shift()!);
      cuentas.push(await crearPedidoPublico(publico(), pedido));
      await expect(crearPedidoPublico(publico(), pedido), caso).rejects.toThrow(MESA_CON_PEDIDOS_ESPERANDO);
    }
    expect(await e.h.select("SELECT COUNT(*) AS n FROM orden WHERE mesa_id = $1 AND canal = 'web'", [mesa])).toEqual([{ n: 14 }]);
  });

  it('orders without a table share a cap of their own', async () => {
    const domicilio: PedidoPublico = {
      tipo: 'domicilio',
      cliente_nombre: 'Ana',
      cliente_telefono: '300',
      direccion: 'Calle 1',
      items: [{ producto_id: jugo, cantidad: 1, opciones: null }],
    };
    for (let i = 0; i < LIMITES_PEDIDO.esperandoSinMesa; i++) {
      await crearPedidoPublico(publico(), i % 2 ? domicilio : pedidoMesa({ mesaNombre: '5' }));
    }
    await expect(crearPedidoPublico(publico(), domicilio)).rejects.toThrow(PEDIDOS_ESPERANDO);
    await expect(crearPedidoPublico(publico(), pedidoMesa({ mesaNombre: '5' }))).rejects.toThrow(PEDIDOS_ESPERANDO);
  });

  it('refuses missing delivery data, long texts and a missing company', async () => {
    const items = [{ producto_id: jugo, cantidad: 1, opciones: null }];
    await expect(crearPedidoPublico(publico(), { tipo: 'domicilio', cliente_telefono: '300', items })).rejects.toThrow(
      FALTAN_DATOS_DOMICILIO,
    );
    // A name of ideographic spaces is no name, here as on the page and on the shop's server.
    await expect(
      crearPedidoPublico(publico(), { tipo: 'domicilio', cliente_nombre: '\u3000\u3000', cliente_telefono: '300', direccion: 'Calle 1', items }),
    ).rejects.toThrow(FALTAN_DATOS_DOMICILIO);
    await expect(crearPedidoPublico(publico(), pedidoMesa({ mesaNombre: '\u00a0 \u3000' }))).rejects.toThrow('Indicá el número de mesa.');
    await expect(crearPedidoPublico(publico(), pedidoMesa({ nota: 'x'.repeat(501) }))).rejects.toThrow('La nota admite como máximo 500 caracteres.');
    await expect(crearPedidoPublico(e.ctx(null, { empresaId: null }), pedidoMesa())).rejects.toThrow(SIN_EMPRESA_ACTIVA);
    expect(await e.h.select('SELECT COUNT(*) AS n FROM orden')).toEqual([{ n: 0 }]);
  });
});
