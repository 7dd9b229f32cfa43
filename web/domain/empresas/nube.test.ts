// The marker of the rows the cloud copy holds: every edit puts a row back in the queue, a push
// marks only what it really sent, and a pull never writes over a row still waiting to go up.
import { beforeEach, describe, expect, it } from 'vitest';
import { reemplazarTablas } from '../ajustes/reemplazo';
import { registrarMovimientoInventario } from '../catalogo/inventario';
import { actualizarProducto, setProductoActivo } from '../catalogo/menu-admin';
import { edicionProducto } from '../catalogo/testing/semillas';
import { escenario, type Escenario } from '../testing';
import { anularFactura } from '../ventas/facturas';
import { crearResolucion } from '../ventas/resolucion';
import { CLIENTE_POS_DEFECTO, cobrarVenta } from '../ventas/venta';
import {
  actualizarClienteDesdeNube,
  actualizarProductoDesdeNube,
  clientesPendientes,
  apartarFacturas,
  contarPendientesNube,
  facturasPendientes,
  marcarEnviadas,
  productosPendientes,
} from './nube';
import { diaTienda } from '../tiempoDePrueba';

let e: Escenario;

beforeEach(async () => {
  e = await escenario();
});

/** A product of the company that the cloud already holds (marker 1). */
async function productoEnNube(cambios: { codigo?: string | null; stock?: number } = {}): Promise<number> {
  const { lastInsertId } = await e.h.execute(
    `INSERT INTO producto (empresa_id, codigo, nombre, tipo, precio_venta, costo, stock, inventariable, cloud_synced)
     VALUES ($1, $2, 'Café', 'producto', 1000, 400, $3, 1, 1)`,
    [e.empresaId, cambios.codigo === undefined ? 'PE1' : cambios.codigo, cambios.stock ?? 10],
  );
  return Number(lastInsertId);
}

const marcador = async (tabla: string, id: number) =>
  Number((await e.h.select<{ m: number }>(`SELECT cloud_synced AS m FROM ${tabla} WHERE id = $1`, [id]))[0].m);

const cambiosDe = (precio: number, codigo: string | null = 'PE1') => ({
  codigo,
  nombre: 'Café',
  descripcion: null,
  precio_venta: precio,
  costo: 400,
  categoria_menu: null,
  iva_id: null,
  activo: true,
});

async function vender(productoId: number): Promise<number> {
  await crearResolucion(e.ctx(), {
    prefijo: 'SETP',
    numero_resolucion: '18760000001',
    // Within its validity on the day the test runs: an expired range numbers nothing.
    fecha_resolucion: diaTienda(-30),
    desde: 1,
    hasta: 5000,
    vigencia_meses: 24,
    activa: true,
  });
  const r = await cobrarVenta(
    e.ctx(),
    {
      carrito: [
        {
          uid: 'l1',
          producto_id: productoId,
          nombre: 'Café',
          cantidad: 2,
          precio_unitario: 1000,
          iva_tarifa: 0,
          stock: 10,
          inventariable: 1,
          descuento_pct: 0,
          categoria: null,
        },
      ],
      ivaIncluido: true,
      cliente: CLIENTE_POS_DEFECTO,
      medioPago: 'efectivo',
      dividir: false,
      pagos: [],
      diasCredito: 30,
      nota: '',
    },
    { dianEnabled: false, invocar: null },
  );
  if (r.tipo !== 'registrada') throw new Error(`venta no registrada: ${r.tipo}`);
  return r.facturaId;
}

describe('an edit of a row the cloud holds puts it back in the queue, in the same step', () => {
  it.each([
    ['its price on the product screen', async (id: number) => actualizarProducto(e.ctx(), id, await edicionProducto(e.h, id, cambiosDe(2000)))],
    ['switching it off', (id: number) => setProductoActivo(e.ctx(), id, false)],
    ['a stock entry', (id: number) => registrarMovimientoInventario(e.ctx(), { producto_id: id, tipo: 'entrada', cantidad: 5, costo_unit: 500 })],
    ['a sale that takes it from the stock', (id: number) => vender(id)],
  ])('a product: %s', async (_caso, editar) => {
    const id = await productoEnNube();
    await editar(id);
    expect(await marcador('producto', id)).toBe(0);
  });

  it('an invoice annulled after it went up', async () => {
    const producto = await productoEnNube();
    const facturaId = await vender(producto);
    await e.h.execute('UPDATE factura SET cloud_synced = 1 WHERE id = $1', [facturaId]);
    await anularFactura(e.ctx(), facturaId);
    expect(await marcador('factura', facturaId)).toBe(0);
  });

  it('a product without a code goes up once: the cloud could not find it again, so an edit adds no copy', async () => {
    const sinCodigo = await productoEnNube({ codigo: null });
    await registrarMovimientoInventario(e.ctx(), { producto_id: sinCodigo, tipo: 'entrada', cantidad: 5 });
    expect(await marcador('producto', sinCodigo)).toBe(1);
    // Given a code, it can be found: it goes up again with it.
    await actualizarProducto(e.ctx(), sinCodigo, await edicionProducto(e.h, sinCodigo, cambiosDe(1000, 'NUEVO')));
    expect(await marcador('producto', sinCodigo)).toBe(0);
  });

  it('a restore writes every customer, product, invoice and expense as waiting, whatever the file said', async () => {
    const [resultado] = await reemplazarTablas(e.datos, [
      {
        tabla: 'cliente',
        filas: [{ id: 1, empresa_id: e.empresaId, tipo_documento: 'CC', numero_documento: '1', nombre: 'Ana', cloud_synced: 1 }],
      },
    ]);
    expect(resultado.ok).toBe(true);
    expect(await marcador('cliente', 1)).toBe(0);
  });
});

describe('a push marks only what it sent', () => {
  it('a row edited while its copy travels keeps waiting; the others are marked sent', async () => {
    const uno = await productoEnNube({ codigo: 'A' });
    const dos = await productoEnNube({ codigo: 'B' });
    await e.h.execute('UPDATE producto SET cloud_synced = 0');

    const tomadas = await productosPendientes(e.h, e.empresaId, 300);
    expect(tomadas.map((p) => p.id)).toEqual([uno, dos]);
    // Counted as waiting while they travel.
    expect(await contarPendientesNube(e.h, e.empresaId)).toBe(2);
    await actualizarProducto(e.ctx(), dos, await edicionProducto(e.h, dos, cambiosDe(2000, 'B')));
    await marcarEnviadas(e.h, 'producto', [uno, dos]);

    expect(await marcador('producto', uno)).toBe(1);
    expect(await marcador('producto', dos)).toBe(0);
    expect(await contarPendientesNube(e.h, e.empresaId)).toBe(1);
  });

  it('a push that never got its answer leaves its rows waiting, taken again by the next one, oldest first', async () => {
    for (let i = 1; i <= 3; i++) {
      await e.h.execute(
        "INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', $2, 'Cliente')",
        [e.empresaId, String(i)],
      );
    }
    expect((await clientesPendientes(e.h, e.empresaId, 2)).map((c) => c.numero_documento)).toEqual(['1', '2']);
    // No answer: nothing marked. The next push takes the same two first.
    expect((await clientesPendientes(e.h, e.empresaId, 2)).map((c) => c.numero_documento)).toEqual(['1', '2']);
    expect(await contarPendientesNube(e.h, e.empresaId)).toBe(3);
  });
});

describe('invoices set aside', () => {
  it('still wait, behind every other invoice, so they never hold the others back', async () => {
    const factura = async (numero: string) =>
      Number(
        (
          await e.h.execute("INSERT INTO factura (empresa_id, numero, consecutivo, fecha) VALUES ($1, $2, 1, '2026-12-31 10:00:00')", [
            e.empresaId,
            numero,
          ])
        ).lastInsertId,
      );
    const vieja = await factura('SETP1');
    await facturasPendientes(e.h, e.empresaId, 1);
    await apartarFacturas(e.h, [vieja]);
    await factura('SETP2');

    expect((await facturasPendientes(e.h, e.empresaId, 1)).map((f) => f.numero)).toEqual(['SETP2']);
    expect(await contarPendientesNube(e.h, e.empresaId)).toBe(2);
    // With room for both, the set-aside one is tried again too.
    expect((await facturasPendientes(e.h, e.empresaId, 5)).map((f) => f.numero)).toEqual(['SETP1', 'SETP2']);
  });
});

describe('a pull never writes over a row waiting to go up', () => {
  it('products and customers edited here keep their values; the ones the cloud holds take the cloud\'s', async () => {
    const editado = await productoEnNube({ codigo: 'A' });
    const intacto = await productoEnNube({ codigo: 'B' });
    await actualizarProducto(e.ctx(), editado, await edicionProducto(e.h, editado, cambiosDe(2000, 'A')));
    const datos = { nombre: 'Café', precio_venta: 1500, costo: 400, activo: 1 };
    await actualizarProductoDesdeNube(e.h, editado, datos);
    await actualizarProductoDesdeNube(e.h, intacto, datos);
    expect(await e.h.select('SELECT id, precio_venta, cloud_synced FROM producto ORDER BY id')).toEqual([
      { id: editado, precio_venta: 2000, cloud_synced: 0 },
      { id: intacto, precio_venta: 1500, cloud_synced: 1 },
    ]);

    const { lastInsertId } = await e.h.execute(
      "INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '9', 'Nuevo nombre')",
      [e.empresaId],
    );
    await actualizarClienteDesdeNube(e.h, Number(lastInsertId), { nombre: 'Viejo', email: null, telefono: null });
    expect(await e.h.select('SELECT nombre FROM cliente WHERE id = $1', [Number(lastInsertId)])).toEqual([{ nombre: 'Nuevo nombre' }]);
  });
});
