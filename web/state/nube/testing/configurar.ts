// Build-time settings of a test build with cloud features, set before the cloud modules load
// (they read them once, as the built application does).
import { vi } from 'vitest';
import { CLAVE_ANONIMA_PRUEBA } from './clave';

export { CLAVE_ANONIMA_PRUEBA };

export function configurarNube(url: string, clave = CLAVE_ANONIMA_PRUEBA): void {
  vi.stubEnv('VITE_CLOUD_URL', url);
  vi.stubEnv('VITE_CLOUD_ANON_KEY', clave);
  // Node 20 has no WebSocket; the client builds its realtime part (never used here) with one.
  if (!('WebSocket' in globalThis)) {
    vi.stubGlobal(
      'WebSocket',
      class {
        constructor() {
          throw new Error('sin tiempo real en las pruebas');
        }
      },
    );
  }
}
