// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { crearRecurrente } from '../../domain/ventas/recurrentes';
import { contextoDePrueba } from '../../state/test-support/base-prueba';
import type { DbHandle } from '../../lib/db/types';
import { empresaDePrueba } from '../test-support/empresaDePrueba';
import { renderPagina } from '../test-support/renderPagina';
import RecurrentesPage from './RecurrentesPage';
import { diaTienda } from '../../domain/tiempoDePrueba';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let h: DbHandle;
let empresaId: number;

beforeEach(async () => {
  // 9 June at 8 p.m. in Bogotá is already 10 June in UTC; the shop's "today" is still the 9th.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-06-10T01:00:00Z'));
  ({ h, empresaId } = await empresaDePrueba());
  await h.execute(
    "INSERT INTO producto (nombre, tipo, precio_venta, iva_id, empresa_id) VALUES ('Plan básico', 'servicio', 10000, 1, $1)",
    [empresaId],
  );
  await h.execute(
    `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, activa)
     VALUES ($1, 'SETP', '187', $2, 1, 100, 0, 1)`,
    [empresaId, diaTienda(-30)],
  );
  await h.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '1', 'Ana Ruiz', $1)", [
    empresaId,
  ]);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const tabla = () => screen.getByRole('table', { name: 'Facturas recurrentes' });
const fila = (nombre: string) => within(tabla()).getByText(nombre).closest('tr') as HTMLElement;

describe('RecurrentesPage', () => {
  it('creates a template in the editor, due from today, and lists it with its total; due tomorrow it is not "toca"', async () => {
    renderPagina(<RecurrentesPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Crear plantilla' }));
    const dialogo = screen.getByRole('dialog');
    const guardar = within(dialogo).getByRole('button', { name: 'Guardar plantilla' });
    expect((within(dialogo).getByLabelText('Primera fecha') as HTMLInputElement).value).toBe('2025-06-09');
    expect((within(dialogo).getByLabelText('Frecuencia') as HTMLSelectElement).value).toBe('mensual');
    expect(within(dialogo).getAllByRole('option', { name: /^(Semanal|Quincenal|Mensual|Bimestral|Anual)$/ }).map((o) => o.textContent)).toEqual([
      'Semanal',
      'Quincenal',
      'Mensual',
      'Bimestral',
      'Anual',
    ]);

    await within(dialogo).findByRole('option', { name: 'Ana Ruiz' });
    fireEvent.change(within(dialogo).getByLabelText('Cliente'), { target: { value: '1' } });
    const producto = within(dialogo).getByLabelText('Agregar producto') as HTMLSelectElement;
    await within(dialogo).findByRole('option', { name: /^Plan básico — / });
    for (let i = 0; i < 2; i++) {
      fireEvent.change(producto, { target: { value: '1' } });
      fireEvent.click(within(dialogo).getByRole('button', { name: 'Agregar a la plantilla' }));
    }
    expect(within(within(dialogo).getByRole('list')).getAllByRole('listitem')).toHaveLength(2);
    expect(guardar.hasAttribute('disabled')).toBe(true);
    fireEvent.change(within(dialogo).getByLabelText('Nombre de la plantilla'), { target: { value: 'Plan mensual' } });
    expect(guardar.hasAttribute('disabled')).toBe(false);
    fireEvent.change(within(dialogo).getByLabelText('Primera fecha'), { target: { value: '' } });
    expect(guardar.hasAttribute('disabled')).toBe(true);
    fireEvent.change(within(dialogo).getByLabelText('Primera fecha'), { target: { value: '2025-06-10' } });

    fireEvent.click(guardar);
    expect(await screen.findByText('Plantilla creada')).toBeTruthy();
    expect(screen.getByText('Próxima: 10 de jun de 2025')).toBeTruthy();
    const r = await waitFor(() => fila('Plan mensual'));
    expect(within(r).getByText('Ana Ruiz')).toBeTruthy();
    expect(within(r).getByText('Mensual')).toBeTruthy();
    expect(within(r).getByText('10 de jun de 2025')).toBeTruthy();
    expect(within(r).queryByText('toca')).toBeNull();
    expect(within(r).getByText('$ 23.800')).toBeTruthy();
  });

  it('generates after the confirmation, moves the next date, and pauses a template', async () => {
    await crearRecurrente(contextoDePrueba({ empresaId }), {
      nombre: 'Arriendo',
      cliente_id: null,
      frecuencia: 'mensual',
      proximo: '2025-05-31',
      items: [{ producto_id: null, descripcion: 'Arriendo', cantidad: 1, precio_unitario: 10000, iva_tarifa: 19 }],
    });
    renderPagina(<RecurrentesPage />);
    await waitFor(() => fila('Arriendo'));
    expect(within(fila('Arriendo')).getByText('toca')).toBeTruthy();

    fireEvent.click(within(fila('Arriendo')).getByRole('button', { name: 'Generar' }));
    const dialogo = await screen.findByRole('dialog');
    expect(within(dialogo).getByText('Generar factura de "Arriendo"')).toBeTruthy();
    expect(within(dialogo).getByText('Se emite una factura electrónica y se programa la siguiente. ¿Continuar?')).toBeTruthy();
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Generar y emitir' }));
    // E-invoicing is off here: the invoice is a local record and is said to be one.
    expect(await screen.findByText('Factura registrada localmente')).toBeTruthy();
    expect(screen.queryByText(/CUFE: LOCAL-/)).toBeNull();
    await waitFor(() => expect(within(fila('Arriendo')).getByText('01 de jul de 2025')).toBeTruthy());
    expect(within(fila('Arriendo')).queryByText('toca')).toBeNull();

    fireEvent.click(within(fila('Arriendo')).getByRole('button', { name: 'Pausar Arriendo' }));
    await waitFor(() => expect(within(fila('Arriendo')).getByRole('button', { name: 'Activar Arriendo' })).toBeTruthy());
    expect(within(fila('Arriendo')).getByRole('button', { name: 'Generar' }).hasAttribute('disabled')).toBe(true);

    fireEvent.click(within(fila('Arriendo')).getByRole('button', { name: 'Eliminar Arriendo' }));
    const borrar = await screen.findByRole('dialog');
    expect(within(borrar).getByText('Eliminar "Arriendo"')).toBeTruthy();
    fireEvent.click(within(borrar).getByRole('button', { name: 'Eliminar' }));
    expect(await screen.findByText('Sin facturas recurrentes')).toBeTruthy();
    expect((await h.select('SELECT COUNT(*) AS n FROM factura'))[0]).toEqual({ n: 1 });
  });
});
