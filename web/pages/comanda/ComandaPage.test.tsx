// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { Link, Route, Routes } from 'react-router-dom';
import { sembrarGrupo, sembrarPlato, sembrarResolucion } from '../../domain/restaurante/testing/semillas';
import { retenerLecturas } from '../../state/test-support/base-prueba';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import type { Invocar } from '../../domain/ventas/factus';
import ComandaPage from './ComandaPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
const nativo = vi.hoisted(() => ({ invocar: null as Invocar | null }));
vi.mock('../../state/nativo', () => ({ invocarNativo: () => nativo.invocar }));

let p: Preparado;
let cuenta: number;

beforeEach(async () => {
  p = await prepararPagina();
  await sembrarResolucion(p.h, p.empresaId);
  cuenta = Number((await p.h.execute("INSERT INTO orden (empresa_id, tipo) VALUES ($1, 'llevar')", [p.empresaId])).lastInsertId);
});

afterEach(() => {
  cleanup();
  nativo.invocar = null;
});

function pintar(id: number | string = cuenta) {
  return renderPagina(
    <>
      <Link to="/cocina">Ir a Cocina</Link>
      <Routes>
        <Route path="/comanda/:id" element={<ComandaPage />} />
        <Route path="/mesas" element={<p>Plano de mesas</p>} />
        <Route path="/cocina" element={<p>Pantalla de cocina</p>} />
      </Routes>
    </>,
    { ruta: `/comanda/${id}` },
  );
}

const espacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');
const cuentaCard = () => within(screen.getByRole('region', { name: 'Cuenta' }));
const totalDe = (label: string) => espacios(within(screen.getByRole('group', { name: 'Totales' })).getByText(label).nextElementSibling?.textContent);

describe('ComandaPage', () => {
  it('adds a dish twice as two lines, applies the tip and sends to the kitchen', async () => {
    await sembrarPlato(p.h, p.empresaId, 'Bandeja', 10000, { categoria: 'Platos' });
    await sembrarPlato(p.h, p.empresaId, 'Limonada', 4000, { categoria: 'Bebidas', inventariable: 1, stock: 0 });
    pintar();
    expect(await screen.findByText('Para llevar #1')).toBeTruthy();
    expect((await screen.findByRole('button', { name: 'Limonada' })).hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Bandeja' }));
    await cuentaCard().findByText('Bandeja');
    fireEvent.click(screen.getByRole('button', { name: 'Bandeja' }));
    await waitFor(() => expect(cuentaCard().getAllByText('Bandeja')).toHaveLength(2));
    expect(screen.getByText(/2 sin enviar/)).toBeTruthy();

    fireEvent.click(within(screen.getByRole('group', { name: 'Propina' })).getByRole('button', { name: '10%' }));
    await waitFor(() => expect(totalDe('Propina')).toBe('$ 2.380'));
    expect(totalDe('Subtotal')).toBe('$ 20.000');
    expect(totalDe('Impuestos')).toBe('$ 3.800');
    expect(totalDe('Total')).toBe('$ 26.180');

    fireEvent.click(screen.getByRole('button', { name: 'Enviar a cocina (2)' }));
    expect(await screen.findByText('Enviado a cocina')).toBeTruthy();
    expect(await screen.findByText('2 ítem(s)')).toBeTruthy();
    expect((await screen.findByRole('button', { name: 'Todo en cocina ✓' })).hasAttribute('disabled')).toBe(true);
    expect(cuentaCard().getAllByText('preparando')).toHaveLength(2);

    // Minus on a line of one deletes it, whatever its kitchen state.
    fireEvent.click(cuentaCard().getAllByRole('button', { name: 'Menos Bandeja' })[0]);
    await waitFor(() => expect(cuentaCard().getAllByText('Bandeja')).toHaveLength(1));
    expect(await p.h.select('SELECT total, propina FROM orden')).toEqual([{ total: 11900, propina: 1190 }]);
  });

  it.each([
    ['two «Más» make 3', ['Más', 'Más'], 3],
    ['«Más» then «Menos» end at 1, the line kept', ['Más', 'Menos'], 1],
    ['«Menos» then «Más» from 2 end at 2', ['Menos', 'Más'], 2],
  ])('steps a line from what is stored while the account is read again late: %s', async (_caso, toques, cantidad) => {
    const inicial = cantidad === 2 ? 2 : 1;
    await p.h.execute(
      "INSERT INTO orden_item (orden_id, descripcion, cantidad, precio_unitario, iva_tarifa) VALUES ($1, 'Sopa', $2, 10000, 19)",
      [cuenta, inicial],
    );
    pintar();
    await waitFor(() => expect(cuentaCard().getByLabelText('Cantidad de Sopa').textContent).toBe(String(inicial)));
    // Every tap is made on the quantity first shown: the account read after each change answers late.
    const soltar = retenerLecturas({ respuestasTarde: true });
    for (const toque of toques) fireEvent.click(cuentaCard().getByRole('button', { name: `${toque} Sopa` }));
    soltar();
    await vi.waitFor(async () =>
      expect(await p.h.select('SELECT i.cantidad, o.total FROM orden o JOIN orden_item i ON i.orden_id = o.id')).toEqual([
        { cantidad, total: 11900 * cantidad },
      ]),
    );
    await waitFor(() => expect(cuentaCard().getByLabelText('Cantidad de Sopa').textContent).toBe(String(cantidad)));
  });

  it.each([
    ['a quantity step', () => fireEvent.click(cuentaCard().getByRole('button', { name: 'Más Sopa' })), '$ 23.800'],
    ['a dish added', () => fireEvent.click(screen.getByRole('button', { name: 'Bandeja' })), '$ 23.800'],
    ['the tip', () => fireEvent.click(within(screen.getByRole('group', { name: 'Propina' })).getByRole('button', { name: '10%' })), '$ 13.090'],
  ])('keeps «Cobrar» off while %s is on its way, and charges the total read after it', async (_caso, cambiar, total) => {
    await sembrarPlato(p.h, p.empresaId, 'Bandeja', 10000);
    await p.h.execute(
      "INSERT INTO orden_item (orden_id, descripcion, cantidad, precio_unitario, iva_tarifa) VALUES ($1, 'Sopa', 1, 10000, 19)",
      [cuenta],
    );
    pintar();
    await screen.findByRole('button', { name: 'Bandeja' });
    const cobrar = await screen.findByRole('button', { name: 'Cobrar' });
    expect(totalDe('Total')).toBe('$ 11.900');
    const soltar = retenerLecturas({ respuestasTarde: true });
    cambiar();
    expect(cobrar.hasAttribute('disabled')).toBe(true);
    soltar();
    await waitFor(() => expect(cobrar.hasAttribute('disabled')).toBe(false));
    expect(totalDe('Total')).toBe(total);
    fireEvent.click(cobrar);
    const hoja = within(await screen.findByRole('dialog', { name: 'Cobrar' }));
    expect(espacios(hoja.getByTestId('total-cobro').textContent)).toBe(total);
  });

  it('orders every dish of a menu larger than it reads at once: every category has its chip, and the menu says it shows part', async () => {
    const categorias = ['Bebidas', 'Entradas', 'Platos', 'Postres', 'Sopas'];
    await p.h.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
       INSERT INTO producto (empresa_id, nombre, tipo, precio_venta, iva_id, inventariable, categoria_menu, es_plato)
       SELECT $1, json_extract($2, '$[' || ((i - 1) % 5) || ']') || ' ' || printf('%04d', i), 'producto', 9000, 1, 0,
              json_extract($2, '$[' || ((i - 1) % 5) || ']'), 1
         FROM n`,
      [p.empresaId, JSON.stringify(categorias)],
    );
    pintar();
    await screen.findByRole('button', { name: 'Bebidas 0001' });
    expect(await screen.findByText('Mostrando 200 de 500: buscá o elegí una categoría')).toBeTruthy();
    const chips = within(screen.getByRole('group', { name: 'Categorías' }));
    await waitFor(() => expect(chips.getAllByRole('button').map((b) => b.textContent)).toEqual(['Todas', ...categorias]));

    fireEvent.click(chips.getByRole('button', { name: 'Sopas' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Sopas 0500' }));
    await cuentaCard().findByText('Sopas 0500');
    expect(screen.queryByText(/^Mostrando/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Bebidas 0001' })).toBeNull();

    fireEvent.click(chips.getByRole('button', { name: 'Todas' }));
    fireEvent.change(screen.getByLabelText('Buscar plato'), { target: { value: 'Postres 049' } });
    fireEvent.click(await screen.findByRole('button', { name: 'Postres 0494' }));
    await cuentaCard().findByText('Postres 0494');
  });

  it('over a menu larger than it reads at once, asks the database once the typing rests, not at every letter', async () => {
    const categorias = ['Bebidas', 'Entradas', 'Platos', 'Postres', 'Sopas'];
    await p.h.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
       INSERT INTO producto (empresa_id, nombre, tipo, precio_venta, iva_id, inventariable, categoria_menu, es_plato)
       SELECT $1, json_extract($2, '$[' || ((i - 1) % 5) || ']') || ' ' || printf('%04d', i), 'producto', 9000, 1, 0,
              json_extract($2, '$[' || ((i - 1) % 5) || ']'), 1
         FROM n`,
      [p.empresaId, JSON.stringify(categorias)],
    );
    pintar();
    expect(await screen.findByText('Mostrando 200 de 500: buscá o elegí una categoría')).toBeTruthy();
    const lecturas = vi.spyOn(p.h, 'select');
    const buscar = screen.getByLabelText('Buscar plato');
    for (const escrito of ['S', 'So', 'Sop', 'Sopa', 'Sopas']) fireEvent.change(buscar, { target: { value: escrito } });
    await screen.findByRole('button', { name: 'Sopas 0500' });
    const busquedas = lecturas.mock.calls.filter(
      ([sql, valores]) =>
        sql.includes('ORDER BY p.categoria_menu, p.nombre') &&
        (valores ?? []).some((v) => typeof v === 'string' && ['s', 'so', 'sop', 'sopa', 'sopas'].includes(v)),
    );
    expect(busquedas.length).toBe(1);

    // A cleared search gives back the whole menu.
    fireEvent.change(buscar, { target: { value: '' } });
    expect(await screen.findByRole('button', { name: 'Bebidas 0001' })).toBeTruthy();
    expect(await screen.findByText('Mostrando 200 de 500: buscá o elegí una categoría')).toBeTruthy();
  });

  it('adds a dish with its options at the surcharged price', async () => {
    const plato = await sembrarPlato(p.h, p.empresaId, 'Hamburguesa', 18000);
    await sembrarGrupo(p.h, p.empresaId, plato, 'Extras', [['Queso', 2000], ['Tocineta', 1500]], { max: 2 });
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Hamburguesa' }));
    const hoja = within(await screen.findByRole('dialog', { name: 'Hamburguesa' }));
    fireEvent.click(await hoja.findByRole('button', { name: /Queso/ }));
    fireEvent.click(hoja.getByRole('button', { name: /Tocineta/ }));
    fireEvent.click(hoja.getByRole('button', { name: /Agregar/ }));
    expect(await cuentaCard().findByText('Queso, Tocineta')).toBeTruthy();
    expect(await p.h.select('SELECT descripcion, precio_unitario FROM orden_item')).toEqual([
      { descripcion: 'Hamburguesa', precio_unitario: 21500 },
    ]);
  });

  it('charges on credit: a customer is needed, a quick one is created and the account closes', async () => {
    await p.h.execute(
      "INSERT INTO orden_item (orden_id, descripcion, cantidad, precio_unitario, iva_tarifa, estado_cocina) VALUES ($1, 'Sopa', 2, 10000, 19, 'preparando')",
      [cuenta],
    );
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Cobrar' }));
    const hoja = within(await screen.findByRole('dialog', { name: 'Cobrar' }));
    expect(espacios(hoja.getByTestId('total-cobro').textContent)).toBe('$ 23.800');
    fireEvent.click(hoja.getByRole('button', { name: 'Fiado' }));
    fireEvent.click(hoja.getByRole('button', { name: 'Registrar fiado' }));
    expect(await screen.findByText('El fiado necesita un cliente')).toBeTruthy();
    const picker = within(await screen.findByRole('dialog', { name: 'Elegir cliente' }));
    fireEvent.change(picker.getByPlaceholderText('Buscar por nombre o documento…'), { target: { value: 'Marta Gómez' } });
    fireEvent.click(picker.getByRole('button', { name: 'Crear y usar' }));
    expect(await screen.findByText('Cliente creado')).toBeTruthy();
    expect(await hoja.findByRole('button', { name: 'Cliente: Marta Gómez' })).toBeTruthy();
    fireEvent.click(hoja.getByRole('button', { name: 'Registrar fiado' }));
    expect(await screen.findByText('Fiado registrado')).toBeTruthy();
    expect(await screen.findByText('Plano de mesas')).toBeTruthy();
    const [factura] = await p.h.select<{ forma_pago: string; documento: string }>(
      'SELECT f.forma_pago, c.numero_documento AS documento FROM factura f JOIN cliente c ON c.id = f.cliente_id',
    );
    expect(factura.forma_pago).toBe('credito');
    expect(factura.documento).toMatch(/^CF[0-9a-z]{6}$/i);
    expect(await p.h.select('SELECT estado FROM orden')).toEqual([{ estado: 'cerrada' }]);
  });

  it('charges at once while the provider holds its answer, and tells the outcome when it arrives', async () => {
    await p.h.execute("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('factus_enabled', '1')");
    await p.h.execute(
      "INSERT INTO orden_item (orden_id, descripcion, cantidad, precio_unitario, iva_tarifa) VALUES ($1, 'Sopa', 1, 10000, 19)",
      [cuenta],
    );
    let llegada = (_responder: () => void) => {};
    const enviada = new Promise<() => void>((resolve) => (llegada = resolve));
    nativo.invocar = vi.fn<Invocar>(
      () => new Promise((resolve) => llegada(() => resolve({ status: 'OK', message: '', data: { bill: { cufe: 'CUFE-M1' } } }))),
    );
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Cobrar' }));
    fireEvent.click(within(await screen.findByRole('dialog', { name: 'Cobrar' })).getByRole('button', { name: 'Cobrar y facturar' }));
    expect(await screen.findByText('Mesa cobrada')).toBeTruthy();
    expect(screen.getByText('Factura SETP1 registrada · enviando a la DIAN…')).toBeTruthy();
    expect(await screen.findByText('Plano de mesas')).toBeTruthy();
    expect(await p.h.select('SELECT estado FROM orden')).toEqual([{ estado: 'cerrada' }]);
    expect(await p.h.select('SELECT estado_dian FROM factura')).toEqual([{ estado_dian: 'pendiente' }]);

    (await enviada)();
    expect(await screen.findByText('Factura SETP1 emitida')).toBeTruthy();
    expect(screen.getByText('CUFE: CUFE-M1')).toBeTruthy();
    expect(await p.h.select('SELECT estado_dian, cufe FROM factura')).toEqual([{ estado_dian: 'aceptada', cufe: 'CUFE-M1' }]);
  });

  it('a charge recorded after the waiter left the account does not take them to the floor plan', async () => {
    await p.h.execute(
      "INSERT INTO orden_item (orden_id, descripcion, cantidad, precio_unitario, iva_tarifa) VALUES ($1, 'Sopa', 1, 10000, 19)",
      [cuenta],
    );
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Cobrar' }));
    const hoja = within(await screen.findByRole('dialog', { name: 'Cobrar' }));
    const soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.click(hoja.getByRole('button', { name: 'Cobrar y facturar' }));
    fireEvent.click(screen.getByRole('link', { name: 'Ir a Cocina' }));
    soltar();
    expect(await screen.findByText('Mesa cobrada')).toBeTruthy();
    expect(screen.getByText('Pantalla de cocina')).toBeTruthy();
    expect(screen.queryByText('Plano de mesas')).toBeNull();
    expect(await p.h.select('SELECT estado FROM orden')).toEqual([{ estado: 'cerrada' }]);
  });

  it('shows the account note, refuses to charge with the cash register closed, and asks before leaving with lines unsent', async () => {
    await p.h.execute("INSERT INTO configuracion (clave, valor) VALUES ('restricciones_caja', '1')");
    await p.h.execute("UPDATE orden SET nota = 'Cliente: Ana · Dir: Calle 1' WHERE id = $1", [cuenta]);
    await p.h.execute(
      "INSERT INTO orden_item (orden_id, descripcion, cantidad, precio_unitario, iva_tarifa) VALUES ($1, 'Sopa', 1, 10000, 0)",
      [cuenta],
    );
    pintar();
    expect((await screen.findByText('Cliente: Ana · Dir: Calle 1')).parentElement?.textContent).toBe('Nota: Cliente: Ana · Dir: Calle 1');
    fireEvent.click(await screen.findByRole('button', { name: 'Cobrar' }));
    const hoja = within(await screen.findByRole('dialog', { name: 'Cobrar' }));
    fireEvent.click(hoja.getByRole('button', { name: 'Cobrar y facturar' }));
    expect(await screen.findByText('Caja cerrada')).toBeTruthy();
    expect(await p.h.select('SELECT COUNT(*) AS n FROM factura')).toEqual([{ n: 0 }]);
    fireEvent.click(hoja.getByRole('button', { name: 'Cerrar' }));

    fireEvent.click(screen.getByRole('button', { name: 'Mesas' }));
    expect(await screen.findByText('Productos sin enviar a cocina')).toBeTruthy();
    expect(screen.getByText('Tenés 1 producto(s) que no enviaste a la cocina. ¿Salís sin enviarlos?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Salir sin enviar' }));
    expect(await screen.findByText('Plano de mesas')).toBeTruthy();
  });

  it('stays on "Cargando comanda…" for an id that matches no account', async () => {
    pintar(999);
    expect(await screen.findByText('Cargando comanda…')).toBeTruthy();
  });
});
