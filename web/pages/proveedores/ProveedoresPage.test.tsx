// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import ProveedoresPage from './ProveedoresPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina();
});

afterEach(cleanup);

describe('ProveedoresPage', () => {
  it('keeps what was typed after Cancelar, saves with the quoted name and resets, and refuses the same NIT', async () => {
    renderPagina(<ProveedoresPage />);
    fireEvent.click(await screen.findByRole('button', { name: /Agregar primer proveedor/ }));
    const guardar = screen.getByRole('button', { name: 'Guardar' });
    expect((screen.getByLabelText('Tipo') as HTMLSelectElement).value).toBe('NIT');
    expect((screen.getByLabelText('Régimen') as HTMLSelectElement).value).toBe('comun');
    fireEvent.change(screen.getByLabelText('Nombre o razón social'), { target: { value: 'ACME SAS ' } });
    expect(guardar.hasAttribute('disabled')).toBe(true);
    fireEvent.change(screen.getByLabelText('Número'), { target: { value: '900111222' } });
    fireEvent.change(screen.getByLabelText('Régimen'), { target: { value: 'simple' } });
    fireEvent.change(screen.getByLabelText('Teléfono'), { target: { value: '601 555' } });
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    fireEvent.click(screen.getByRole('button', { name: 'Nuevo' }));
    expect((screen.getByLabelText('Número') as HTMLInputElement).value).toBe('900111222');
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('"ACME SAS " guardado')).toBeTruthy();
    const tarjeta = await screen.findByRole('group', { name: 'ACME SAS' });
    expect(within(tarjeta).getByText('NIT 900111222 · simple · 601 555')).toBeTruthy();
    expect(await p.h.select('SELECT responsable_iva, email FROM proveedor')).toEqual([{ responsable_iva: 0, email: null }]);

    fireEvent.click(screen.getByRole('button', { name: 'Nuevo' }));
    expect((screen.getByLabelText('Número') as HTMLInputElement).value).toBe('');
    fireEvent.change(screen.getByLabelText('Nombre o razón social'), { target: { value: 'Otra' } });
    fireEvent.change(screen.getByLabelText('Número'), { target: { value: '900111222' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('No se pudo guardar')).toBeTruthy();
    expect(screen.getByText('Ya existe un proveedor con ese documento')).toBeTruthy();
    expect((screen.getByLabelText('Nombre o razón social') as HTMLInputElement).value).toBe('Otra');
  });
});
