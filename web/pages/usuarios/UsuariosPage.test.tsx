// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import * as usuarios from '../../domain/identidad/usuarios';
import type { Usuario } from '../../domain/identidad/usuarios';
import { baseActual, contextoDePrueba, nuevaBase } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import { renderPagina } from '../test-support/renderPagina';
import UsuariosPage from './UsuariosPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let admin: Usuario;

const crearUsuario = (datos: usuarios.NuevoUsuario) => usuarios.crearUsuario(contextoDePrueba(), datos);
const setPin = (id: number, pin: string | null) => usuarios.setPin(contextoDePrueba(), id, pin);
const listarUsuarios = async () => usuarios.listarUsuarios(await baseActual());

beforeEach(async () => {
  await nuevaBase();
  [admin] = await listarUsuarios();
  useAuth.setState({ usuario: admin, cargando: false });
});

afterEach(cleanup);

const fila = (nombre: string) =>
  within(screen.getByRole('table')).getByText(nombre, { selector: 'p' }).closest('tr') as HTMLElement;
const usuario = async (nombre: string) => (await listarUsuarios()).find((u) => u.nombre === nombre) as Usuario;

describe('UsuariosPage', () => {
  it('shows only "Sin acceso" to a cashier', async () => {
    const id = await crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero' });
    useAuth.setState({ usuario: await usuario('Caja') });
    expect(id).toBeGreaterThan(0);
    renderPagina(<UsuariosPage />);
    expect(screen.getByText('Sin acceso')).toBeTruthy();
    expect(screen.getByText('Solo un administrador puede gestionar usuarios.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Nuevo usuario/ })).toBeNull();
  });

  it('marks the own row, disables its role and refuses to switch it off', async () => {
    renderPagina(<UsuariosPage />);
    await screen.findByText('Administrador Local', { selector: 'p' });
    const propia = fila('Administrador Local');
    expect(within(propia).getByText('(vos)')).toBeTruthy();
    expect((within(propia).getByRole('combobox') as HTMLSelectElement).disabled).toBe(true);
    expect(within(propia).getByText('sin PIN')).toBeTruthy();
    fireEvent.click(within(propia).getByRole('button', { name: /Desactivar/ }));
    expect(await screen.findByText('No podés desactivar tu propio usuario')).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('Sin actividad registrada')).toBeTruthy();
  });

  it('creates a user without PIN, keeps the form on a duplicate e-mail, and removes a PIN with an empty field', async () => {
    const { queryClient } = renderPagina(<UsuariosPage />);
    fireEvent.click(await screen.findByRole('button', { name: /Nuevo usuario/ }));
    const crear = screen.getByRole('button', { name: 'Crear' });
    expect(crear.hasAttribute('disabled')).toBe(true);
    fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: 'Caja 2' } });
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: '  ' } });
    expect(crear.hasAttribute('disabled')).toBe(true);
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'Caja2@X.co' } });
    expect(screen.getByText('Vende, cobra y registra gastos. Sin reportes ni configuración')).toBeTruthy();
    fireEvent.click(crear);
    expect(await screen.findByText('Usuario creado')).toBeTruthy();
    await waitFor(() => expect(within(fila('Caja 2')).getByText('sin PIN')).toBeTruthy());
    expect(await usuario('Caja 2')).toMatchObject({ email: 'caja2@x.co', rol: 'cajero', tiene_pin: false });

    fireEvent.click(screen.getByRole('button', { name: /Nuevo usuario/ }));
    expect((screen.getByLabelText('Nombre') as HTMLInputElement).value).toBe('');
    fireEvent.change(screen.getByLabelText('Nombre'), { target: { value: 'Otra' } });
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'caja2@x.co' } });
    fireEvent.click(screen.getByRole('button', { name: 'Crear' }));
    expect(await screen.findByText('No se pudo crear')).toBeTruthy();
    expect(screen.getByText('Ya existe un usuario con ese correo')).toBeTruthy();
    expect((screen.getByLabelText('Nombre') as HTMLInputElement).value).toBe('Otra');
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));

    await setPin((await usuario('Caja 2')).id, '1234');
    await queryClient.invalidateQueries();
    await waitFor(() => expect(within(fila('Caja 2')).getByText('con PIN')).toBeTruthy());
    fireEvent.click(within(fila('Caja 2')).getByRole('button', { name: /PIN de Caja 2/ }));
    expect(screen.getByText('PIN de Caja 2', { selector: 'h2' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('PIN removido')).toBeTruthy();
    await waitFor(() => expect(within(fila('Caja 2')).getByText('sin PIN')).toBeTruthy());
    expect((await usuario('Caja 2')).tiene_pin).toBe(false);
  });

  it('keeps the role when the change is cancelled, and changes it when confirmed', async () => {
    await crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero' });
    renderPagina(<UsuariosPage />);
    await screen.findByText('Caja', { selector: 'p' });
    const select = () => within(fila('Caja')).getByRole('combobox') as HTMLSelectElement;

    fireEvent.change(select(), { target: { value: 'contador' } });
    const dialogo = await screen.findByRole('dialog');
    expect(within(dialogo).getByText('Cambiar rol de Caja')).toBeTruthy();
    expect(
      within(dialogo).getByText(
        'Pasará de "Cajero" a "Contador". Reportes, gastos, nómina y cartera. No opera caja ni ajustes',
      ),
    ).toBeTruthy();
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Cancelar' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(select().value).toBe('cajero');
    expect((await usuario('Caja')).rol).toBe('cajero');

    fireEvent.change(select(), { target: { value: 'contador' } });
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Cambiar rol' }));
    expect(await screen.findByText('Caja → Contador')).toBeTruthy();
    await waitFor(() => expect(select().value).toBe('contador'));
  });

  it('shows "No se pudo guardar" with the reason when a role change or a switch fails', async () => {
    await crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero' });
    await (await baseActual()).execute(
      "CREATE TRIGGER usuarios_bloqueados BEFORE UPDATE ON usuario BEGIN SELECT RAISE(ABORT, 'base de solo lectura'); END",
    );
    renderPagina(<UsuariosPage />);
    await screen.findByText('Caja', { selector: 'p' });

    fireEvent.change(within(fila('Caja')).getByRole('combobox'), { target: { value: 'solo_lectura' } });
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Cambiar rol' }));
    expect(await screen.findByText('No se pudo guardar')).toBeTruthy();
    expect(screen.getByText(/base de solo lectura/)).toBeTruthy();
    expect(screen.queryByText('Rol actualizado')).toBeNull();

    fireEvent.click(within(fila('Caja')).getByRole('button', { name: /Desactivar a Caja/ }));
    const dialogo = await screen.findByRole('dialog');
    expect(within(dialogo).getByText('No podrá iniciar sesión.')).toBeTruthy();
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Desactivar' }));
    await waitFor(() => expect(screen.getAllByText('No se pudo guardar')).toHaveLength(2));
    expect((await usuario('Caja')).activo).toBe(1);
  });

  it('switches a user off and on again; the faded row stays', async () => {
    await crearUsuario({ nombre: 'Caja', email: 'caja@x.co', rol: 'cajero' });
    renderPagina(<UsuariosPage />);
    await screen.findByText('Caja', { selector: 'p' });
    fireEvent.click(within(fila('Caja')).getByRole('button', { name: /Desactivar a Caja/ }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Desactivar' }));
    await waitFor(() => expect(fila('Caja').className).toContain('opacity-50'));
    fireEvent.click(within(fila('Caja')).getByRole('button', { name: /Activar a Caja/ }));
    const dialogo = await screen.findByRole('dialog');
    expect(within(dialogo).getByText('Volverá a tener acceso.')).toBeTruthy();
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Activar' }));
    await waitFor(() => expect(fila('Caja').className).not.toContain('opacity-50'));
    expect((await usuario('Caja')).activo).toBe(1);
  });

  it('lists the 50 newest audit entries, newest first', async () => {
    const h = await baseActual();
    for (let i = 1; i <= 55; i++) {
      await h.execute("INSERT INTO audit_log (usuario_id, accion, entidad, entidad_id) VALUES ($1, 'factura.emitir', 'factura', $2)", [
        i % 2 ? admin.id : null,
        i,
      ]);
    }
    renderPagina(<UsuariosPage />);
    const lista = await screen.findByRole('list', { name: 'Registro de actividad' });
    const items = within(lista).getAllByRole('listitem');
    expect(items).toHaveLength(50);
    expect(items[0].textContent).toContain('factura #55');
    expect(items[0].textContent).toContain('Administrador Local');
    expect(items[1].textContent).toContain('—');
    expect(items[49].textContent).toContain('factura #6');
  });
});
