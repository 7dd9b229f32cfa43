// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { ivasTarde } from '../test-support/ivasTarde';
import { otraEmpresa, sembrarProducto } from '../../domain/catalogo/testing/semillas';
import { retenerLecturas } from '../../state/test-support/base-prueba';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import ProductosPage from './ProductosPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina();
});

let soltar = () => {};

afterEach(() => {
  soltar();
  cleanup();
  vi.restoreAllMocks();
});

const espacios = (t: string) => t.replace(/\s/g, ' ');
const dialogo = () => within(screen.getByRole('dialog'));

describe('ProductosPage', () => {
  it('creates a product with code, cost and a price typed with separators, then refuses its code again', async () => {
    renderPagina(<ProductosPage />);
    expect(await screen.findByText('Tu catálogo está vacío')).toBeTruthy();

    fireEvent.click(screen.getAllByRole('button', { name: /Nuevo producto/ })[0]);
    expect(screen.getByRole('heading', { name: 'Nuevo producto' })).toBeTruthy();
    expect(dialogo().getByRole('button', { name: 'Guardar' }).hasAttribute('disabled')).toBe(true);
    expect((dialogo().getByLabelText('Impuesto (IVA)') as HTMLSelectElement).selectedOptions[0].textContent).toBe('IVA 0% (Exento) (0%)');
    fireEvent.change(dialogo().getByLabelText('Nombre'), { target: { value: ' Café de origen ' } });
    fireEvent.change(dialogo().getByLabelText('Código / SKU'), { target: { value: 'CAF-1' } });
    const precio = dialogo().getByLabelText('Precio de venta') as HTMLInputElement;
    fireEvent.change(precio, { target: { value: '1.500,75' } });
    expect(espacios(precio.value)).toBe('$ 150.075');
    fireEvent.change(precio, { target: { value: '' } });
    expect(precio.value).toBe('');
    fireEvent.change(precio, { target: { value: '6500' } });
    fireEvent.change(dialogo().getByLabelText('Costo'), { target: { value: '2500' } });
    fireEvent.click(dialogo().getByLabelText('Controlar inventario (stock)'));
    fireEvent.click(dialogo().getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('Producto creado')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    const panel = within(await screen.findByRole('region', { name: 'Detalle de Café de origen' }));
    expect(panel.getByText('SKU: CAF-1')).toBeTruthy();
    expect(panel.getByText('62%')).toBeTruthy();
    expect(await p.h.select('SELECT codigo, precio_venta, costo, inventariable, es_plato FROM producto')).toEqual([
      { codigo: 'CAF-1', precio_venta: 6500, costo: 2500, inventariable: 1, es_plato: 1 },
    ]);
    const fila = within(screen.getByRole('table')).getByText('Café de origen').closest('tr') as HTMLElement;
    expect(within(fila).getByText('Sin stock')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: /Nuevo producto/ }));
    fireEvent.change(dialogo().getByLabelText('Nombre'), { target: { value: 'Otro' } });
    fireEvent.change(dialogo().getByLabelText('Código / SKU'), { target: { value: 'CAF-1' } });
    fireEvent.click(dialogo().getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('No se pudo guardar')).toBeTruthy();
    expect(screen.getByText('Ese código ya lo tiene otro producto. Usá uno distinto o dejalo vacío.')).toBeTruthy();
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(await p.h.select("SELECT id FROM producto WHERE nombre = 'Otro'")).toEqual([]);
  });

  it('shows counters, tabs, states, pages, the recipe tab and an edit; a refused delete says why', async () => {
    for (let i = 1; i <= 11; i++) await sembrarProducto(p.h, { nombre: `Gaseosa ${String(i).padStart(2, '0')}`, empresaId: p.empresaId, categoria: 'Bebidas', precio: 3000, stock: 10 });
    const plato = await sembrarProducto(p.h, { nombre: 'Bandeja', empresaId: p.empresaId, precio: 20000, costo: 9000, inventariable: 0, stock: -2 });
    const arroz = await sembrarProducto(p.h, { nombre: 'Arroz', empresaId: p.empresaId, costo: 2000, unidad: 'Kg', esInsumo: 1, stock: 1, stockMinimo: 5 });
    await p.h.execute('INSERT INTO receta_item (producto_id, insumo_id, cantidad) VALUES ($1, $2, 0.5)', [plato, arroz]);
    await p.h.execute("INSERT INTO movimiento_inventario (producto_id, tipo, cantidad) VALUES ($1, 'entrada', 1)", [arroz]);
    await sembrarProducto(p.h, { nombre: 'Ajeno', empresaId: await otraEmpresa(p.h) });
    renderPagina(<ProductosPage />);

    expect(await screen.findByText('Mostrando 1 a 10 de 13 productos')).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Ingredientes / Insumos 1' })).toBeTruthy();
    const stockBajo = screen.getByText('Stock bajo', { selector: 'p' }).parentElement as HTMLElement;
    expect(stockBajo.textContent).toContain('1');
    fireEvent.click(screen.getByRole('button', { name: '2' }));
    expect(screen.getByText('Mostrando 11 a 13 de 13 productos')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Categoría'), { target: { value: 'Sin categoría' } });
    expect(screen.getByText('Mostrando 1 a 2 de 2 productos')).toBeTruthy();
    const filaArroz = within(screen.getByRole('table')).getByText('Arroz').closest('tr') as HTMLElement;
    expect(within(filaArroz).getByText('1 Kg')).toBeTruthy();
    expect(within(filaArroz).getByText('Insumo')).toBeTruthy();
    const filaPlato = within(screen.getByRole('table')).getByText('Bandeja').closest('tr') as HTMLElement;
    expect(within(filaPlato).getByText('∞')).toBeTruthy();
    expect(within(filaPlato).getByText('En venta')).toBeTruthy();

    fireEvent.click(filaPlato);
    const panel = within(screen.getByRole('region', { name: 'Detalle de Bandeja' }));
    expect(espacios(await panel.findByText(/^\$\s1\.000$/).then((e) => e.textContent ?? ''))).toBe('$ 1.000');
    expect(panel.getByText('95%')).toBeTruthy();
    fireEvent.click(panel.getByRole('tab', { name: 'Receta' }));
    expect(panel.getByText('0.5 Kg')).toBeTruthy();
    expect(panel.getByText('Total receta')).toBeTruthy();
    fireEvent.click(panel.getByRole('tab', { name: 'Información' }));
    fireEvent.click(panel.getByRole('button', { name: 'Editar producto' }));
    expect((dialogo().getByLabelText('Nombre') as HTMLInputElement).value).toBe('Bandeja');
    expect(dialogo().queryByLabelText('Controlar inventario (stock)')).toBeNull();
    fireEvent.change(dialogo().getByLabelText('Nombre'), { target: { value: 'Bandeja paisa' } });
    fireEvent.click(dialogo().getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('Producto actualizado')).toBeTruthy();
    expect(await screen.findByRole('region', { name: 'Detalle de Bandeja paisa' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Eliminar Arroz' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Eliminar' }));
    expect(await screen.findByText('No se pudo eliminar')).toBeTruthy();
    expect(screen.getByText(/el producto tiene movimientos de inventario/)).toBeTruthy();
    expect(within(screen.getByRole('table')).getByText('Arroz')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Eliminar Bandeja paisa' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Eliminar' }));
    expect(await screen.findByText('Producto eliminado')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('region', { name: /Detalle de/ })).toBeNull());
    expect(within(screen.getByRole('table')).queryByText('Bandeja paisa')).toBeNull();
  });

  it('a delete answered late leaves the product opened meanwhile open', async () => {
    await sembrarProducto(p.h, { nombre: 'Churrasco', empresaId: p.empresaId, precio: 30000 });
    await sembrarProducto(p.h, { nombre: 'Bandeja', empresaId: p.empresaId, precio: 20000 });
    renderPagina(<ProductosPage />);
    const fila = (nombre: string) => within(screen.getByRole('table')).getByText(nombre).closest('tr') as HTMLElement;
    await screen.findByText('Mostrando 1 a 2 de 2 productos');
    fireEvent.click(fila('Churrasco'));
    await screen.findByRole('region', { name: 'Detalle de Churrasco' });

    soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.click(screen.getByRole('button', { name: 'Eliminar Churrasco' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Eliminar' }));
    fireEvent.click(fila('Bandeja'));
    await screen.findByRole('region', { name: 'Detalle de Bandeja' });
    soltar();
    expect(await screen.findByText('Producto eliminado')).toBeTruthy();
    await waitFor(() => expect(within(screen.getByRole('table')).queryByText('Churrasco')).toBeNull());
    expect(screen.getByRole('region', { name: 'Detalle de Bandeja' })).toBeTruthy();
  });

  it('«Nuevo producto» waits for the VAT rates: a new product starts from the lowest, never from the empty list before the read', async () => {
    const soltarIvas = ivasTarde();
    renderPagina(<ProductosPage />);
    expect(await screen.findByText('Tu catálogo está vacío')).toBeTruthy();
    const nuevos = () => screen.getAllByRole('button', { name: /Nuevo producto/ });
    expect(nuevos().map((b) => b.hasAttribute('disabled'))).toEqual([true, true]);
    fireEvent.click(nuevos()[1]);
    expect(screen.queryByRole('dialog')).toBeNull();

    soltarIvas();
    await waitFor(() => expect(nuevos().map((b) => b.hasAttribute('disabled'))).toEqual([false, false]));
    fireEvent.click(nuevos()[1]);
    expect((dialogo().getByLabelText('Impuesto (IVA)') as HTMLSelectElement).selectedOptions[0].textContent).toBe('IVA 0% (Exento) (0%)');
  });
});
