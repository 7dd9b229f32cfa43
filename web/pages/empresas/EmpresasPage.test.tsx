// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { listarUsuarios } from '../../domain/identidad/usuarios';
import { useAuth } from '../../state/auth-store';
import { baseActual, nuevaBase } from '../../state/test-support/base-prueba';
import { crearEmpresa, useEmpresaActiva, type Empresa } from '../../state/empresa';
import { AVISO_BORRAR_EMPRESA } from '../../domain/empresas/empresas';
import { renderPagina } from '../test-support/renderPagina';
import EmpresasPage from './EmpresasPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

beforeEach(async () => {
  await nuevaBase();
  useEmpresaActiva.setState({ activaId: null, loading: false });
  const [admin] = await listarUsuarios(await baseActual());
  useAuth.setState({ usuario: admin, cargando: false });
});

afterEach(cleanup);

async function empresas(): Promise<Empresa[]> {
  return (await baseActual()).select<Empresa>('SELECT * FROM empresa ORDER BY id');
}

const campo = (nombre: string) => screen.getByLabelText(nombre) as HTMLInputElement;
const escribir = (nombre: string, valor: string) => fireEvent.change(campo(nombre), { target: { value: valor } });
const tarjeta = (nombre: string) => screen.getByRole('group', { name: nombre });

const uno = { nit: '900111', razon_social: 'Alfa SAS', regimen: 'simple', responsable_iva: 0 as const };

describe('EmpresasPage', () => {
  it('refuses blanks and a repeated NIT, keeping the form; creates a general company that becomes active', async () => {
    await crearEmpresa(uno);
    renderPagina(<EmpresasPage />);
    await screen.findByRole('group', { name: 'Alfa SAS' });
    expect(screen.getByText('¿Para qué sirve esto?')).toBeTruthy();
    expect((within(tarjeta('Alfa SAS')).getByRole('button', { name: 'Eliminar' }) as HTMLButtonElement).title).toBe(
      'No podés eliminar la única empresa',
    );

    fireEvent.click(screen.getByRole('button', { name: 'Nueva empresa' }));
    escribir('NIT *', '123');
    escribir('Razón social *', '   ');
    fireEvent.click(screen.getByRole('button', { name: 'Crear empresa' }));
    expect(await screen.findByText('Faltan datos')).toBeTruthy();

    escribir('NIT *', '900-111');
    expect(campo('NIT *').value).toBe('900111');
    escribir('Razón social *', 'Beta SAS');
    fireEvent.click(screen.getByRole('button', { name: 'Crear empresa' }));
    expect(await screen.findByText('NIT duplicado')).toBeTruthy();
    expect(screen.getByText('Ya existe una empresa con ese NIT')).toBeTruthy();
    expect(campo('Razón social *').value).toBe('Beta SAS');

    escribir('NIT *', '800222');
    escribir('DV', '4');
    fireEvent.click(screen.getByRole('button', { name: 'Crear empresa' }));
    expect(await screen.findByText('Empresa creada')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Crear empresa' })).toBeNull();

    const nueva = (await empresas()).find((e) => e.razon_social === 'Beta SAS');
    expect(nueva).toMatchObject({ nit: '800222', dv: '4', tipo_negocio: 'general', subtipo_negocio: 'general', modulos: null });
    expect(useEmpresaActiva.getState().activaId).toBe(nueva?.id);
    const beta = await screen.findByRole('group', { name: 'Beta SAS' });
    expect(within(beta).getByText('activa')).toBeTruthy();
    expect(within(beta).getByText('Editar datos')).toBeTruthy();
    expect(within(beta).queryByRole('button', { name: /Usar esta/ })).toBeNull();
    expect(within(tarjeta('Alfa SAS')).getByRole('button', { name: /Usar esta/ })).toBeTruthy();

    // The form opens again empty.
    fireEvent.click(screen.getByRole('button', { name: 'Nueva empresa' }));
    expect(campo('Razón social *').value).toBe('');
  });

  it('switches with "Usar esta" and deletes the active one of two after a truthful confirmation', async () => {
    const alfa = await crearEmpresa(uno);
    await crearEmpresa({ ...uno, nit: '800', razon_social: 'Beta SAS', responsable_iva: 1 });
    renderPagina(<EmpresasPage />);
    const alfaCard = await screen.findByRole('group', { name: 'Alfa SAS' });
    expect(within(tarjeta('Beta SAS')).getByText('Régimen simple · Responsable IVA')).toBeTruthy();

    fireEvent.click(within(alfaCard).getByRole('button', { name: /Usar esta/ }));
    expect(await screen.findByText('Cambiaste de empresa')).toBeTruthy();
    expect(useEmpresaActiva.getState().activaId).toBe(alfa);

    fireEvent.click(within(tarjeta('Alfa SAS')).getByRole('button', { name: 'Eliminar' }));
    const dialogo = await screen.findByRole('dialog');
    expect(within(dialogo).getByText('¿Eliminar Alfa SAS?')).toBeTruthy();
    expect(within(dialogo).getByText(AVISO_BORRAR_EMPRESA)).toBeTruthy();
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Sí, eliminar' }));
    expect(await screen.findByText('Empresa eliminada')).toBeTruthy();

    const quedan = await empresas();
    expect(quedan.map((e) => e.razon_social)).toEqual(['Beta SAS']);
    expect(useEmpresaActiva.getState().activaId).toBe(quedan[0].id);
    await waitFor(() => expect(screen.queryByRole('group', { name: 'Alfa SAS' })).toBeNull());
  });
});
