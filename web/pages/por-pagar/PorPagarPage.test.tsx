// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { RELOJES_DEL_DIA, fijarHoraEnCadaPrueba, diaTienda } from '../../domain/tiempoDePrueba';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import PorPagarPage from './PorPagarPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina('contador');
});

afterEach(cleanup);

const sinEspacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');

describe('PorPagarPage', () => {
  // Ages in the shop's days, in the evening (when the UTC day is already the next) as in the morning.
  describe.each(RELOJES_DEL_DIA)('at $nombre', ({ instante }) => {
    fijarHoraEnCadaPrueba(instante);

    it('lists open credit expenses and pays one in full, which takes it off the list', async () => {
      const { lastInsertId } = await p.h.execute(
        "INSERT INTO proveedor (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('NIT', '1', 'ACME', $1)",
        [p.empresaId],
      );
      await p.h.execute(
        `INSERT INTO gasto (id, empresa_id, fecha, fecha_vencimiento, proveedor_id, numero_factura, subtotal, total, forma_pago)
         VALUES (41, $1, $3, NULL, $2, 'F-1', 1000, 1000, 'credito'),
                (42, $1, $4, $5, NULL, NULL, 2500, 2500, 'credito'),
                (43, $1, $4, NULL, NULL, '', 10, 10, 'credito')`,
        [p.empresaId, Number(lastInsertId), diaTienda(-45), diaTienda(), diaTienda(30)],
      );
      renderPagina(<PorPagarPage />);
      const f1 = (await screen.findByText('F-1')).closest('tr') as HTMLElement;
      expect(within(f1).getByText('ACME')).toBeTruthy();
      expect(within(f1).getByText('45 d')).toBeTruthy();
      const sinNumero = screen.getByText('#42').closest('tr') as HTMLElement;
      expect(within(sinNumero).getByText('—')).toBeTruthy();
      expect(within(sinNumero).getByText('al día')).toBeTruthy();
      expect(screen.getAllByRole('row')).toHaveLength(4);
      expect(screen.getByText('Proveedores').nextElementSibling?.textContent).toBe('2');

      fireEvent.click(within(f1).getByRole('button', { name: /Pagar/ }));
      const dialogo = within(screen.getByRole('dialog'));
      expect(dialogo.getByText('Registrar pago — ACME')).toBeTruthy();
      const monto = dialogo.getByLabelText('Monto');
      fireEvent.change(monto, { target: { value: '1000.6' } });
      expect(dialogo.getByText('El pago supera el saldo pendiente.')).toBeTruthy();
      expect(dialogo.getByRole('button', { name: 'Registrar' }).hasAttribute('disabled')).toBe(true);
      fireEvent.change(monto, { target: { value: '1000' } });
      fireEvent.click(dialogo.getByRole('button', { name: 'Registrar' }));
      expect(await screen.findByText('Pago registrado')).toBeTruthy();
      expect(sinEspacios(screen.getByText(/a ACME$/).textContent)).toBe('$ 1.000 a ACME');
      // Off the list once the list is read again after the payment: '#42' was there all along.
      await waitFor(() => expect(screen.queryByText('F-1')).toBeNull());
      expect(screen.getByText('#42')).toBeTruthy();
    });
  });

  it('shows the empty state', async () => {
    renderPagina(<PorPagarPage />);
    expect(await screen.findByText('No tenés cuentas por pagar')).toBeTruthy();
  });
});
