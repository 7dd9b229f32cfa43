// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { RELOJES_DEL_DIA, fijarHoraEnCadaPrueba, diaTienda } from '../../domain/tiempoDePrueba';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import GastosPage from './GastosPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina('cajero');
});

afterEach(cleanup);

const sinEspacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');

describe('GastosPage', () => {
  // The dialog's day, the rows' days and the month's total are the shop's, in the evening (when
  // the UTC day is already the next) as in the morning.
  describe.each(RELOJES_DEL_DIA)('at $nombre', ({ instante }) => {
    fijarHoraEnCadaPrueba(instante);

    it('registers an expense: concept, amount and date are required, an empty category is "Otros"', async () => {
      renderPagina(<GastosPage />);
      expect(await screen.findByText('Todavía no registraste gastos')).toBeTruthy();
      fireEvent.click(screen.getAllByRole('button', { name: /Nuevo gasto/ })[0]);
      const dialogo = within(screen.getByRole('dialog'));
      expect((dialogo.getByLabelText('Fecha') as HTMLInputElement).value).toBe(diaTienda());
      const registrar = dialogo.getByRole('button', { name: 'Registrar' });
      expect(registrar.hasAttribute('disabled')).toBe(true);

      fireEvent.change(dialogo.getByLabelText('Concepto'), { target: { value: ' Arriendo local ' } });
      fireEvent.click(registrar);
      expect(await screen.findByText('Monto inválido')).toBeTruthy();

      const monto = dialogo.getByLabelText('Monto') as HTMLInputElement;
      fireEvent.change(monto, { target: { value: '1.2a50.000' } });
      expect(sinEspacios(monto.value)).toBe('$ 1.250.000');
      fireEvent.change(dialogo.getByLabelText('Fecha'), { target: { value: '' } });
      fireEvent.click(registrar);
      expect(await screen.findByText('Falta la fecha')).toBeTruthy();
      expect(await p.h.select('SELECT id FROM gasto')).toEqual([]);

      fireEvent.change(dialogo.getByLabelText('Fecha'), { target: { value: diaTienda() } });
      fireEvent.click(registrar);
      expect(await screen.findByText('Gasto registrado')).toBeTruthy();
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      expect(await p.h.select('SELECT descripcion, categoria, total, fecha FROM gasto')).toEqual([
        { descripcion: 'Arriendo local', categoria: 'Otros', total: 1_250_000, fecha: diaTienda() },
      ]);
      const fila = (await screen.findByText('Arriendo local', { selector: 'td p' })).closest('tr') as HTMLElement;
      expect(within(fila).getByText('Otros')).toBeTruthy();
      expect(within(fila).getByText('Registrado')).toBeTruthy();
      expect(sinEspacios(screen.getByText('Gasto total (mes)').nextElementSibling?.textContent)).toBe('$ 1.250.000');
    });

    it('shows supplier, invoice number, tabs, search and the payables card', async () => {
      const { lastInsertId } = await p.h.execute(
        "INSERT INTO proveedor (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('NIT', '1', 'Enel', $1)",
        [p.empresaId],
      );
      const hoy = diaTienda();
      await p.h.execute(
        `INSERT INTO gasto (empresa_id, fecha, descripcion, categoria, subtotal, total, proveedor_id, numero_factura, forma_pago)
         VALUES ($1, $2, 'Luz', 'Servicios', 90000, 90000, $3, 'FV-77', 'credito'),
                ($1, $2, 'Harina', 'Insumos', 20000, 20000, NULL, NULL, 'contado'),
                ($1, $2, NULL, 'Insumos', 5000, 5000, NULL, NULL, 'contado')`,
        [p.empresaId, hoy, Number(lastInsertId)],
      );
      renderPagina(<GastosPage />);
      const luz = (await screen.findByText('Luz', { selector: 'td p' })).closest('tr') as HTMLElement;
      expect(within(luz).getByText('FV-77')).toBeTruthy();
      expect(within(luz).getByText('Enel')).toBeTruthy();
      expect(screen.getByText('Gasto')).toBeTruthy();
      expect(sinEspacios(screen.getByText('Por pagar').nextElementSibling?.textContent)).toBe('$ 90.000');
      expect(screen.getByText('1 proveedores')).toBeTruthy();

      const tabs = within(screen.getByRole('tablist', { name: 'Categorías' }));
      expect(tabs.getAllByRole('tab').map((t) => sinEspacios(t.textContent))).toEqual(['Todos 3', 'Insumos 2', 'Servicios 1']);
      fireEvent.click(tabs.getByRole('tab', { name: /Insumos/ }));
      expect(screen.getByText('Mostrando 1 a 2 de 2 gastos')).toBeTruthy();
      fireEvent.change(screen.getByLabelText('Buscar gasto'), { target: { value: 'enel' } });
      expect(screen.getByText('Ningún gasto coincide')).toBeTruthy();
      fireEvent.click(tabs.getByRole('tab', { name: /Todos/ }));
      expect(screen.getByText('Mostrando 1 a 1 de 1 gastos')).toBeTruthy();
      expect(within(screen.getByRole('list', { name: 'Top categorías' })).getAllByRole('listitem')).toHaveLength(2);
    });
  });
});
