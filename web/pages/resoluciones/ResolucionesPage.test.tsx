// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { baseActual, nuevaBase } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import { listarUsuarios } from '../../domain/identidad/usuarios';
import { renderPagina } from '../test-support/renderPagina';
import ResolucionesPage from './ResolucionesPage';
import { RELOJES_DEL_DIA, fijarHoraEnCadaPrueba, diaTienda } from '../../domain/tiempoDePrueba';
import { formatDate } from '../../components/format';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

beforeEach(async () => {
  const h = await nuevaBase();
  await h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('900', 'Tienda', 'comun')");
  const [admin] = await listarUsuarios(h);
  useAuth.setState({ usuario: admin, cargando: false });
});

afterEach(cleanup);

const campo = (nombre: string | RegExp) => screen.getByLabelText(nombre) as HTMLInputElement;
const escribir = (nombre: string, valor: string) => fireEvent.change(campo(nombre), { target: { value: valor } });
const tarjeta = (prefijo: string) => screen.getByRole('group', { name: new RegExp(`^Resolución ${prefijo} `) });

describe('ResolucionesPage', () => {
  // The form's day and the ranges' validity in the shop's days, in the evening (when the UTC day
  // is already the next) as in the morning.
  describe.each(RELOJES_DEL_DIA)('at $nombre', ({ instante }) => {
    fijarHoraEnCadaPrueba(instante);

    it('checks the form in order, saves an active resolution and shows its consumption', async () => {
      renderPagina(<ResolucionesPage />);
      expect(await screen.findByText('Necesitás una resolución DIAN')).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: /Cargar resolución/ }));
      expect(campo('Prefijo').value).toBe('SETP');
      expect(campo('Fecha resolución').value).toBe(diaTienda());
      expect(campo('Desde').value).toBe('1');
      expect(campo('Hasta').value).toBe('5000');
      expect(campo(/^Vigencia \(meses\)/).value).toBe('24');
      expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(true);

      const guardar = () => fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
      escribir('Nº resolución DIAN', '   ');
      escribir('Hasta', '1');
      guardar();
      expect((await screen.findByRole('alert')).textContent).toBe('Número de resolución requerido');
      escribir('Nº resolución DIAN', '18760000001');
      guardar();
      await waitFor(() =>
        expect(screen.getByRole('alert').textContent).toBe('Rango inválido: desde debe ser menor que hasta'),
      );
      escribir('Desde', '');
      escribir('Hasta', '100');
      guardar();
      await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Desde debe ser mayor o igual a 1'));
      escribir('Desde', '1');
      escribir('Prefijo', 'fe');
      expect(campo('Prefijo').value).toBe('FE');
      guardar();

      expect(await screen.findByText('Resolución cargada')).toBeTruthy();
      expect(screen.getByText('Ya está activa, vas a usarla al emitir')).toBeTruthy();
      expect(screen.queryByRole('dialog')).toBeNull();
      const fe = await waitFor(() => tarjeta('FE'));
      expect(within(fe).getByText('activa')).toBeTruthy();
      expect(within(fe).getByText('Resolución 18760000001 · Rango 1–100')).toBeTruthy();
      expect(within(fe).getByText('Consumo 0 / 100')).toBeTruthy();
      expect(within(fe).getByText('0%')).toBeTruthy();
      expect(screen.getByText('Solo una resolución activa a la vez.')).toBeTruthy();
    });

    it('activates an older row and marks the active one about to run out', async () => {
      const h = await baseActual();
      await h.execute(
        `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, activa)
         VALUES (1, 'VIEJ', '1', $1, 1, 5000, 4025, 0), (1, 'NUEV', '2', $1, 1, 5000, 4001, 1)`,
        [diaTienda()],
      );
      renderPagina(<ResolucionesPage />);
      const nueva = await waitFor(() => tarjeta('NUEV'));
      expect(within(nueva).getByText('80%')).toBeTruthy();
      expect(within(nueva).queryByText('por agotarse')).toBeNull();
      const vieja = tarjeta('VIEJ');
      expect(within(vieja).getByText('inactiva')).toBeTruthy();
      expect(within(vieja).getByText('81%')).toBeTruthy();
      expect(within(vieja).queryByText('por agotarse')).toBeNull();

      fireEvent.click(within(vieja).getByRole('button', { name: /Activar/ }));
      expect(await screen.findByText('Resolución activada')).toBeTruthy();
      await waitFor(() => expect(within(tarjeta('VIEJ')).getByText('por agotarse')).toBeTruthy());
      expect(within(tarjeta('NUEV')).getByRole('button', { name: /Activar/ })).toBeTruthy();
    });

    it('shows a range past its validity as expired, active or not, and since when', async () => {
      const h = await baseActual();
      await h.execute(
        `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, vigencia_meses, activa)
         VALUES (1, 'VIEJ', '1', '2020-03-11', 1, 5000, 10, 24, 0), (1, 'VENC', '2', '2022-02-01', 1, 5000, 10, 12, 1),
                (1, 'VIGE', '3', $1, 1, 5000, 10, 24, 0)`,
        [diaTienda()],
      );
      renderPagina(<ResolucionesPage />);
      const vencida = await waitFor(() => tarjeta('VENC'));
      expect(within(vencida).getByText('vencida')).toBeTruthy();
      expect(within(vencida).queryByText('activa')).toBeNull();
      expect(within(vencida).getByText(`Venció el ${formatDate('2023-02-01')}`)).toBeTruthy();
      expect(within(tarjeta('VIEJ')).getByText('vencida')).toBeTruthy();
      expect(within(tarjeta('VIEJ')).getByText(`Venció el ${formatDate('2022-03-11')}`)).toBeTruthy();
      expect(within(tarjeta('VIGE')).getByText('inactiva')).toBeTruthy();
      expect(within(tarjeta('VIGE')).queryByText(/^Venció/)).toBeNull();
    });
  });

  it('keeps the typed values and shows the error when there is no company', async () => {
    const h = await baseActual();
    await h.execute('DELETE FROM empresa');
    renderPagina(<ResolucionesPage />);
    fireEvent.click(await screen.findByRole('button', { name: /Cargar resolución/ }));
    escribir('Nº resolución DIAN', '777');
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    expect((await screen.findByRole('alert')).textContent).toBe('No hay empresa configurada');
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Cargar resolución/ }));
    expect(campo('Nº resolución DIAN').value).toBe('777');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
