// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import * as consultas from '../../domain/reportes/consultas';
import { retenerLecturas } from '../../state/test-support/base-prueba';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import PreguntarPage from './PreguntarPage';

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

const campo = () => screen.getByLabelText('Tu pregunta') as HTMLTextAreaElement;
const entradas = () => screen.queryAllByTestId('entrada-chat');

describe('PreguntarPage', () => {
  it('offers the nine examples and answers one as a list', async () => {
    await p.h.execute(
      "INSERT INTO producto (codigo, nombre, tipo, inventariable, stock, empresa_id) VALUES ('a', 'Arroz', 'producto', 1, 0, $1)",
      [p.empresaId],
    );
    renderPagina(<PreguntarPage />);
    expect(screen.getByText('Cosas que puedo responder')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'productos agotados' }));
    const entrada = await screen.findByTestId('entrada-chat');
    expect(within(entrada).getByText('Productos agotados')).toBeTruthy();
    expect(within(entrada).getByRole('columnheader', { name: 'Nombre' })).toBeTruthy();
    expect(within(entrada).getByText('Arroz')).toBeTruthy();
    expect(within(entrada).getByText('1 producto con stock ≤ 0.')).toBeTruthy();
    expect(screen.queryByText('Cosas que puedo responder')).toBeNull();
  });

  it('sends with Enter, clears the field, and asks a suggestion of an answer it did not understand', async () => {
    renderPagina(<PreguntarPage />);
    const enviar = screen.getByRole('button', { name: 'Enviar' });
    expect(enviar.hasAttribute('disabled')).toBe(true);
    fireEvent.change(campo(), { target: { value: '   ' } });
    expect(enviar.hasAttribute('disabled')).toBe(true);
    fireEvent.change(campo(), { target: { value: '  cuánto le debo a Ana ' } });
    fireEvent.keyDown(campo(), { key: 'Enter', shiftKey: true });
    expect(entradas()).toHaveLength(0);
    fireEvent.keyDown(campo(), { key: 'Enter' });
    expect(await screen.findByText('No te entendí')).toBeTruthy();
    expect(screen.getByText('cuánto le debo a Ana')).toBeTruthy();
    expect(campo().value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'ventas de este mes' }));
    await waitFor(() => expect(entradas()).toHaveLength(2));
    const segunda = entradas()[1];
    expect(within(segunda).getByText('Ventas este mes')).toBeTruthy();
    expect(within(segunda).getByText('0 facturas no anuladas.')).toBeTruthy();
  });

  it('shows an amount of less than nothing as the month close does, with the minus sign', async () => {
    const respuestas = [
      { tipo: 'numero', titulo: 'Ventas enero', valor: -10_000, formato: 'cop' },
      { tipo: 'lista', titulo: 'Top productos — enero', columnas: ['producto', 'cantidad', 'total'], filas: [{ producto: 'Café', cantidad: -2, total: -20_000 }] },
    ] as const;
    vi.spyOn(consultas, 'preguntar').mockImplementation(async () => structuredClone(respuestas[entradas().length]) as never);
    renderPagina(<PreguntarPage />);
    fireEvent.click(screen.getByRole('button', { name: 'ventas de este mes' }));
    await waitFor(() => expect(entradas()).toHaveLength(1));
    expect(within(entradas()[0]).getByText((_, el) => el?.tagName === 'P' && el.textContent?.replace(/\s/gu, ' ') === '−$ 10.000')).toBeTruthy();
    fireEvent.change(campo(), { target: { value: 'top productos' } });
    fireEvent.keyDown(campo(), { key: 'Enter' });
    await waitFor(() => expect(entradas()).toHaveLength(2));
    expect(within(entradas()[1]).getByRole('cell', { name: '−20.000' })).toBeTruthy();
    expect(within(entradas()[1]).getByRole('cell', { name: '−2' })).toBeTruthy();
  });

  it('an answer that comes late keeps the next question typed meanwhile', async () => {
    renderPagina(<PreguntarPage />);
    soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.change(campo(), { target: { value: 'productos agotados' } });
    fireEvent.keyDown(campo(), { key: 'Enter' });
    expect(await screen.findByText('Buscando en tu base…')).toBeTruthy();
    fireEvent.change(campo(), { target: { value: 'ventas de marzo' } });
    soltar();
    await waitFor(() => expect(entradas()).toHaveLength(1));
    expect(screen.queryByText('Buscando en tu base…')).toBeNull();
    expect(campo().value).toBe('ventas de marzo');
  });

  it('a question asked from an example leaves what is in the field', async () => {
    renderPagina(<PreguntarPage />);
    fireEvent.change(campo(), { target: { value: 'cuánto me debe' } });
    fireEvent.click(screen.getByRole('button', { name: 'productos agotados' }));
    await waitFor(() => expect(entradas()).toHaveLength(1));
    expect(within(entradas()[0]).getByText('Productos agotados')).toBeTruthy();
    expect(campo().value).toBe('cuánto me debe');
  });

  it('a failing answer becomes "Falló la consulta" and keeps the typed text; a second question meanwhile is ignored', async () => {
    let soltar: (e: Error) => void = () => {};
    const espia = vi.spyOn(consultas, 'preguntar').mockImplementation(
      () => new Promise((_, reject) => (soltar = reject)),
    );
    renderPagina(<PreguntarPage />);
    fireEvent.change(campo(), { target: { value: 'utilidad' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enviar' }));
    expect(await screen.findByText('Buscando en tu base…')).toBeTruthy();
    fireEvent.keyDown(campo(), { key: 'Enter' });
    expect(espia).toHaveBeenCalledTimes(1);
    soltar(new Error('disco lleno'));
    expect(await screen.findByText('Falló la consulta')).toBeTruthy();
    expect(screen.getByText('disco lleno')).toBeTruthy();
    expect(campo().value).toBe('utilidad');
    expect(entradas()).toHaveLength(1);
  });
});
