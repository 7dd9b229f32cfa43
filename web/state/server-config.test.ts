import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { almacenLocalDePrueba } from './test-support/base-prueba';
import {
  SERVER_CONFIG_KEY,
  clearServerConfig,
  getServerConfig,
  normalizeServerUrl,
  setServerConfig,
} from './server-config';

let almacen: Storage;

beforeEach(() => {
  almacen = almacenLocalDePrueba();
  vi.stubGlobal('localStorage', almacen);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('getServerConfig', () => {
  it.each([
    ['nothing stored', null, null],
    ['text that is not JSON', '{mode: local', null],
    ['a JSON text that is no object', '"local"', null],
    ['a list', '[{"mode":"local"}]', null],
    ['null', 'null', null],
    ['an unknown mode', '{"mode":"nube","url":null}', null],
    ['a mode that is no text', '{"mode":1}', null],
    ['mode local', '{"mode":"local","url":null}', { mode: 'local', url: null }],
    ['mode red', '{"mode":"red","url":"http://10.0.0.2:1420"}', { mode: 'red', url: 'http://10.0.0.2:1420' }],
    // Only the mode is examined.
    ['mode oficial without url', '{"mode":"oficial"}', { mode: 'oficial' }],
  ])('%s', (_caso, guardado, esperado) => {
    if (guardado !== null) almacen.setItem(SERVER_CONFIG_KEY, guardado);
    expect(getServerConfig()).toEqual(esperado);
  });

  it('is null when storage cannot be read', () => {
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('SecurityError');
      },
    });
    expect(getServerConfig()).toBeNull();
  });
});

describe('setServerConfig and clearServerConfig', () => {
  it('store the record as JSON, replace it, and remove it', () => {
    setServerConfig({ mode: 'red', url: 'http://abcd' });
    expect(almacen.getItem(SERVER_CONFIG_KEY)).toBe('{"mode":"red","url":"http://abcd"}');
    setServerConfig({ mode: 'local', url: null });
    expect(getServerConfig()).toEqual({ mode: 'local', url: null });
    clearServerConfig();
    expect(almacen.getItem(SERVER_CONFIG_KEY)).toBeNull();
    expect(getServerConfig()).toBeNull();
  });

  it('swallow storage errors', () => {
    const falla = () => {
      throw new Error('QuotaExceededError');
    };
    vi.stubGlobal('localStorage', { getItem: falla, setItem: falla, removeItem: falla });
    expect(() => setServerConfig({ mode: 'local', url: null })).not.toThrow();
    expect(() => clearServerConfig()).not.toThrow();
  });
});

describe('normalizeServerUrl', () => {
  it.each([
    ['  192.168.1.10:1420 ', 'http://192.168.1.10:1420'],
    ['caja.local', 'http://caja.local'],
    ['http://caja.local', 'http://caja.local'],
    ['  HTTPS://Caja.Local:8443/  ', 'HTTPS://Caja.Local:8443/'],
    ['HtTp://x', 'HtTp://x'],
    ['ftp://x', 'http://ftp://x'],
    ['https:/x', 'http://https:/x'],
    ['', 'http://'],
  ])('%j → %j', (entrada, esperado) => {
    expect(normalizeServerUrl(entrada)).toBe(esperado);
  });
});
