// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { sembrarProducto, sembrarVenta } from '../../domain/catalogo/testing/semillas';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import MargenesPage from './MargenesPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina();
});

afterEach(cleanup);

const espacios = (t: string | null) => (t ?? '').replace(/\s/g, ' ');
const celdas = (nombre: string) =>
  Array.from((screen.getByText(nombre).closest('tr') as HTMLElement).querySelectorAll('td')).map((td) => espacios(td.textContent));

describe('MargenesPage', () => {
  it('shows each priced product against its effective cost, the counters, filter and sorts', async () => {
    const burger = await sembrarProducto(p.h, { nombre: 'Burger', empresaId: p.empresaId, precio: 10000, costo: 7000, categoria: 'Platos' });
    const carne = await sembrarProducto(p.h, { nombre: 'Carne', empresaId: p.empresaId, costo: 1500 });
    const queso = await sembrarProducto(p.h, { nombre: 'Queso', empresaId: p.empresaId, costo: 4000 });
    await p.h.execute('INSERT INTO receta_item (producto_id, insumo_id, cantidad) VALUES ($1, $2, 2), ($1, $3, 0.5)', [burger, carne, queso]);
    const jugo = await sembrarProducto(p.h, { nombre: 'Jugo', empresaId: p.empresaId, precio: 10000, costo: 12000, categoria: 'Bebidas' });
    await sembrarProducto(p.h, { nombre: 'Agua', empresaId: p.empresaId, precio: 3000, categoria: 'Bebidas' });
    await sembrarVenta(p.h, {
      empresaId: p.empresaId,
      fecha: new Date().toISOString(),
      lineas: [{ productoId: jugo, cantidad: 3, subtotal: 30000, total: 35700 }],
    });
    renderPagina(<MargenesPage />);

    await screen.findByText('Burger');
    expect(celdas('Burger')).toEqual(['BurgerPlatosreceta', '$ 10.000', '$ 5.000', '$ 5.000', '50%', '0', '$ 0']);
    expect(celdas('Jugo')).toEqual(['JugoBebidas', '$ 10.000', '$ 12.000', '−$ 2.000', '-20%', '3', '−$ 6.000']);
    expect(celdas('Agua')).toEqual(['AguaBebidas', '$ 3.000', '—', '—', '—', '0', '$ 0']);
    expect(screen.getByText('Margen promedio').parentElement?.textContent).toContain('15%');
    expect(espacios(screen.getByText('Ganancia estimada').parentElement?.textContent ?? '')).toContain('−$ 6.000');
    const filas = () => within(screen.getByRole('table')).getAllByRole('row').slice(1).map((r) => r.querySelector('p')?.textContent);
    expect(filas()).toEqual(['Agua', 'Burger', 'Jugo']);
    fireEvent.change(screen.getByLabelText('Ordenar'), { target: { value: 'vendidos' } });
    expect(filas()).toEqual(['Jugo', 'Agua', 'Burger']);
    fireEvent.change(screen.getByLabelText('Categoría'), { target: { value: 'Platos' } });
    expect(filas()).toEqual(['Burger']);
    expect(screen.getByRole('link', { name: 'Menú' }).getAttribute('href')).toBe('/menu');
  });

  it('says there is nothing when no product has a price', async () => {
    await sembrarProducto(p.h, { nombre: 'Gratis', empresaId: p.empresaId });
    renderPagina(<MargenesPage />);
    expect(await screen.findByText('Sin productos con precio')).toBeTruthy();
  });
});
