import { describe, expect, it } from 'vitest';
import { SIN_PERMISO } from '../contexto';
import { escenario } from '../testing';
import {
  CODIGO_REPETIDO,
  FALTA_NOMBRE,
  PRODUCTO_NO_ENCONTRADO,
  actualizarProducto,
  categoriasMenu,
  consultarProductosMenu,
  costoReceta,
  crearInsumo,
  crearProducto,
  duplicarProducto,
  eliminarProducto,
  esMasVendido,
  filtrarMenu,
  guardarInsumoReceta,
  inicioVentana30,
  insumosDisponibles,
  listarIvas,
  listarProductosMenu,
  margenSobreCosto,
  quitarInsumoReceta,
  recetaDeProducto,
  setProductoActivo,
  umbralMasVendido,
  FILTRO_MENU_INICIAL,
  type ProductoMenu,
} from './menu-admin';
import { abrirEdicionProducto, edicionProducto, otraEmpresa, sembrarProducto, sembrarVenta } from './testing/semillas';
import { actualizarProductoDesdeNube } from '../empresas/nube';

const producto = (h: Parameters<typeof listarProductosMenu>[0], id: number) =>
  h.select<Record<string, unknown>>('SELECT * FROM producto WHERE id = $1', [id]).then((f) => f[0]);

describe('creating and editing products', () => {
  it('creates a dish with the defaults, then edits the eight columns; a code already taken changes nothing', async () => {
    const e = await escenario();
    const [iva] = await listarIvas(e.h);
    expect(iva).toMatchObject({ nombre: 'IVA 0% (Exento)', tarifa: 0 });
    const id = await crearProducto(e.ctx(), {
      nombre: '  Hamburguesa ',
      precio_venta: 18000,
      iva_id: iva.id,
      inventariable: false,
      categoria_menu: ' Platos fuertes ',
    });
    expect(await producto(e.h, id)).toMatchObject({
      empresa_id: e.empresaId,
      nombre: 'Hamburguesa',
      codigo: null,
      tipo: 'producto',
      unidad_medida: 'UND',
      precio_venta: 18000,
      costo: 0,
      stock: 0,
      inventariable: 0,
      es_plato: 1,
      es_insumo: 0,
      activo: 1,
      categoria_menu: 'Platos fuertes',
      iva_id: iva.id,
    });

    await crearProducto(e.ctx(), {
      nombre: 'Perro',
      precio_venta: 9000,
      iva_id: null,
      inventariable: true,
      categoria_menu: null,
      codigo: 'PER-1',
      costo: 4000,
      descripcion: 'Con todo',
    });
    await expect(
      crearProducto(e.ctx(), { nombre: 'Otro', precio_venta: 1, iva_id: null, inventariable: false, categoria_menu: null, codigo: 'PER-1' }),
    ).rejects.toThrow(CODIGO_REPETIDO);
    expect(await e.h.select("SELECT id FROM producto WHERE nombre = 'Otro'")).toEqual([]);

    await actualizarProducto(
      e.ctx(),
      id,
      await edicionProducto(e.h, id, {
        codigo: ' HAM-001 ',
        nombre: 'Hamburguesa doble',
        descripcion: '   ',
        precio_venta: 22000,
        costo: 9000,
        categoria_menu: '',
        iva_id: null,
        activo: false,
      }),
    );
    expect(await producto(e.h, id)).toMatchObject({
      codigo: 'HAM-001',
      nombre: 'Hamburguesa doble',
      descripcion: null,
      precio_venta: 22000,
      costo: 9000,
      categoria_menu: null,
      iva_id: null,
      activo: 0,
    });
    const cambios = { codigo: 'PER-1', nombre: 'X', descripcion: null, precio_venta: 1, costo: 1, categoria_menu: null, iva_id: null, activo: true };
    await expect(actualizarProducto(e.ctx(), id, await edicionProducto(e.h, id, cambios))).rejects.toThrow(CODIGO_REPETIDO);
    await expect(actualizarProducto(e.ctx(), id, await edicionProducto(e.h, id, { ...cambios, codigo: null, nombre: '  ' }))).rejects.toThrow(
      FALTA_NOMBRE,
    );
    await setProductoActivo(e.ctx(), id, true);
    expect(await producto(e.h, id)).toMatchObject({ activo: 1, codigo: 'HAM-001' });
  });

  it('needs the catalogue permission and refuses products of another company', async () => {
    const e = await escenario();
    const ajeno = await sembrarProducto(e.h, { nombre: 'Ajeno', empresaId: await otraEmpresa(e.h) });
    const nuevo = { nombre: 'Pan', precio_venta: 1, iva_id: null, inventariable: false, categoria_menu: null };
    await expect(crearProducto(e.ctx('solo_lectura'), nuevo)).rejects.toThrow(SIN_PERMISO);
    await expect(setProductoActivo(e.ctx(), ajeno, false)).rejects.toThrow(PRODUCTO_NO_ENCONTRADO);
    await expect(eliminarProducto(e.ctx(), ajeno)).rejects.toThrow(PRODUCTO_NO_ENCONTRADO);
    await expect(duplicarProducto(e.ctx(), ajeno)).rejects.toThrow(PRODUCTO_NO_ENCONTRADO);
    expect(await producto(e.h, ajeno)).toMatchObject({ activo: 1 });
  });

  it('duplicates a product without its code, stock, minimum, mark, recipe or option links', async () => {
    const e = await escenario();
    const plato = await sembrarProducto(e.h, {
      nombre: 'Bandeja',
      empresaId: e.empresaId,
      precio: 25000,
      costo: 12000,
      stock: 7,
      stockMinimo: 2,
      codigo: 'BAN-1',
      esInsumo: 1,
      categoria: 'Típicos',
      unidad: 'PLATO',
    });
    const arroz = await sembrarProducto(e.h, { nombre: 'Arroz', empresaId: e.empresaId });
    await guardarInsumoReceta(e.ctx(), plato, arroz, 0.2);
    const copia = await duplicarProducto(e.ctx(), plato);
    expect(await producto(e.h, copia)).toMatchObject({
      nombre: 'Bandeja (copia)',
      codigo: null,
      precio_venta: 25000,
      costo: 12000,
      stock: 0,
      stock_minimo: 0,
      es_insumo: 0,
      es_plato: 1,
      activo: 1,
      categoria_menu: 'Típicos',
      unidad_medida: 'PLATO',
    });
    expect(await recetaDeProducto(e.h, copia)).toEqual([]);
    await expect(duplicarProducto(e.ctx(), 9999)).rejects.toThrow(PRODUCTO_NO_ENCONTRADO);
  });
});

describe('an edit writes only what the person changed in it', () => {
  /** A product the cloud holds (marker 1), as its edit screen is about to open on it. */
  async function enNube(e: Awaited<ReturnType<typeof escenario>>) {
    const id = await sembrarProducto(e.h, { nombre: 'Café', empresaId: e.empresaId, precio: 1000, costo: 400, codigo: 'PE1' });
    await e.h.execute("UPDATE producto SET cloud_synced = 1, updated_at = '2026-01-01 08:00:00' WHERE id = $1", [id]);
    return id;
  }
  /** What a pull writes when another device changed the price. */
  const precioDesdeNube = (e: Awaited<ReturnType<typeof escenario>>, id: number, precio: number) =>
    actualizarProductoDesdeNube(e.h, id, { nombre: 'Café', precio_venta: precio, costo: 400, activo: 1 });
  const fila = (e: Awaited<ReturnType<typeof escenario>>, id: number) =>
    e.h.select('SELECT nombre, precio_venta, costo, cloud_synced FROM producto WHERE id = $1', [id]).then((f) => f[0]);

  it('keeps a price that changed underneath while the screen was open, when only the name was changed', async () => {
    const e = await escenario();
    const id = await enNube(e);
    const abierta = await abrirEdicionProducto(e.h, id);
    await precioDesdeNube(e, id, 3000);

    await actualizarProducto(e.ctx(), id, { antes: abierta, ahora: { ...abierta, nombre: 'Café B ' } });
    expect(await fila(e, id)).toEqual({ nombre: 'Café B', precio_venta: 3000, costo: 400, cloud_synced: 0 });
  });

  it('writes a column changed on the screen and underneath alike with the value typed', async () => {
    const e = await escenario();
    const id = await enNube(e);
    const abierta = await abrirEdicionProducto(e.h, id);
    await precioDesdeNube(e, id, 3000);

    await actualizarProducto(e.ctx(), id, { antes: abierta, ahora: { ...abierta, precio_venta: 2000 } });
    expect(await fila(e, id)).toEqual({ nombre: 'Café', precio_venta: 2000, costo: 400, cloud_synced: 0 });
  });

  it('writes nothing when nothing changed: the row keeps its time and stays as the cloud has it', async () => {
    const e = await escenario();
    const id = await enNube(e);
    const abierta = await abrirEdicionProducto(e.h, id);
    await precioDesdeNube(e, id, 3000);

    // A blank typed after the name and a code left empty are no change.
    await actualizarProducto(e.ctx(), id, { antes: abierta, ahora: { ...abierta, nombre: 'Café  ', descripcion: ' ' } });
    expect(await e.h.select('SELECT precio_venta, cloud_synced, updated_at FROM producto WHERE id = $1', [id])).toEqual([
      { precio_venta: 3000, cloud_synced: 1, updated_at: '2026-01-01 08:00:00' },
    ]);
    // The company's product and the permission are still required.
    await expect(actualizarProducto(e.ctx('solo_lectura'), id, { antes: abierta, ahora: abierta })).rejects.toThrow(SIN_PERMISO);
    const ajeno = await sembrarProducto(e.h, { nombre: 'Ajeno', empresaId: await otraEmpresa(e.h) });
    const suya = await abrirEdicionProducto(e.h, ajeno);
    await expect(actualizarProducto(e.ctx(), ajeno, { antes: suya, ahora: suya })).rejects.toThrow(PRODUCTO_NO_ENCONTRADO);
  });
});

describe('deleting products', () => {
  it('unlinks invoice and order lines and takes recipes and option links with it, in one step', async () => {
    const e = await escenario();
    const plato = await sembrarProducto(e.h, { nombre: 'Plato', empresaId: e.empresaId, inventariable: 0 });
    const otro = await sembrarProducto(e.h, { nombre: 'Otro plato', empresaId: e.empresaId, inventariable: 0 });
    const sal = await sembrarProducto(e.h, { nombre: 'Sal', empresaId: e.empresaId });
    await guardarInsumoReceta(e.ctx(), plato, sal, 1);
    await guardarInsumoReceta(e.ctx(), otro, plato, 1);
    await sembrarVenta(e.h, { empresaId: e.empresaId, fecha: '2024-01-01 12:00:00', lineas: [{ productoId: plato, cantidad: 1, subtotal: 10, total: 10 }] });
    const { lastInsertId: grupo } = await e.h.execute("INSERT INTO modificador_grupo (empresa_id, nombre) VALUES ($1, 'Término')", [e.empresaId]);
    await e.h.execute('INSERT INTO producto_modificador_grupo (producto_id, grupo_id) VALUES ($1, $2)', [plato, grupo]);
    const { lastInsertId: orden } = await e.h.execute('INSERT INTO orden (empresa_id) VALUES ($1)', [e.empresaId]);
    await e.h.execute("INSERT INTO orden_item (orden_id, producto_id, descripcion) VALUES ($1, $2, 'Plato')", [orden, plato]);

    await eliminarProducto(e.ctx(), plato);
    expect(await e.h.select('SELECT id FROM producto WHERE id = $1', [plato])).toEqual([]);
    expect(await e.h.select('SELECT producto_id, descripcion FROM factura_item')).toEqual([{ producto_id: null, descripcion: 'Línea' }]);
    expect(await e.h.select('SELECT producto_id FROM orden_item')).toEqual([{ producto_id: null }]);
    expect(await e.h.select('SELECT * FROM receta_item')).toEqual([]);
    expect(await e.h.select('SELECT * FROM producto_modificador_grupo')).toEqual([]);
  });

  it('refuses while stock movements or quotes need it, keeping its invoice links and recipe', async () => {
    const e = await escenario();
    const plato = await sembrarProducto(e.h, { nombre: 'Plato', empresaId: e.empresaId });
    const sal = await sembrarProducto(e.h, { nombre: 'Sal', empresaId: e.empresaId });
    await guardarInsumoReceta(e.ctx(), plato, sal, 1);
    await sembrarVenta(e.h, { empresaId: e.empresaId, fecha: '2024-01-01 12:00:00', lineas: [{ productoId: plato, cantidad: 1, subtotal: 10, total: 10 }] });
    await e.h.execute("INSERT INTO movimiento_inventario (producto_id, tipo, cantidad) VALUES ($1, 'salida', 1)", [plato]);
    const { lastInsertId: cot } = await e.h.execute(
      "INSERT INTO cotizacion (empresa_id, numero, fecha) VALUES ($1, 'COT-0001', '2024-01-01')",
      [e.empresaId],
    );
    await e.h.execute(
      "INSERT INTO cotizacion_item (cotizacion_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, $2, 'P', 1, 1, 1, 1)",
      [cot, plato],
    );

    await expect(eliminarProducto(e.ctx(), plato)).rejects.toThrow(
      'No se puede eliminar: el producto tiene movimientos de inventario y cotizaciones. Desactivalo para que no aparezca en la venta.',
    );
    expect(await e.h.select('SELECT producto_id FROM factura_item')).toEqual([{ producto_id: plato }]);
    expect(await recetaDeProducto(e.h, plato)).toHaveLength(1);
    expect(await e.h.select('SELECT id FROM producto WHERE id = $1', [plato])).toHaveLength(1);
  });
});

describe('recipes', () => {
  it('saving an ingredient twice leaves one line with the last quantity and marks it; it then lists first', async () => {
    const e = await escenario();
    const plato = await sembrarProducto(e.h, { nombre: 'Hamburguesa', empresaId: e.empresaId });
    const carne = await sembrarProducto(e.h, { nombre: 'Carne', empresaId: e.empresaId, costo: 4000, unidad: 'Kg' });
    const aceite = await sembrarProducto(e.h, { nombre: 'Aceite', empresaId: e.empresaId, costo: 100 });
    await sembrarProducto(e.h, { nombre: 'Apagado', empresaId: e.empresaId, activo: 0 });
    await sembrarProducto(e.h, { nombre: 'Ajeno', empresaId: await otraEmpresa(e.h) });

    expect((await insumosDisponibles(e.h, e.empresaId, plato)).map((i) => i.nombre)).toEqual(['Aceite', 'Carne']);
    await guardarInsumoReceta(e.ctx(), plato, carne, 0.25);
    await guardarInsumoReceta(e.ctx(), plato, carne, 0.5);
    expect((await insumosDisponibles(e.h, e.empresaId, plato)).map((i) => i.nombre)).toEqual(['Carne', 'Aceite']);
    await guardarInsumoReceta(e.ctx(), plato, aceite, 2);
    const receta = await recetaDeProducto(e.h, plato);
    expect(receta).toEqual([
      { insumo_id: aceite, nombre: 'Aceite', unidad_medida: 'UND', cantidad: 2, costo: 100 },
      { insumo_id: carne, nombre: 'Carne', unidad_medida: 'Kg', cantidad: 0.5, costo: 4000 },
    ]);
    expect(costoReceta(receta)).toBe(2200);
    expect(await e.h.select('SELECT COUNT(*) AS n FROM receta_item')).toEqual([{ n: 2 }]);
    expect((await producto(e.h, carne)).es_insumo).toBe(1);

    await quitarInsumoReceta(e.ctx(), plato, aceite);
    expect((await recetaDeProducto(e.h, plato)).map((l) => l.nombre)).toEqual(['Carne']);
    expect((await producto(e.h, aceite)).es_insumo).toBe(1);
  });

  it.each([
    ['zero', 0],
    ['negative', -1],
    ['not a number', Number.NaN],
  ])('refuses a %s quantity', async (_, cantidad) => {
    const e = await escenario();
    const plato = await sembrarProducto(e.h, { nombre: 'Plato', empresaId: e.empresaId });
    const sal = await sembrarProducto(e.h, { nombre: 'Sal', empresaId: e.empresaId });
    await expect(guardarInsumoReceta(e.ctx(), plato, sal, cantidad)).rejects.toThrow('La cantidad del insumo debe ser mayor que cero');
    await expect(guardarInsumoReceta(e.ctx(), plato, plato, 1)).rejects.toThrow('Un plato no puede ser insumo de sí mismo');
    expect(await e.h.select('SELECT * FROM receta_item')).toEqual([]);
  });

  it.each([
    [20000, 24000, { monto: 0, pct: -20 }],
    [10000, 6500, { monto: 3500, pct: 35 }],
    [0, 500, { monto: 0, pct: 0 }],
  ])('price %i over recipe cost %i gives %j', (precio, costo, margen) => {
    expect(margenSobreCosto(precio, costo)).toEqual(margen);
  });
});

describe('the product list', () => {
  it('counts the last 30 local days, leaving out annulled invoices and other companies', async () => {
    const e = await escenario();
    // Noon in Bogotá: the window opens on 31 May at local midnight, 05:00 UTC.
    const ahora = new Date('2024-06-30T17:00:00Z');
    expect(inicioVentana30(ahora)).toBe('2024-05-31 05:00:00');
    const p = await sembrarProducto(e.h, { nombre: 'Jugo', empresaId: e.empresaId, categoria: 'Bebidas' });
    const linea = (cantidad: number) => [{ productoId: p, cantidad, subtotal: 1000 * cantidad, total: 1190 * cantidad }];
    const venta = (fecha: string, cantidad: number, estado: 'aceptada' | 'anulada' = 'aceptada', empresaId = e.empresaId) =>
      sembrarVenta(e.h, { empresaId, fecha, estado, lineas: linea(cantidad) });
    await venta('2024-05-31 04:59:59', 100); // 30 May, 23:59 in Bogotá
    await venta('2024-05-31 05:00:00', 1);
    await venta('2024-06-15T12:00:00.000Z', 2);
    await venta('2024-06-20 12:00:00', 50, 'anulada');
    await venta('2024-06-20 12:00:00', 50, 'aceptada', await otraEmpresa(e.h));

    const [fila] = await listarProductosMenu(e.h, e.empresaId, ahora);
    expect(fila).toMatchObject({ nombre: 'Jugo', vendidos30: 3, ingresos30: 3570, iva_tarifa: 0, iva_nombre: null, es_insumo: 0 });
    expect(await consultarProductosMenu(e.ctx('cajero'), 'productos', ahora)).toHaveLength(1);
    await expect(consultarProductosMenu(e.ctx('cajero'), 'inventario', ahora)).rejects.toThrow(SIN_PERMISO);
  });

  it('filters, sorts and marks the best sellers as the menu shows them', () => {
    const base = { codigo: null, descripcion: null, costo: 0, iva_id: null, iva_tarifa: 0, iva_nombre: null, inventariable: 0, stock: 0, stock_minimo: 0, tipo: 'producto', es_insumo: 0, unidad_medida: 'UND', ingresos30: 0 } as const;
    const filas: ProductoMenu[] = [
      { ...base, id: 1, nombre: 'Jugo', categoria_menu: 'Bebidas', precio_venta: 5000, activo: 1, vendidos30: 6, codigo: 'JUG-1' },
      { ...base, id: 2, nombre: 'Agua', categoria_menu: 'Bebidas', precio_venta: 3000, activo: 0, vendidos30: 10 },
      { ...base, id: 3, nombre: 'Bandeja', categoria_menu: null, precio_venta: 25000, activo: 1, vendidos30: 5 },
      { ...base, id: 4, nombre: 'Ñame', categoria_menu: '', precio_venta: 1000, activo: 1, vendidos30: 0 },
    ];
    expect(categoriasMenu(filas)).toEqual([
      { categoria: 'Bebidas', cantidad: 2 },
      { categoria: 'Sin categoría', cantidad: 2 },
    ]);
    const ids = (f: Partial<typeof FILTRO_MENU_INICIAL>) => filtrarMenu(filas, { ...FILTRO_MENU_INICIAL, ...f }).map((p) => p.id);
    expect(ids({})).toEqual([2, 1, 3, 4]);
    expect(ids({ orden: 'nombre' })).toEqual([2, 3, 1, 4]);
    expect(ids({ orden: 'precio' })).toEqual([3, 1, 2, 4]);
    expect(ids({ busqueda: ' jug-' })).toEqual([1]);
    expect(ids({ categoria: 'Sin categoría', estado: 'activos' })).toEqual([3, 4]);
    expect(ids({ estado: 'inactivos' })).toEqual([2]);
    const umbral = umbralMasVendido(filas);
    expect(filas.filter((p) => esMasVendido(p, umbral)).map((p) => p.id)).toEqual([1, 2]);
    expect(esMasVendido({ vendidos30: 0.5 }, umbralMasVendido([{ vendidos30: 0.5 }]))).toBe(false);
  });
});

describe('inventory items', () => {
  it('creates an item with its unit, code, cost and an opening entry, needing the inventory permission', async () => {
    const e = await escenario();
    const id = await crearInsumo(e.ctx('contador'), {
      nombre: ' Carne de res ',
      codigo: 'INS-0001',
      categoria_menu: 'Carnes',
      unidad_medida: 'Kg',
      costo: 32000,
      stock_inicial: 2.5,
    });
    expect(await producto(e.h, id)).toMatchObject({
      nombre: 'Carne de res',
      codigo: 'INS-0001',
      unidad_medida: 'Kg',
      precio_venta: 0,
      costo: 32000,
      stock: 2.5,
      inventariable: 1,
      es_plato: 1,
      iva_id: (await listarIvas(e.h))[0].id,
    });
    expect(await e.h.select('SELECT tipo, cantidad, costo_unit, motivo FROM movimiento_inventario')).toEqual([
      { tipo: 'entrada', cantidad: 2.5, costo_unit: 32000, motivo: 'Stock inicial' },
    ]);
    const otro = { nombre: 'Otro', codigo: 'INS-0001', categoria_menu: null, unidad_medida: 'UND', costo: 0, stock_inicial: 0 };
    await expect(crearInsumo(e.ctx(), otro)).rejects.toThrow(CODIGO_REPETIDO);
    await expect(crearInsumo(e.ctx('cajero'), { ...otro, codigo: null })).rejects.toThrow(SIN_PERMISO);
    expect(await e.h.select("SELECT id FROM producto WHERE nombre = 'Otro'")).toEqual([]);
  });
});
