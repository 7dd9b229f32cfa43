// The cloud as a journey meets it: the web application built with cloud features, and the fake
// cloud service of the unit tests (web/state/nube/testing/nubeFalsa.ts) run as an HTTP service on
// 127.0.0.1 at a free port. The build's cloud address is a name that no resolver knows
// (`CLOUD_HOST`): the journey's Chromium maps it to the service's port, so the pages reach the
// service across origins, as they reach the hosted one, and nothing leaves the machine.
//
//   node e2e/lib/nube.mjs              builds the cloud bundle into build/dist-nube (make does it)
//
//   const nube = await iniciarNube();                     // nube.url, nube.agregar(...), nube.filas(...)
//   const browser = await launchChromium({ args: argsNube(nube) });
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { REPO } from './browser.mjs';

export const CLOUD_HOST = 'nube.qelo.test';
export const CLOUD_URL = `http://${CLOUD_HOST}`;

/** Where the cloud bundle is built, beside the native build. */
export const NUBE_DIST = process.env.QELO_E2E_DIST_NUBE ?? join(REPO, 'build', 'dist-nube');

/** A TypeScript module of the web application, loaded under Node through the build tool. */
async function modulo(ruta) {
  const { runnerImport } = await import('vite');
  const { module } = await runnerImport(join(REPO, ruta));
  return module;
}

/** The public key of the test builds, the one the fake service asks every request for. */
export async function claveAnonima() {
  return (await modulo('web/state/nube/testing/clave.ts')).CLAVE_ANONIMA_PRUEBA;
}

/** The fake cloud service on 127.0.0.1 (see nubeFalsa.ts for what it offers a test). */
export async function iniciarNube(opciones = {}) {
  return (await modulo('web/state/nube/testing/nubeFalsa.ts')).iniciarNubeFalsa(opciones);
}

/** The Chromium switch that sends the build's cloud address to the service of `nube`. */
export function argsNube(nube) {
  return [`--host-resolver-rules=MAP ${CLOUD_HOST} ${new URL(nube.url).host}`];
}

/** Builds the web application with cloud features into `NUBE_DIST`, with the app's own configuration. */
export async function construirNube() {
  process.env.VITE_CLOUD_URL = CLOUD_URL;
  process.env.VITE_CLOUD_ANON_KEY = await claveAnonima();
  // Loading the key's module through the build tool left the development mode set, and the bundle
  // would carry the development React instead of the one the app ships with.
  process.env.NODE_ENV = 'production';
  const { build } = await import('vite');
  await build({
    configFile: join(REPO, 'vite.config.ts'),
    logLevel: 'warn',
    build: { outDir: NUBE_DIST, emptyOutDir: true },
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await construirNube();
