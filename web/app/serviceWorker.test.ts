import { afterEach, describe, expect, it, vi } from 'vitest';
import { isStaleCache, registerServiceWorker } from './serviceWorker';

afterEach(() => {
  vi.unstubAllGlobals();
});

function entorno({ fallaCaches = false, fallaRegistro = false } = {}) {
  const borradas: string[] = [];
  const register = vi.fn(async () => {
    if (fallaRegistro) throw new Error('bad HTTP response code (404)');
    return {};
  });
  vi.stubGlobal('navigator', { serviceWorker: { register } });
  vi.stubGlobal('caches', {
    keys: async () => {
      if (fallaCaches) throw new Error('SecurityError');
      return ['qelo-v1', 'qelo-v0', 'zundar-shell', 'zundar-', 'otra-app', 'QELO-v0'];
    },
    delete: async (name: string) => {
      borradas.push(name);
      return true;
    },
  });
  return { borradas, register };
}

describe('service worker start', () => {
  it.each([
    ['qelo-v1', false],
    ['qelo-v0', true],
    ['qelo-v2', true],
    ['zundar-shell', true],
    ['otra-app', false],
    ['QELO-v0', false],
  ])('cache %s is stale: %s', (name, stale) => {
    expect(isStaleCache(name)).toBe(stale);
  });

  it('deletes the caches of earlier versions, then registers /sw.js', async () => {
    const { borradas, register } = entorno();
    await registerServiceWorker();
    expect(borradas).toEqual(['qelo-v0', 'zundar-shell', 'zundar-']);
    expect(register).toHaveBeenCalledWith('/sw.js');
  });

  it('swallows every failure', async () => {
    const { register } = entorno({ fallaCaches: true, fallaRegistro: true });
    await expect(registerServiceWorker()).resolves.toBeUndefined();
    expect(register).toHaveBeenCalledTimes(1);
  });

  it('does nothing where the browser has no service workers', async () => {
    vi.stubGlobal('navigator', {});
    await expect(registerServiceWorker()).resolves.toBeUndefined();
  });
});
