// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { sembrarProducto } from '../../domain/catalogo/testing/semillas';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import InventarioPage from './InventarioPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina();
});

afterEach(cleanup);

const espacios = (t: string | null) => (t ?? '').replace(/\s/g, ' ');
const dialogo = () => within(screen.getByRole('dialog'));

describe('InventarioPage', () => {
  it('creates the first item in Kg with its starting stock and records a count that shows as an exit', async () => {
    renderPagina(<InventarioPage />);
    expect(await screen.findByText('Todavía no cargaste insumos')).toBeTruthy();
    expect(screen.getByText('Sin insumos valorizados')).toBeTruthy();
    expect(screen.getByText('Sin movimientos aún')).toBeTruthy();
    expect(screen.getByText('Inventario al día 👍')).toBeTruthy();

    fireEvent.click(screen.getAllByRole('button', { name: /Nuevo insumo/ })[0]);
    fireEvent.change(dialogo().getByLabelText('Nombre del insumo'), { target: { value: 'Carne de res' } });
    fireEvent.change(dialogo().getByLabelText('Unidad'), { target: { value: 'Kg' } });
    fireEvent.change(dialogo().getByLabelText('Costo unit.'), { target: { value: '30000' } });
    fireEvent.change(dialogo().getByLabelText('Stock inicial'), { target: { value: '12' } });
    fireEvent.click(dialogo().getByRole('button', { name: 'Crear' }));
    expect(await screen.findByText('Insumo creado')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    const fila = (await within(await screen.findByRole('table')).findByText('Carne de res')).closest('tr') as HTMLElement;
    expect(within(fila).getByText('Kg')).toBeTruthy();
    expect(within(fila).getByText('En stock')).toBeTruthy();
    expect(espacios(within(fila).getByText(/360\.000/).textContent)).toBe('$ 360.000');

    fireEvent.click(within(fila).getByRole('button', { name: 'Registrar movimiento de Carne de res' }));
    expect((dialogo().getByLabelText('Insumo') as HTMLSelectElement).selectedOptions[0].textContent).toBe('Carne de res (stock 12 Kg)');
    expect(espacios((dialogo().getByLabelText('Costo unitario (opcional)') as HTMLInputElement).value)).toBe('$ 30.000');
    fireEvent.click(dialogo().getByRole('radio', { name: 'Ajuste' }));
    expect(dialogo().queryByLabelText('Costo unitario (opcional)')).toBeNull();
    fireEvent.click(dialogo().getByRole('button', { name: 'Registrar' }));
    expect(await screen.findByText('Cantidad inválida')).toBeTruthy();
    fireEvent.change(dialogo().getByLabelText('Nuevo stock (conteo físico)'), { target: { value: '9' } });
    fireEvent.click(dialogo().getByRole('button', { name: 'Registrar' }));
    expect(await screen.findByText('Movimiento registrado')).toBeTruthy();

    const lista = within(await screen.findByRole('list', { name: 'Movimientos recientes' }));
    await waitFor(() => expect(lista.getAllByRole('listitem')).toHaveLength(2));
    const [ajuste, inicial] = lista.getAllByRole('listitem');
    expect(espacios(ajuste.textContent)).toBe('SalidaCarne de res · 3 Kg−$ 0');
    expect(espacios(inicial.textContent)).toBe('EntradaCarne de res · 12 Kg+$ 360.000');
    expect(await p.h.select('SELECT stock, costo FROM producto')).toEqual([{ stock: 9, costo: 30000 }]);
  });

  it('counts, values by category, filters and alerts; the header dialog asks for an item first', async () => {
    await sembrarProducto(p.h, { nombre: 'Pollo', empresaId: p.empresaId, categoria: 'Carnes', stock: 2, stockMinimo: 5, costo: 10000, codigo: 'POL-1' });
    await sembrarProducto(p.h, { nombre: 'Sal', empresaId: p.empresaId, stock: -1, costo: 1000 });
    await sembrarProducto(p.h, { nombre: 'Cebolla', empresaId: p.empresaId, categoria: 'Verduras', inventariable: 0, esInsumo: 1 });
    await sembrarProducto(p.h, { nombre: 'Servicio', empresaId: p.empresaId, inventariable: 0, tipo: 'servicio' });
    renderPagina(<InventarioPage />);

    expect(await screen.findByText('Mostrando 1 a 3 de 3 insumos')).toBeTruthy();
    expect(screen.getByText('2 insumo(s) sin stock')).toBeTruthy();
    expect(screen.getByText('1 insumo(s) con stock bajo')).toBeTruthy();
    const resumen = within(screen.getByRole('list', { name: 'Resumen de inventario' }));
    // The ring gives Carnes all of it: a category worth nothing or less has no share.
    expect(resumen.getAllByRole('listitem').map((li) => espacios(li.textContent))).toEqual([
      'Carnes100%$ 20.000',
      'Verduras—$ 0',
      'Sin categoría—−$ 1.000',
    ]);

    fireEvent.click(screen.getByRole('tab', { name: 'Verduras' }));
    expect(screen.getByText('Mostrando 1 a 1 de 1 insumos')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Todos' }));
    fireEvent.change(screen.getByLabelText('Buscar insumo'), { target: { value: 'pol-' } });
    expect(screen.getByText('Mostrando 1 a 1 de 1 insumos')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Estado'), { target: { value: 'sin_stock' } });
    expect(screen.getByText('Ningún insumo coincide')).toBeTruthy();

    fireEvent.click(screen.getAllByRole('button', { name: /Nuevo movimiento/ })[0]);
    fireEvent.change(dialogo().getByLabelText('Cantidad'), { target: { value: '2' } });
    fireEvent.click(dialogo().getByRole('button', { name: 'Registrar' }));
    expect(await screen.findByText('Elegí el insumo')).toBeTruthy();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});
