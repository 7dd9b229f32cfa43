// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { sembrarCliente, sembrarFactura, sembrarPago } from '../../domain/clientes/testing/semillas';
import { RELOJES_DEL_DIA, fijarHoraEnCadaPrueba, instanteGuardado } from '../../domain/tiempoDePrueba';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import CarteraPage from './CarteraPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina();
});

afterEach(cleanup);

const haceDias = (n: number) => instanteGuardado({ dias: -n });
const fila = (numero: string) => screen.getByRole('link', { name: numero }).closest('tr') as HTMLElement;
const sinEspacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');

describe('CarteraPage', () => {
  it('shows the empty state without open invoices', async () => {
    renderPagina(<CarteraPage />);
    expect(await screen.findByText('No tenés cuentas por cobrar')).toBeTruthy();
  });

  // Days overdue in the shop's days, in the evening (when the UTC day is already the next) as in
  // the morning.
  describe.each(RELOJES_DEL_DIA)('at $nombre', ({ instante }) => {
    fijarHoraEnCadaPrueba(instante);

    it('lists open invoices most overdue first, with reminders only for usable phones', async () => {
      const ana = await sembrarCliente(p.h, p.empresaId, { nombre: 'Ana', telefono: '300 123 4567' });
      const beto = await sembrarCliente(p.h, p.empresaId, { nombre: 'Beto', telefono: '300123456' });
      await sembrarFactura(p.h, { empresaId: p.empresaId, clienteId: ana, total: 50_000, numero: 'FE1', fecha: haceDias(40), fechaVencimiento: haceDias(10) });
      await sembrarFactura(p.h, { empresaId: p.empresaId, clienteId: beto, total: 20_000, numero: 'FE2', fecha: haceDias(1), fechaVencimiento: haceDias(-29) });
      await sembrarFactura(p.h, { empresaId: p.empresaId, total: 120_000, numero: 'FE3', fecha: haceDias(200), fechaVencimiento: haceDias(100) });
      renderPagina(<CarteraPage />);

      await screen.findByRole('link', { name: 'FE1' });
      const numeros = within(screen.getByRole('table')).getAllByRole('link').filter((a) => a.getAttribute('href')?.startsWith('/facturas/'));
      expect(numeros.map((a) => a.textContent)).toEqual(['FE3', 'FE1', 'FE2']);
      expect(within(fila('FE3')).getByText('Consumidor Final')).toBeTruthy();
      expect(within(fila('FE3')).queryByTitle('Recordar por WhatsApp')).toBeNull();
      expect(within(fila('FE2')).getByText('al día')).toBeTruthy();
      expect(within(fila('FE2')).queryByTitle('Recordar por WhatsApp')).toBeNull();
      expect(within(fila('FE1')).getByText('10 d')).toBeTruthy();
      const recordar = within(fila('FE1')).getByTitle('Recordar por WhatsApp');
      expect(recordar.getAttribute('target')).toBe('_blank');
      const texto = new URL(recordar.getAttribute('href') as string).searchParams.get('text');
      expect(texto).toMatch(/^Hola Ana, te recordamos amablemente el saldo pendiente de la factura FE1 por \$\s50\.000\. Lleva 10 días de vencida\. Cualquier duda quedamos atentos\. La Tienda$/);

      await waitFor(() => expect(sinEspacios(screen.getByRole('group', { name: '+90 días' }).textContent)).toBe('+90 días$ 120.000'));
      expect(sinEspacios(screen.getByText('Total por cobrar').nextElementSibling?.textContent)).toBe('$ 190.000');
      expect(screen.getByText('Clientes').nextElementSibling?.textContent).toBe('3');
    });
  });

  it('shows the open invoices a page at a time while the figures cover them all; an instalment refreshes the page on show', async () => {
    // 27 open invoices of 1 000: FE1 is the most overdue, FE27 the least.
    for (let n = 1; n <= 27; n += 1) {
      await sembrarFactura(p.h, { empresaId: p.empresaId, total: 1000, numero: `FE${n}`, fecha: haceDias(100), fechaVencimiento: haceDias(60 - n) });
    }
    renderPagina(<CarteraPage />);
    await screen.findByRole('link', { name: 'FE1' });
    const numeros = () =>
      within(screen.getByRole('table'))
        .getAllByRole('link')
        .map((a) => a.textContent);
    expect(numeros()).toEqual(Array.from({ length: 25 }, (_, i) => `FE${i + 1}`));
    expect(screen.getByText('Mostrando 1 a 25 de 27 facturas')).toBeTruthy();
    await waitFor(() => expect(sinEspacios(screen.getByText('Total por cobrar').nextElementSibling?.textContent)).toBe('$ 27.000'));

    fireEvent.click(screen.getByRole('button', { name: 'Página siguiente' }));
    await screen.findByRole('link', { name: 'FE27' });
    expect(numeros()).toEqual(['FE26', 'FE27']);
    expect(screen.getByText('Mostrando 26 a 27 de 27 facturas')).toBeTruthy();

    fireEvent.click(within(fila('FE27')).getByRole('button', { name: /Abono/ }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Registrar' }));
    await waitFor(() => expect(numeros()).toEqual(['FE26']));
    expect(screen.getByText('Mostrando 26 a 26 de 26 facturas')).toBeTruthy();
    await waitFor(() => expect(sinEspacios(screen.getByText('Total por cobrar').nextElementSibling?.textContent)).toBe('$ 26.000'));
  });

  it('allows balance + 0.5 but not + 0.51 in the instalment dialog, records the balance and drops the paid invoice', async () => {
    const f = await sembrarFactura(p.h, { empresaId: p.empresaId, total: 100_000, numero: 'FE7' });
    await sembrarPago(p.h, f, 40_000);
    renderPagina(<CarteraPage />);
    await screen.findByRole('link', { name: 'FE7' });
    fireEvent.click(within(fila('FE7')).getByRole('button', { name: /Abono/ }));

    const dialogo = within(screen.getByRole('dialog'));
    expect(dialogo.getByText('Registrar abono — FE7')).toBeTruthy();
    expect(sinEspacios(dialogo.getByText(/^Saldo actual/).textContent)).toBe('Saldo actual: $ 60.000');
    const monto = dialogo.getByLabelText('Monto') as HTMLInputElement;
    expect(monto.value).toBe('60000');
    expect((dialogo.getByLabelText('Medio de pago') as HTMLSelectElement).value).toBe('efectivo');
    const registrar = dialogo.getByRole('button', { name: 'Registrar' });

    fireEvent.change(monto, { target: { value: '60000.51' } });
    expect(registrar.hasAttribute('disabled')).toBe(true);
    expect(dialogo.getByText('El abono supera el saldo pendiente.')).toBeTruthy();
    fireEvent.change(monto, { target: { value: '0' } });
    expect(registrar.hasAttribute('disabled')).toBe(true);
    fireEvent.change(monto, { target: { value: '60000.5' } });
    expect(registrar.hasAttribute('disabled')).toBe(false);
    expect(dialogo.queryByText('El abono supera el saldo pendiente.')).toBeNull();
    fireEvent.change(dialogo.getByLabelText('Medio de pago'), { target: { value: 'nequi' } });
    fireEvent.change(dialogo.getByLabelText('Referencia (opcional)'), { target: { value: ' N-1 ' } });
    fireEvent.click(registrar);

    expect(await screen.findByText('Abono registrado')).toBeTruthy();
    expect(screen.getByText(/a FE7$/).textContent?.replace(/\s/g, ' ')).toBe('$ 60.000 a FE7');
    expect(await screen.findByText('No tenés cuentas por cobrar')).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(await p.h.select('SELECT medio, monto, referencia FROM pago WHERE factura_id = $1 ORDER BY id', [f])).toEqual([
      { medio: 'efectivo', monto: 40_000, referencia: null },
      { medio: 'nequi', monto: 60_000, referencia: 'N-1' },
    ]);
  });

  it('keeps the dialog open with "No se pudo registrar" when the balance changed meanwhile', async () => {
    const f = await sembrarFactura(p.h, { empresaId: p.empresaId, total: 1000, numero: 'FE8' });
    renderPagina(<CarteraPage />);
    await screen.findByRole('link', { name: 'FE8' });
    fireEvent.click(within(fila('FE8')).getByRole('button', { name: /Abono/ }));
    await sembrarPago(p.h, f, 600);
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Registrar' }));
    expect(await screen.findByText('No se pudo registrar')).toBeTruthy();
    expect(screen.getAllByText('El abono supera el saldo pendiente.').length).toBeGreaterThan(0);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});
