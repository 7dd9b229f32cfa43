// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { Route, Routes } from 'react-router-dom';
import { sembrarCliente, sembrarFactura, sembrarPago } from '../../domain/clientes/testing/semillas';
import { renderPagina } from '../test-support/renderPagina';
import ClienteDetallePage from '../cliente-detalle/ClienteDetallePage';
import ClientesPage from './ClientesPage';
import { paginasVisibles } from '../../components/Paginador';
import { prepararPagina, type Preparado } from './test-support/preparar';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina();
});

afterEach(cleanup);

const tabla = () => screen.getByRole('table');

describe('ClientesPage', () => {
  it('invites to create the first customer, creates one and refuses its document again', async () => {
    renderPagina(<ClientesPage />);
    expect(await screen.findByText('Todavía no tenés clientes')).toBeTruthy();
    expect(screen.getByText('Sin clientes aún')).toBeTruthy();
    expect(screen.getByText('Sin compras aún')).toBeTruthy();

    fireEvent.click(screen.getAllByRole('button', { name: /Nuevo cliente/ })[0]);
    const crear = screen.getByRole('button', { name: 'Crear' });
    expect(crear.hasAttribute('disabled')).toBe(true);
    fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: '  Ana Pérez ' } });
    fireEvent.change(screen.getByLabelText('Documento'), { target: { value: '1010' } });
    fireEvent.change(screen.getByLabelText('Celular'), { target: { value: '300 123 4567' } });
    fireEvent.click(crear);
    expect(await screen.findByText('Cliente creado')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(within(await screen.findByRole('table')).getByText('Ana Pérez')).toBeTruthy();
    expect(within(tabla()).getByText('CC 1010')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: /Nuevo cliente/ }));
    expect((screen.getByLabelText('Nombre') as HTMLInputElement).value).toBe('');
    fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: 'Otra' } });
    fireEvent.change(screen.getByLabelText('Documento'), { target: { value: '1010' } });
    fireEvent.click(screen.getByRole('button', { name: 'Crear' }));
    expect(await screen.findByText('No se pudo crear')).toBeTruthy();
    expect(screen.getByText('Ya existe un cliente con ese documento')).toBeTruthy();
    // The engine's text is kept only behind the closed "Detalle".
    const crudo = screen.getByText(/UNIQUE constraint/);
    expect(crudo.closest('details')?.open).toBe(false);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('shows counters, segments, activity and panels, filters and pages', async () => {
    const ana = await sembrarCliente(p.h, p.empresaId, { nombre: 'Ana Frecuente', telefono: '3001112233' });
    for (let i = 0; i < 10; i++) await sembrarFactura(p.h, { empresaId: p.empresaId, clienteId: ana, total: 100_000 });
    for (let i = 0; i < 9; i++) {
      await sembrarCliente(p.h, p.empresaId, { nombre: `Cliente ${i}`, email: `c${i}@x.co`, createdAt: '2020-01-01 10:00:00' });
    }
    renderPagina(<ClientesPage />);
    await screen.findByText('Ana Frecuente', { selector: 'table p' });

    expect(screen.getByText('Mostrando 1 a 8 de 10 clientes')).toBeTruthy();
    expect(screen.getByText('10% del total')).toBeTruthy();
    expect(within(tabla()).getAllByRole('row')).toHaveLength(9);
    const fila = within(tabla()).getByText('Ana Frecuente').closest('tr') as HTMLElement;
    expect(within(fila).getByText('Frecuente')).toBeTruthy();
    expect(within(fila).getByText('Activo')).toBeTruthy();
    expect(within(fila).getByText('$ 1.000.000', { normalizer: (t) => t.replace(/\s/g, ' ') })).toBeTruthy();
    expect(within(fila).getByRole('link', { name: 'Ver a Ana Frecuente' }).getAttribute('href')).toBe(`/clientes/${ana}`);
    const legenda = within(screen.getByRole('list', { name: 'Resumen de clientes' }));
    expect(legenda.getByText('Inactivos').parentElement?.textContent).toBe('Inactivos90%9');
    expect(within(screen.getByRole('list', { name: 'Top clientes por gasto' })).getAllByRole('listitem')).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: '2' }));
    expect(screen.getByText('Mostrando 9 a 10 de 10 clientes')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Estado'), { target: { value: 'inactivo' } });
    expect(screen.getByText('Mostrando 1 a 8 de 9 clientes')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Buscar cliente'), { target: { value: 'C3@X' } });
    expect(screen.getByText('Mostrando 1 a 1 de 1 clientes')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Tipo'), { target: { value: 'frecuente' } });
    expect(screen.getByText('Ningún cliente coincide')).toBeTruthy();
  });

  it.each([
    [1, 1, [1]],
    [1, 9, [1, 2, 3, 4, 5]],
    [5, 9, [3, 4, 5, 6, 7]],
    [9, 9, [5, 6, 7, 8, 9]],
    [2, 3, [1, 2, 3]],
  ])('page %i of %i shows %j', (actual, paginas, numeros) => {
    expect(paginasVisibles(actual, paginas)).toEqual(numeros);
  });
});

describe('ClienteDetallePage', () => {
  const abrir = (id: string | number) =>
    renderPagina(
      <Routes>
        <Route path="/clientes/:id" element={<ClienteDetallePage />} />
      </Routes>,
      { ruta: `/clientes/${id}` },
    );

  it('shows figures, the WhatsApp link and what is owed on each credit invoice', async () => {
    const id = await sembrarCliente(p.h, p.empresaId, { nombre: 'ana pérez', telefono: '(300) 123-4567', email: 'ana@x.co' });
    const debe = await sembrarFactura(p.h, { empresaId: p.empresaId, clienteId: id, total: 100_000, numero: 'FE1' });
    await sembrarPago(p.h, debe, 99_600);
    const pagada = await sembrarFactura(p.h, { empresaId: p.empresaId, clienteId: id, total: 100_000, numero: 'FE2' });
    await sembrarPago(p.h, pagada, 100_000);
    await sembrarFactura(p.h, { empresaId: p.empresaId, clienteId: id, total: 100_000, numero: 'FE3', estado: 'anulada' });
    abrir(id);

    expect(await screen.findByRole('heading', { name: 'ana pérez' })).toBeTruthy();
    expect(screen.getByText('CC DOC-ana pérez · ana@x.co · (300) 123-4567')).toBeTruthy();
    expect(screen.getByRole('link', { name: /WhatsApp/ }).getAttribute('href')).toBe('https://wa.me/573001234567');
    const historial = within(await screen.findByRole('list', { name: 'Historial de facturas' }));
    const linea = (numero: string) => historial.getByRole('link', { name: numero }).closest('li') as HTMLElement;
    expect(linea('FE1').textContent).toMatch(/debe \$\s400/);
    expect(linea('FE2').textContent).not.toMatch(/debe/);
    expect(linea('FE3').textContent).not.toMatch(/debe/);
    expect(historial.getByRole('link', { name: 'FE1' }).getAttribute('href')).toBe(`/facturas/${debe}`);
    expect(screen.getByText('Saldo en cartera').parentElement?.textContent).toMatch(/\$\s400/);
  });

  it('shows no WhatsApp button for seven digits, and "Cliente no encontrado" for an unknown or non-numeric id', async () => {
    const id = await sembrarCliente(p.h, p.empresaId, { nombre: 'Beto', telefono: '123 4567' });
    abrir(id);
    expect(await screen.findByText('Este cliente todavía no tiene facturas.')).toBeTruthy();
    expect(screen.queryByRole('link', { name: /WhatsApp/ })).toBeNull();
    cleanup();
    abrir('abc');
    expect(screen.getByText('Cliente no encontrado')).toBeTruthy();
    expect(screen.getByRole('link', { name: /Volver a clientes/ }).getAttribute('href')).toBe('/clientes');
  });
});
