// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { ToastProvider, useToast } from '../../components';
import type { Usuario } from '../../domain/identidad/usuarios';
import { useAuth } from '../../state/auth-store';
import { dejarAvisoDeIngreso, useAvisoDeIngreso } from '../../state/aviso-de-ingreso';
import { useCambioDeUsuario } from './useCambioDeUsuario';

const usuario = (id: number, nombre: string): Usuario => ({
  id,
  email: `${id}@x.co`,
  nombre,
  rol: id === 1 ? 'admin' : 'cajero',
  activo: 1,
  color: 'brand',
  last_login_at: null,
  tiene_pin: false,
});
const ANA = usuario(1, 'Ana');
const CARLA = usuario(2, 'Carla');

let avisar: (titulo: string) => void = () => {};

function Pagina() {
  useCambioDeUsuario();
  const toast = useToast();
  avisar = (titulo) => toast.error(titulo);
  return <p data-testid="ruta">{useLocation().pathname}</p>;
}

function abrir(ruta: string) {
  render(
    <MemoryRouter initialEntries={[ruta]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <ToastProvider>
        <Pagina />
      </ToastProvider>
    </MemoryRouter>,
  );
}

const ruta = () => screen.getByTestId('ruta').textContent;
const avisos = () => screen.queryAllByRole('status').map((n) => n.querySelector('p')?.textContent);
const poner = (cambios: Partial<ReturnType<typeof useAuth.getState>>) => act(() => useAuth.setState(cambios));

beforeEach(() => {
  useAuth.setState({ usuario: null, cargando: true });
  useAvisoDeIngreso.setState({ aviso: null });
});

afterEach(cleanup);

describe('a change of user', () => {
  it('keeps the address the page starts at, for the user it starts with', () => {
    abrir('/usuarios');
    poner({ usuario: ANA, cargando: false });
    expect(ruta()).toBe('/usuarios');
  });

  it('after a sign-out the next user starts at the start page, without the earlier toasts', () => {
    abrir('/usuarios');
    poner({ usuario: ANA, cargando: false });
    act(() => avisar('No se pudo guardar'));
    expect(avisos()).toEqual(['No se pudo guardar']);

    poner({ usuario: null });
    expect(ruta()).toBe('/');
    expect(avisos()).toEqual([]);

    act(() => avisar('PIN incorrecto'));
    poner({ usuario: CARLA });
    expect(ruta()).toBe('/');
    expect(avisos()).toEqual([]);
  });

  it('a sign-in from the login screen keeps the address typed before anybody signed in', () => {
    abrir('/facturas');
    poner({ usuario: null, cargando: false });
    act(() => avisar('PIN incorrecto'));
    poner({ usuario: CARLA });
    expect(ruta()).toBe('/facturas');
    expect(avisos()).toEqual([]);
  });

  it.each([
    ['stays through a sign-out and goes with the next sign-in', [null, CARLA]],
    ['goes with a switch straight to another user', [CARLA]],
  ])('what the login screen was told to show once %s', (_, pasos) => {
    abrir('/ajustes');
    poner({ usuario: ANA, cargando: false });
    const aviso = { titulo: 'Backup restaurado', resumen: '3 tablas · 40 filas restauradas', motivo: 'Ingresá de nuevo.', avisos: [] };
    act(() => dejarAvisoDeIngreso(aviso));
    for (const usuario of pasos.slice(0, -1)) {
      poner({ usuario });
      expect(useAvisoDeIngreso.getState().aviso).toEqual(aviso);
    }
    poner({ usuario: pasos[pasos.length - 1] });
    expect(useAvisoDeIngreso.getState().aviso).toBeNull();
  });

  it('a switch straight to another user goes to the start page', () => {
    abrir('/ajustes');
    poner({ usuario: ANA, cargando: false });
    poner({ usuario: CARLA });
    expect(ruta()).toBe('/');
  });
});
