// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { crearCotizacion } from '../../domain/ventas/cotizaciones';
import { contextoDePrueba } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import type { DbHandle } from '../../lib/db/types';
import { empresaDePrueba } from '../test-support/empresaDePrueba';
import { renderPagina } from '../test-support/renderPagina';
import type { Invocar } from '../../domain/ventas/factus';
import CotizacionesPage from './CotizacionesPage';
import { diaTienda } from '../../domain/tiempoDePrueba';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
const nativo = vi.hoisted(() => ({ invocar: null as Invocar | null }));
vi.mock('../../state/nativo', () => ({ invocarNativo: () => nativo.invocar }));

let h: DbHandle;
let empresaId: number;

beforeEach(async () => {
  ({ h, empresaId } = await empresaDePrueba());
  await h.execute(
    "INSERT INTO producto (nombre, tipo, precio_venta, iva_id, stock, inventariable, empresa_id) VALUES ('Silla', 'producto', 10000, 1, 5, 1, $1)",
    [empresaId],
  );
  await h.execute(
    `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, activa)
     VALUES ($1, 'SETP', '187', $2, 1, 100, 0, 1)`,
    [empresaId, diaTienda(-30)],
  );
});

afterEach(() => {
  cleanup();
  nativo.invocar = null;
});

const tabla = () => screen.getByRole('table', { name: 'Cotizaciones' });
const fila = (numero: string) => within(tabla()).getByText(numero).closest('tr') as HTMLElement;
const cotizar = () =>
  crearCotizacion(contextoDePrueba({ empresaId }), {
    cliente_id: null,
    lineas: [{ producto_id: 1, descripcion: 'Silla', cantidad: 1, precio_unitario: 10000, iva_tarifa: 19 }],
  });

describe('CotizacionesPage', () => {
  it('writes a quote in the editor: the same product twice is one line of 2, and the list shows it', async () => {
    renderPagina(<CotizacionesPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Crear primera cotización' }));
    const dialogo = screen.getByRole('dialog');
    expect(within(dialogo).getByText('Agregá productos; el total se calcula solo')).toBeTruthy();
    const guardar = within(dialogo).getByRole('button', { name: 'Guardar' });
    expect(guardar.hasAttribute('disabled')).toBe(true);
    const agregar = within(dialogo).getByRole('button', { name: 'Agregar a la cotización' });
    expect(agregar.hasAttribute('disabled')).toBe(true);

    const producto = within(dialogo).getByLabelText('Agregar producto') as HTMLSelectElement;
    await within(dialogo).findByRole('option', { name: /^Silla — \$\s10\.000$/ });
    for (let i = 0; i < 2; i++) {
      fireEvent.change(producto, { target: { value: '1' } });
      fireEvent.click(agregar);
      expect(producto.value).toBe('0');
    }
    const lineas = within(dialogo).getByRole('list', { name: 'Líneas de la cotización' });
    expect(within(lineas).getAllByRole('listitem')).toHaveLength(1);
    expect(within(lineas).getByText('$ 10.000 · IVA 19%')).toBeTruthy();
    const cantidad = within(lineas).getByLabelText('Cantidad de Silla') as HTMLInputElement;
    expect(cantidad.value).toBe('2');
    expect(within(dialogo).getByText('Subtotal $ 20.000 · IVA $ 3.800')).toBeTruthy();

    // Below 1 counts as 1 at once, and shows as 1 once the field is left.
    fireEvent.change(cantidad, { target: { value: '0' } });
    expect(within(dialogo).getByText('Subtotal $ 10.000 · IVA $ 1.900')).toBeTruthy();
    fireEvent.blur(cantidad);
    expect(cantidad.value).toBe('1');
    fireEvent.change(cantidad, { target: { value: '2' } });
    fireEvent.change(within(dialogo).getByLabelText('Notas (opcional)'), { target: { value: '  Entrega en 3 días ' } });

    fireEvent.click(guardar);
    expect(await screen.findByText('Cotización creada')).toBeTruthy();
    expect(screen.getByText('Podés enviarla o convertirla en factura')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const q = await waitFor(() => fila('COT-0001'));
    expect(within(q).getByText('Consumidor Final')).toBeTruthy();
    expect(within(q).getByText('borrador')).toBeTruthy();
    expect(within(q).getByText('$ 23.800')).toBeTruthy();
    expect((await h.select('SELECT notas FROM cotizacion'))[0]).toEqual({ notas: 'Entrega en 3 días' });

    // The editor opens again empty.
    fireEvent.click(screen.getByRole('button', { name: 'Nueva' }));
    expect(within(screen.getByRole('dialog')).queryByRole('list')).toBeNull();
  });

  it('marks a quote sent, converts it after the confirmation, and then only links to its invoice', async () => {
    await cotizar();
    renderPagina(<CotizacionesPage />);
    await waitFor(() => fila('COT-0001'));
    fireEvent.click(within(fila('COT-0001')).getByRole('button', { name: 'Enviada' }));
    await waitFor(() => expect(within(fila('COT-0001')).getByText('enviada')).toBeTruthy());
    expect(within(fila('COT-0001')).queryByRole('button', { name: 'Enviada' })).toBeNull();

    fireEvent.click(within(fila('COT-0001')).getByRole('button', { name: 'Convertir a factura' }));
    let dialogo = await screen.findByRole('dialog');
    expect(within(dialogo).getByText('Convertir COT-0001 en factura')).toBeTruthy();
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Cancelar' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect((await h.select('SELECT COUNT(*) AS n FROM factura'))[0]).toEqual({ n: 0 });

    fireEvent.click(within(fila('COT-0001')).getByRole('button', { name: 'Convertir a factura' }));
    dialogo = await screen.findByRole('dialog');
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Convertir y emitir' }));
    expect(await screen.findByText('Factura registrada localmente')).toBeTruthy();
    expect(screen.getByText('Registrada localmente, sin envío a la DIAN (facturación electrónica desactivada).')).toBeTruthy();
    expect(screen.queryByText(/CUFE: LOCAL-/)).toBeNull();
    const enlace = await within(tabla()).findByRole('link', { name: 'Ver factura' });
    expect(enlace.getAttribute('href')).toBe('/facturas/1');
    expect(within(fila('COT-0001')).getByText('facturada')).toBeTruthy();
    expect(within(fila('COT-0001')).queryByRole('button')).toBeNull();
  });

  it('says an invoice stayed pending with e-invoicing on, and deletes a quote after the confirmation', async () => {
    await h.execute("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('factus_enabled', '1')");
    await cotizar();
    await cotizar();
    renderPagina(<CotizacionesPage />);
    await waitFor(() => fila('COT-0002'));
    fireEvent.click(within(fila('COT-0001')).getByRole('button', { name: 'Convertir a factura' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Convertir y emitir' }));
    expect(await screen.findByText('Factura creada pero no enviada')).toBeTruthy();
    expect(
      screen.getByText(
        'La facturación electrónica está activada, pero solo se envía a la DIAN desde la app de escritorio. La factura quedó pendiente. Reintentá desde Facturas.',
      ),
    ).toBeTruthy();
    expect(screen.queryByText('Factura emitida')).toBeNull();

    fireEvent.click(within(fila('COT-0002')).getByRole('button', { name: 'Eliminar COT-0002' }));
    const dialogo = await screen.findByRole('dialog');
    expect(within(dialogo).getByText('Se borra la cotización y sus líneas. No afecta facturas ya emitidas.')).toBeTruthy();
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Eliminar' }));
    expect(await screen.findByText('Cotización eliminada')).toBeTruthy();
    await waitFor(() => expect(within(tabla()).queryByText('COT-0002')).toBeNull());
  });

  it('in the desktop window, the row is free once the invoice is written and the provider\'s answer is told when it comes', async () => {
    await h.execute("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('factus_enabled', '1')");
    await cotizar();
    let llegada = (_responder: () => void) => {};
    const enviada = new Promise<() => void>((resolve) => (llegada = resolve));
    nativo.invocar = vi.fn<Invocar>(
      () => new Promise((resolve) => llegada(() => resolve({ status: 'OK', message: '', data: { bill: { cufe: 'CUFE-C1' } } }))),
    );
    renderPagina(<CotizacionesPage />);
    await waitFor(() => fila('COT-0001'));
    fireEvent.click(within(fila('COT-0001')).getByRole('button', { name: 'Convertir a factura' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Convertir y emitir' }));
    expect(await screen.findByText('Factura creada')).toBeTruthy();
    expect(screen.getByText('Factura SETP1: enviando a la DIAN… El resultado llega a Facturas.')).toBeTruthy();
    expect(await within(tabla()).findByRole('link', { name: 'Ver factura' })).toBeTruthy();
    expect(screen.queryByText('Emitiendo…')).toBeNull();

    (await enviada)();
    expect(await screen.findByText('Factura emitida')).toBeTruthy();
    expect(screen.getByText('CUFE: CUFE-C1')).toBeTruthy();
  });

  it('lists each quote on the shop\'s day it was made, whichever form its time is stored in', async () => {
    const cotizarEl = (fecha: string) =>
      crearCotizacion(contextoDePrueba({ empresaId }), {
        cliente_id: null,
        fecha,
        lineas: [{ producto_id: 1, descripcion: 'Silla', cantidad: 1, precio_unitario: 10000, iva_tarifa: 19 }],
      });
    // 31 January at 20:00 and at 23:59:59 in Bogotá (already 1 February in UTC), then 1 February at 00:00.
    await cotizarEl('2027-02-01 01:00:00');
    await cotizarEl('2027-02-01T04:59:59.000Z');
    await cotizarEl('2027-02-01 05:00:00');
    renderPagina(<CotizacionesPage />);
    await waitFor(() => fila('COT-0003'));
    expect(within(fila('COT-0001')).getByText('31 de ene de 2027')).toBeTruthy();
    expect(within(fila('COT-0002')).getByText('31 de ene de 2027')).toBeTruthy();
    expect(within(fila('COT-0003')).getByText('01 de feb de 2027')).toBeTruthy();
  });

  it('offers the conversion disabled to a role that cannot sell', async () => {
    useAuth.setState({ usuario: { id: 1, nombre: 'Conta', rol: 'contador' } as never });
    await cotizar();
    renderPagina(<CotizacionesPage />);
    await waitFor(() => fila('COT-0001'));
    expect(within(fila('COT-0001')).getByRole('button', { name: 'Convertir a factura' }).hasAttribute('disabled')).toBe(true);
  });
});
