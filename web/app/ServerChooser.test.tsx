// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { almacenLocalDePrueba } from '../lib/test-support/base-prueba';
import { OFFICIAL_SERVER_URL, SERVER_CONFIG_KEY, getServerConfig } from '../lib/server-config';
import { ServerChooser } from './ServerChooser';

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

  it('"Servidor oficial (nube)" names the official host and stores the official address', () => {
    const { onDone, continuar } = abrir();
    const oficial = opcion(/Servidor oficial \(nube\)/);
    expect(oficial.textContent).toContain(`con tu cuenta en ${new URL(OFFICIAL_SERVER_URL).host}. Requiere internet.`);
    fireEvent.click(oficial);
    fireEvent.click(continuar);
    expect(getServerConfig()).toEqual({ mode: 'oficial', url: OFFICIAL_SERVER_URL });
    expect(OFFICIAL_SERVER_URL).toMatch(/^https:\/\//);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['abc', false, null],
    ['   abc   ', false, null],
    ['abcd', true, 'http://abcd'],
    ['  192.168.1.10:1420  ', true, 'http://192.168.1.10:1420'],
    [' HTTPS://Caja.Local ', true, 'HTTPS://Caja.Local'],
  ])('"Servidor en red" with %j: enabled %s, stores %j', (texto, habilitado, guardado) => {
    const { onDone, continuar } = abrir();
    fireEvent.click(opcion(/Servidor en red/));
    const campo = direccion();
    expect(campo).not.toBeNull();
    expect(campo?.getAttribute('placeholder')).toBe('192.168.1.10:1420');
    expect(screen.getByText('La ves en el equipo principal, en Ajustes → conexión de red.')).toBeTruthy();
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
