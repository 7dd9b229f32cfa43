// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { baseActual, nuevaBase } from '../../state/test-support/base-prueba';
import { useEmpresaActiva, type Empresa } from '../../state/empresa';
import { TIPO_NEGOCIO_FIJO, VERTICALES } from '../../domain/empresas/verticales';
import { renderPagina } from '../test-support/renderPagina';
import OnboardingPage from './OnboardingPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

beforeEach(async () => {
  await nuevaBase();
  useEmpresaActiva.setState({ activaId: null, loading: false });
});

afterEach(cleanup);

const siguiente = () => screen.getByRole('button', { name: /Siguiente/ });
const campo = (nombre: string) => screen.getByLabelText(nombre) as HTMLInputElement;
const escribir = (nombre: string, valor: string) => fireEvent.change(campo(nombre), { target: { value: valor } });
const modulosMarcados = () =>
  screen
    .getAllByRole('checkbox')
    .filter((c) => (c as HTMLInputElement).checked)
    .map((c) => c.closest('label')?.querySelector('span span')?.textContent);

describe('OnboardingPage', () => {
  it("starts from the business type chosen on the start page's copy of the first step, once", () => {
    const w = window as unknown as Record<string, unknown>;
    w.__qeloEleccionPrevia = { vertical: 'servicios' };
    renderPagina(<OnboardingPage />);
    expect(screen.getByText('1 de 5')).toBeTruthy();
    expect(screen.getByRole('button', { name: /^Servicios/ }).getAttribute('aria-pressed')).toBe('true');
    expect(w.__qeloEleccionPrevia).toBeUndefined();
    fireEvent.click(siguiente());
    expect(screen.getByText('Preseleccionamos lo típico de Servicios', { exact: false })).toBeTruthy();
    cleanup();

    renderPagina(<OnboardingPage />);
    expect(screen.getByText('1 de 5')).toBeTruthy();
    expect(siguiente().hasAttribute('disabled')).toBe(true);
  });

  it('opens each step only when its data is there, and keeps values going back and forth', () => {
    renderPagina(<OnboardingPage />);
    expect(screen.getByText('1 de 5')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Atrás' }).hasAttribute('disabled')).toBe(true);
    expect(siguiente().hasAttribute('disabled')).toBe(true);
    // The vertical cannot be changed later (Ajustes shows it fixed): the first step says so.
    expect(screen.getByText(`Ajustamos la app a tu operación. ${TIPO_NEGOCIO_FIJO}`)).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/cambiarlo después/);

    fireEvent.click(screen.getByRole('button', { name: /^Restaurante/ }));
    fireEvent.click(siguiente());
    expect(screen.getByText(/Preseleccionamos lo típico de Restaurante \/ Comida\./)).toBeTruthy();
    expect(screen.getByText('Mesas / Salón')).toBeTruthy();
    for (const c of screen.getAllByRole('checkbox')) if ((c as HTMLInputElement).checked) fireEvent.click(c);
    expect(siguiente().hasAttribute('disabled')).toBe(true);

    // Another vertical starts again from its own preset, without the restaurant-only modules.
    fireEvent.click(screen.getByRole('button', { name: 'Atrás' }));
    fireEvent.click(screen.getByRole('button', { name: /^Tienda de productos/ }));
    fireEvent.click(siguiente());
    expect(screen.queryByText('Mesas / Salón')).toBeNull();
    expect(screen.queryByText('Cocina (KDS)')).toBeNull();
    expect(modulosMarcados()).toHaveLength(VERTICALES.retail.modulos.length);
    fireEvent.click(siguiente());

    escribir('Razón social o nombre *', 'A');
    expect(siguiente().hasAttribute('disabled')).toBe(true);
    escribir('Razón social o nombre *', '   ');
    expect(siguiente().hasAttribute('disabled')).toBe(true);
    escribir('Razón social o nombre *', 'Ferretería Central');
    fireEvent.click(siguiente());

    escribir('NIT / Cédula *', '12a3-45');
    expect(campo('NIT / Cédula *').value).toBe('12345');
    expect(siguiente().hasAttribute('disabled')).toBe(true);
    escribir('DV', 'x');
    expect(campo('DV').value).toBe('');
    escribir('NIT / Cédula *', '123456');
    fireEvent.click(siguiente());
    expect(screen.getByText('5 de 5')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Atrás' }));
    expect(campo('NIT / Cédula *').value).toBe('123456');
    fireEvent.click(screen.getByRole('button', { name: 'Atrás' }));
    expect(campo('Razón social o nombre *').value).toBe('Ferretería Central');
  });

  it('shows the error of a failed finish on step 5, and finishing again completes one company', async () => {
    const h = await baseActual();
    await h.execute(
      `CREATE TRIGGER falla_bandera BEFORE INSERT ON configuracion WHEN NEW.clave = 'onboarding_completo'
       BEGIN SELECT RAISE(ABORT, 'disco lleno'); END`,
    );
    const { queryClient } = renderPagina(<OnboardingPage />);
    const invalidar = vi.spyOn(queryClient, 'invalidateQueries');

    fireEvent.click(screen.getByRole('button', { name: /^Servicios/ }));
    fireEvent.click(siguiente());
    fireEvent.click(screen.getByRole('checkbox', { name: /^Inventario/ }));
    fireEvent.click(siguiente());
    escribir('Razón social o nombre *', ' Estudio Uno ');
    fireEvent.click(siguiente());
    escribir('NIT / Cédula *', '900123456');
    fireEvent.click(siguiente());

    fireEvent.click(screen.getByRole('button', { name: /Listo, empezar/ }));
    expect((await screen.findByRole('alert')).textContent).toContain('disco lleno');
    expect(screen.getByText('5 de 5')).toBeTruthy();
    expect(invalidar).not.toHaveBeenCalled();

    await h.execute('DROP TRIGGER falla_bandera');
    fireEvent.click(screen.getByRole('button', { name: /Listo, empezar/ }));
    await waitFor(() => expect(invalidar).toHaveBeenCalledWith({ queryKey: ['onboarding'] }));
    expect(screen.queryByRole('alert')).toBeNull();

    const filas = await h.select<Empresa>('SELECT * FROM empresa');
    expect(filas).toHaveLength(1);
    expect(filas[0]).toMatchObject({ razon_social: 'Estudio Uno', nit: '900123456', dv: null, email: null });
    expect(JSON.parse(filas[0].modulos ?? '')).toEqual([...VERTICALES.servicios.modulos, 'inventario']);
    expect(useEmpresaActiva.getState().activaId).toBe(filas[0].id);
  });
});
