// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useAuth } from '../../state/auth-store';
import type { DbHandle } from '../../lib/db/types';
import { empresaDePrueba } from '../test-support/empresaDePrueba';
import { renderPagina } from '../test-support/renderPagina';
import FacturasPage from './FacturasPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let h: DbHandle;
let empresaId: number;

beforeEach(async () => {
  ({ h, empresaId } = await empresaDePrueba());
});

afterEach(() => cleanup());

const filas = (valores: string) =>
  h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, medio_pago, total, estado_dian, cufe, empresa_id)
     VALUES ${valores.replace(/EMP/g, String(empresaId))}`,
  );

const valor = (label: string) => within(screen.getByRole('group', { name: label })).getByText((_, el) => el?.hasAttribute('data-valor') ?? false);

describe('FacturasPage', () => {
  it('counts the chips, filters, and annuls an invoice the DIAN never accepted', async () => {
    await filas(`('SETP1', 'SETP', 1, '2020-01-01 10:00:00', 'contado', 'efectivo', 1000, 'pendiente', NULL, EMP),
                 ('SETP2', 'SETP', 2, '2020-01-02 10:00:00', 'credito', 'credito', 2000, 'aceptada', 'CUFE-REAL', EMP),
                 ('SETP3', 'SETP', 3, '2020-01-03 10:00:00', 'contado', 'mixto', 3000, 'anulada', NULL, EMP)`);
    renderPagina(<FacturasPage />);
    await screen.findByRole('table', { name: 'Facturas' });
    expect(valor('Facturas emitidas').textContent).toBe('2');
    expect(valor('Pendientes de pago').textContent).toBe('1');
    expect(valor('Anuladas').textContent).toBe('1');
    expect(screen.getByRole('button', { name: 'Todas 3' })).toBeTruthy();
    expect(screen.getByText('Mostrando 1 a 3 de 3 facturas')).toBeTruthy();
    expect(screen.getByText('Fiado')).toBeTruthy();

    // The newest row is selected first: SETP3 is annulled, so it offers no annulment.
    await waitFor(() => expect(within(screen.getByLabelText('Detalle de la factura')).getByText('SETP3')).toBeTruthy());
    expect(screen.queryByRole('button', { name: 'Anular factura' })).toBeNull();

    // The queue's button counts the invoices waiting for the DIAN: SETP1.
    await screen.findByRole('button', { name: 'Reintentar DIAN (1)' });

    // An invoice with a real DIAN acceptance is annulled through its credit note.
    fireEvent.click(screen.getByText('SETP2'));
    await screen.findByText('Aceptada por la DIAN: se anula con una nota crédito desde la factura.');
    // Closing the panel selects the first row again.
    fireEvent.click(within(screen.getByLabelText('Detalle de la factura')).getByRole('button', { name: 'Cerrar' }));
    await waitFor(() => expect(within(screen.getByLabelText('Detalle de la factura')).getByText('SETP3')).toBeTruthy());
    expect(screen.getByRole('row', { selected: true }).textContent).toContain('SETP3');

    fireEvent.click(screen.getByText('SETP1'));
    fireEvent.click(await screen.findByRole('button', { name: 'Anular factura' }));
    const dialogo = await screen.findByRole('dialog');
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Anular' }));
    await screen.findByText('Factura anulada');
    await waitFor(() => expect(valor('Anuladas').textContent).toBe('2'));

    fireEvent.click(screen.getByRole('button', { name: /^Pagadas/ }));
    await screen.findByText('Ninguna factura está pagada');
    fireEvent.click(screen.getByRole('button', { name: 'Ver todas' }));
    await screen.findByText('Mostrando 1 a 3 de 3 facturas');
  });

  it('says an invoice of the list that is gone by the time it is opened is not found, and closing it selects the first row', async () => {
    await filas(`('SETP1', 'SETP', 1, '2020-01-01 10:00:00', 'contado', 'efectivo', 1000, 'pendiente', NULL, EMP),
                 ('SETP2', 'SETP', 2, '2020-01-02 10:00:00', 'contado', 'efectivo', 2000, 'pendiente', NULL, EMP)`);
    renderPagina(<FacturasPage />);
    await screen.findByRole('table', { name: 'Facturas' });
    await waitFor(() => expect(within(screen.getByLabelText('Detalle de la factura')).getByText('SETP2')).toBeTruthy());
    await h.execute("DELETE FROM factura WHERE numero = 'SETP1'");

    fireEvent.click(screen.getByText('SETP1'));
    const panel = () => screen.getByLabelText('Detalle de la factura');
    await waitFor(() => expect(within(panel()).getByText('Factura no encontrada.')).toBeTruthy());
    fireEvent.click(within(panel()).getByRole('button', { name: 'Cerrar' }));
    await waitFor(() => expect(within(panel()).getByText('SETP2')).toBeTruthy());
  });

  it('draws the loaded invoices a page at a time; chips and figures still count them all', async () => {
    // 30 invoices, the newest last; every third on credit.
    await filas(
      Array.from({ length: 30 }, (_, i) => {
        const n = i + 1;
        const credito = n % 3 === 0;
        return `('SETP${n}', 'SETP', ${n}, '2020-01-01 10:${String(n).padStart(2, '0')}:00', '${credito ? 'credito' : 'contado'}',
                 '${credito ? 'credito' : 'efectivo'}', ${n * 1000}, 'pendiente', NULL, EMP)`;
      }).join(', '),
    );
    renderPagina(<FacturasPage />);
    const tabla = await screen.findByRole('table', { name: 'Facturas' });
    const numeros = () => within(tabla).getAllByRole('row').slice(1).map((r) => r.querySelector('td')?.textContent);
    expect(screen.getByText('Mostrando 1 a 25 de 30 facturas')).toBeTruthy();
    // The rows come a few at a time, the newest first.
    await waitFor(() => expect(numeros()).toEqual(Array.from({ length: 25 }, (_, i) => `SETP${30 - i}`)));
    expect(valor('Facturas emitidas').textContent).toBe('30');
    expect(valor('Pendientes de pago').textContent).toBe('10');
    expect(screen.getByRole('button', { name: 'Todas 30' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Pendientes 10' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Página siguiente' }));
    expect(screen.getByText('Mostrando 26 a 30 de 30 facturas')).toBeTruthy();
    await waitFor(() => expect(numeros()).toEqual(['SETP5', 'SETP4', 'SETP3', 'SETP2', 'SETP1']));

    // A filter starts again from its first page.
    fireEvent.click(screen.getByRole('button', { name: 'Pendientes 10' }));
    expect(screen.getByText('Mostrando 1 a 10 de 10 facturas')).toBeTruthy();
    await waitFor(() =>
      expect(numeros()).toEqual(['SETP30', 'SETP27', 'SETP24', 'SETP21', 'SETP18', 'SETP15', 'SETP12', 'SETP9', 'SETP6', 'SETP3']),
    );
  });

  it('shows the empty list with the way to the point of sale', async () => {
    renderPagina(<FacturasPage />);
    await screen.findByText('Todavía no emitiste facturas');
    expect(screen.getByRole('link', { name: 'Ir al POS' }).getAttribute('href')).toBe('/pos');
    expect(screen.queryByRole('button', { name: /Reintentar DIAN/ })).toBeNull();
  });
});

describe('FacturasPage without the annul permission', () => {
  it('a cashier is told so instead of being asked to confirm', async () => {
    useAuth.setState({ usuario: { id: 1, nombre: 'Caja', rol: 'cajero' } as never, cargando: false });
    await filas(`('SETP1', 'SETP', 1, '2020-01-01 10:00:00', 'contado', 'efectivo', 1000, 'pendiente', NULL, EMP)`);
    renderPagina(<FacturasPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Anular factura' }));
    await screen.findByText('Tu usuario no tiene permiso para hacer esto. Pedile acceso al administrador.');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(await h.select('SELECT estado_dian FROM factura')).toEqual([{ estado_dian: 'pendiente' }]);
  });
});
