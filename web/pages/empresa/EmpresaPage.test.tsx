// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { listarUsuarios } from '../../domain/identidad/usuarios';
import { useAuth } from '../../state/auth-store';
import { baseActual, nuevaBase } from '../../state/test-support/base-prueba';
import { crearEmpresa, useEmpresaActiva } from '../../state/empresa';
import { leerEmpresa } from '../../domain/empresas/empresas';
import { falloDeNube } from '../../domain/errores';
import { renderPagina } from '../test-support/renderPagina';
import { pasarUnReintento } from '../test-support/reintento';
import EmpresaPage from './EmpresaPage';
import { LecturasDeLaPantalla } from '../../app/layout/LecturasDeLaPantalla';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
const nube = vi.hoisted(() => ({ push: vi.fn<(id: number) => Promise<boolean>>() }));
vi.mock('../../state/nube/sync', () => ({
  cloudPushEmpresa: nube.push,
  isOnline: () => true,
  RechazoNube: class RechazoNube extends Error {},
}));

beforeEach(async () => {
  nube.push.mockReset().mockResolvedValue(false);
  await nuevaBase();
  useEmpresaActiva.setState({ activaId: null, loading: false });
  const [admin] = await listarUsuarios(await baseActual());
  useAuth.setState({ usuario: admin, cargando: false });
});

afterEach(cleanup);

const campo = (nombre: string) => screen.getByLabelText(nombre) as HTMLInputElement;

function elegirArchivo(bytes: number) {
  const archivo = new File([new Uint8Array(bytes)], 'logo.png', { type: 'image/png' });
  const input = campo('Archivo del logo');
  fireEvent.change(input, { target: { files: [archivo] } });
}

describe('EmpresaPage', () => {
  it('shows only "Cargando empresa…" without an active company', async () => {
    renderPagina(<EmpresaPage />);
    expect(screen.getByText('Cargando empresa…')).toBeTruthy();
    await act(() => Promise.resolve());
    expect(screen.queryByText('Datos fiscales')).toBeNull();
  });

  it('says a company that could not be read could not, and shows its form once a retry reads it', async () => {
    const id = await crearEmpresa({ nit: '900', razon_social: 'Uno SAS', regimen: 'simple', responsable_iva: 0 });
    useEmpresaActiva.setState({ activaId: id });
    const h = await baseActual();
    await h.execute('ALTER TABLE empresa RENAME TO empresa_fuera');
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      renderPagina(
        <LecturasDeLaPantalla>
          <EmpresaPage />
        </LecturasDeLaPantalla>,
      );
      expect(await screen.findByText('No se pudieron leer los datos')).toBeTruthy();
      await h.execute('ALTER TABLE empresa_fuera RENAME TO empresa');
      await pasarUnReintento();
      expect(((await screen.findByLabelText(/^Razón social/)) as HTMLInputElement).value).toBe('Uno SAS');
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('accepts a logo of 300,000 bytes, refuses one byte more, and stores it only on saving', async () => {
    const id = await crearEmpresa({ nit: '900', razon_social: 'Uno', regimen: 'simple', responsable_iva: 0 });
    renderPagina(<EmpresaPage />);
    await screen.findByText('Datos fiscales');

    elegirArchivo(300_001);
    expect(await screen.findByText('Logo muy grande')).toBeTruthy();
    expect(screen.getByText('Usá una imagen de menos de 300 KB')).toBeTruthy();
    expect(screen.queryByAltText('Logo de la empresa')).toBeNull();
    expect(campo('Archivo del logo').value).toBe('');

    elegirArchivo(300_000);
    expect(await screen.findByText('Logo cargado')).toBeTruthy();
    const img = screen.getByAltText('Logo de la empresa') as HTMLImageElement;
    expect(img.src.startsWith('data:image/png;base64,')).toBe(true);
    expect(screen.getByRole('button', { name: 'Cambiar' })).toBeTruthy();
    expect((await leerEmpresa(await baseActual(), id))?.logo_base64).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    expect(await screen.findByText('Empresa actualizada')).toBeTruthy();
    expect((await leerEmpresa(await baseActual(), id))?.logo_base64).toBe(img.getAttribute('src'));
  });

  it('saves only the fields changed on the page: what another writer changed while it was open stays, before and after a save', async () => {
    const id = await crearEmpresa({ nit: '900', razon_social: 'Uno SAS', nombre_comercial: 'Uno', regimen: 'simple', responsable_iva: 0 });
    renderPagina(<EmpresaPage />);
    await screen.findByText('Datos fiscales');
    const empresa = async () => leerEmpresa(await baseActual(), id);

    await (await baseActual()).execute("UPDATE empresa SET telefono = '3001234567' WHERE id = $1", [id]);
    fireEvent.change(campo('Dirección'), { target: { value: 'Calle 10 # 5-32' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    await screen.findByText('Empresa actualizada');
    expect(await empresa()).toMatchObject({ telefono: '3001234567', direccion: 'Calle 10 # 5-32' });

    // The next save starts from what was saved: the address, changed since by another writer, stays.
    await (await baseActual()).execute("UPDATE empresa SET direccion = 'Carrera 7 # 1-10' WHERE id = $1", [id]);
    fireEvent.change(campo('Departamento'), { target: { value: 'Cundinamarca' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    await waitFor(async () => expect(await empresa()).toMatchObject({ direccion: 'Carrera 7 # 1-10', departamento: 'Cundinamarca' }));
  });

  it('stores an emptied trade name as empty text and keeps digits only in NIT and DV', async () => {
    const id = await crearEmpresa({ nit: '900', razon_social: 'Uno SAS', nombre_comercial: 'Uno', regimen: 'simple', responsable_iva: 0 });
    renderPagina(<EmpresaPage />);
    await screen.findByText('Datos fiscales');
    fireEvent.change(campo('Nombre comercial'), { target: { value: '' } });
    fireEvent.change(campo('NIT *'), { target: { value: '901-22a' } });
    fireEvent.change(campo('DV'), { target: { value: 'k3' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    await screen.findByText('Empresa actualizada');
    expect(await leerEmpresa(await baseActual(), id)).toMatchObject({ nombre_comercial: '', nit: '90122', dv: '3', direccion: null });
  });

  it('keeps the edits and shows the unique-constraint message when the NIT belongs to another company', async () => {
    await crearEmpresa({ nit: '111111', razon_social: 'Otra', regimen: 'simple', responsable_iva: 0 });
    const id = await crearEmpresa({ nit: '222222', razon_social: 'Activa', regimen: 'simple', responsable_iva: 0 });
    renderPagina(<EmpresaPage />);
    await screen.findByText('Datos fiscales');
    fireEvent.change(campo('NIT *'), { target: { value: '111111' } });
    fireEvent.change(campo('Dirección'), { target: { value: 'Calle 1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    expect(await screen.findByText('No se pudo guardar')).toBeTruthy();
    expect(screen.getByText('Ya existe una empresa con ese NIT')).toBeTruthy();
    expect(campo('NIT *').value).toBe('111111');
    expect(campo('Dirección').value).toBe('Calle 1');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Guardar cambios' }).hasAttribute('disabled')).toBe(false));
    expect((await leerEmpresa(await baseActual(), id))?.nit).toBe('222222');
  });

  it.each([
    ['the linked cloud company was updated', () => nube.push.mockResolvedValue(true), 'Sincronizado con la nube'],
    [
      'the cloud cannot be reached',
      () => nube.push.mockRejectedValue(falloDeNube({ message: 'TypeError: Failed to fetch', code: '' }, 0)),
      'Sin conexión ahora; se sincronizará cuando vuelva.',
    ],
    [
      'the cloud failed',
      () => nube.push.mockRejectedValue(falloDeNube({ message: 'Internal Server Error', code: 'XX000' }, 500)),
      'El servicio de la nube tuvo un error (500). Probá de nuevo en unos minutos. Los cambios quedaron guardados en este equipo y se vuelven a enviar en la próxima sincronización.',
    ],
    [
      'the cloud refused the change',
      async () => {
        const { RechazoNube } = await import('../../state/nube/sync');
        nube.push.mockRejectedValue(new RechazoNube('La nube no aceptó los datos de la empresa.'));
      },
      'La nube no aceptó los datos de la empresa. Los cambios quedaron solo en este equipo.',
    ],
  ])('after a local save, tells when %s', async (_caso, preparar, aviso) => {
    await preparar();
    const id = await crearEmpresa({ nit: '900', razon_social: 'Uno', regimen: 'simple', responsable_iva: 0 });
    renderPagina(<EmpresaPage />);
    await screen.findByText('Datos fiscales');
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    expect(await screen.findByText(aviso)).toBeTruthy();
    expect(screen.getByText('Empresa actualizada')).toBeTruthy();
    expect(nube.push).toHaveBeenCalledWith(id);
  });

  it("says a failure of the cloud failed, with the service's words under Detalle, never that it is offline", async () => {
    nube.push.mockRejectedValue(falloDeNube({ message: 'Internal Server Error', code: 'XX000' }, 500));
    await crearEmpresa({ nit: '900', razon_social: 'Uno', regimen: 'simple', responsable_iva: 0 });
    renderPagina(<EmpresaPage />);
    await screen.findByText('Datos fiscales');
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    expect(await screen.findByText('La nube no guardó los cambios')).toBeTruthy();
    expect(screen.getByText('Detalle')).toBeTruthy();
    expect(screen.getByText('HTTP 500 · XX000 · Internal Server Error')).toBeTruthy();
    expect(screen.queryByText(/Sin conexión/)).toBeNull();
  });

  it('does not push to the cloud when the local save fails', async () => {
    await crearEmpresa({ nit: '111', razon_social: 'Otra', regimen: 'simple', responsable_iva: 0 });
    await crearEmpresa({ nit: '222', razon_social: 'Activa', regimen: 'simple', responsable_iva: 0 });
    renderPagina(<EmpresaPage />);
    await screen.findByText('Datos fiscales');
    fireEvent.change(campo('NIT *'), { target: { value: '111' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    await screen.findByText('No se pudo guardar');
    expect(nube.push).not.toHaveBeenCalled();
  });
});
