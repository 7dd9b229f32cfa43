// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { almacenLocalDePrueba } from '../state/test-support/base-prueba';
import { OFFICIAL_SERVER_URL, SERVER_CONFIG_KEY, getServerConfig } from '../state/server-config';
import { ServerChooser, serverModes } from './ServerChooser';

let almacen: Storage;

beforeEach(() => {
  almacen = almacenLocalDePrueba();
  vi.stubGlobal('localStorage', almacen);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function abrir() {
  const onDone = vi.fn(() => {
    // The record is already stored when the router is told.
    expect(getServerConfig()).not.toBeNull();
  });
  render(<ServerChooser onDone={onDone} />);
  return { onDone, continuar: screen.getByRole('button', { name: 'Continuar' }) };
}

const opcion = (nombre: RegExp) => screen.getByRole('button', { name: nombre });
// The field's label element also holds its hint.
const direccion = () => screen.queryByLabelText(/^Dirección del servidor \(IP o host\)/);

describe('ServerChooser', () => {
  it('starts on "Este equipo", recommended, and stores it with no address', () => {
    const { onDone, continuar } = abrir();
    expect(opcion(/Este equipo/).getAttribute('aria-pressed')).toBe('true');
    expect(opcion(/Este equipo/).textContent).toContain('Recomendado');
    expect(direccion()).toBeNull();
    fireEvent.click(continuar);
    expect(almacen.getItem(SERVER_CONFIG_KEY)).toBe('{"mode":"local","url":null}');
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it('without cloud accounts in the build there is no cloud option, and no text promises a connection', () => {
    abrir();
    expect(screen.queryByRole('button', { name: /Servidor oficial/ })).toBeNull();
    expect(screen.getAllByRole('button', { pressed: false }).map((b) => b.textContent)).toEqual([
      expect.stringContaining('Servidor en red'),
    ]);
    const texto = document.body.textContent ?? '';
    expect(texto).not.toMatch(/sincroniza|nube/i);
    expect(texto).toContain(
      'Elijas el modo que elijas, esta ventana guarda todo en este equipo; tu elección queda anotada y la cambiás con Cambiar servidor al iniciar sesión.',
    );
    expect(opcion(/Servidor en red/).textContent).toContain('Esta ventana igual guarda sus datos en este equipo.');
  });

  it('a build with cloud accounts offers "Servidor oficial (nube)" and stores the official address', async () => {
    expect(serverModes(false).map((m) => m.mode)).toEqual(['local', 'red']);
    expect(serverModes(true).map((m) => m.mode)).toEqual(['local', 'red', 'oficial']);
    vi.resetModules();
    vi.doMock('../state/nube/config', async (original) => ({ ...(await original<object>()), CLOUD_ENABLED: true }));
    try {
      const { ServerChooser: ConNube } = await import('./ServerChooser');
      const onDone = vi.fn();
      render(<ConNube onDone={onDone} />);
      const oficial = opcion(/Servidor oficial \(nube\)/);
      expect(oficial.textContent).toContain('se copian allá. Requiere internet.');
      fireEvent.click(oficial);
      fireEvent.click(screen.getByRole('button', { name: 'Continuar' }));
      expect(getServerConfig()).toEqual({ mode: 'oficial', url: OFFICIAL_SERVER_URL });
      expect(OFFICIAL_SERVER_URL).toMatch(/^https:\/\//);
      expect(onDone).toHaveBeenCalledTimes(1);
    } finally {
      vi.doUnmock('../state/nube/config');
      vi.resetModules();
    }
  });

  it.each([
    ['abc', false, null],
    ['   abc   ', false, null],
    ['abcd', true, 'http://abcd'],
    ['  192.168.1.10:8787  ', true, 'http://192.168.1.10:8787'],
    [' HTTPS://Caja.Local ', true, 'HTTPS://Caja.Local'],
  ])('"Servidor en red" with %j: enabled %s, stores %j', (texto, habilitado, guardado) => {
    const { onDone, continuar } = abrir();
    fireEvent.click(opcion(/Servidor en red/));
    const campo = direccion();
    expect(campo).not.toBeNull();
    // The LAN server's own port, and where its address really shows.
    expect(campo?.getAttribute('placeholder')).toBe('192.168.1.10:8787');
    expect(screen.getByText('La muestra el equipo principal al encender su servidor de red (qelo --serve).')).toBeTruthy();
    fireEvent.change(campo as HTMLElement, { target: { value: texto } });
    expect((continuar as HTMLButtonElement).disabled).toBe(!habilitado);
    fireEvent.click(continuar);
    expect(getServerConfig()).toEqual(guardado === null ? null : { mode: 'red', url: guardado });
    expect(onDone).toHaveBeenCalledTimes(habilitado ? 1 : 0);
  });

  it('another mode hides the address field but keeps what was typed', () => {
    abrir();
    fireEvent.click(opcion(/Servidor en red/));
    fireEvent.change(direccion() as HTMLElement, { target: { value: '10.0.0.9' } });
    fireEvent.click(opcion(/Este equipo/));
    expect(direccion()).toBeNull();
    fireEvent.click(opcion(/Servidor en red/));
    expect((direccion() as HTMLInputElement).value).toBe('10.0.0.9');
  });
});
