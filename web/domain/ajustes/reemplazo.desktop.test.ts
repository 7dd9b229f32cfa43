// The backup restore and remote pull cases against the SQL bridge of the real desktop window (the
// `qelo` program under Xvfb, driven through WebKitWebDriver): every statement goes through the
// page's bridge object to the native connection, foreign keys on. Needs the built program, so it
// runs from the end-to-end tests (e2e/desktop/ajustes.test.mjs sets QELO_DESKTOP_AJUSTES=1); a
// plain `vitest run` skips it.
import { afterAll, beforeAll, describe, vi } from 'vitest';
import { createDataLayer, type DataLayer } from '../../lib/db/dataLayer';
import { openDesktopDatabase, type Invoke } from '../../lib/db/sqlBridgeClient';
import { describeReemplazo } from './testing/escenarios';

interface DesktopApp {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  ready(): Promise<void>;
  driver: {
    wait(condition: () => Promise<unknown>, timeoutMs: number): Promise<unknown>;
    executeScript(script: string): Promise<unknown>;
  };
  stop(): Promise<void>;
  data: { remove(): void };
}

const enabled = process.env.QELO_DESKTOP_AJUSTES === '1';

let app: DesktopApp | undefined;
let datos: DataLayer | undefined;

// Every call crosses WebDriver, the page and the bridge, many times slower than an engine in this
// process and slower still on a busy machine: a case waits as long as any wait of the journeys
// does, the run's own limit, rather than a margin that a loaded machine passes.
const espera = '../../../e2e/lib/espera.mjs';
const ESPERA_MS = enabled ? ((await import(/* @vite-ignore */ espera)) as { ESPERA_MS: number }).ESPERA_MS : 0;
if (enabled) vi.setConfig({ testTimeout: ESPERA_MS, hookTimeout: ESPERA_MS });

// The bridge rejects with its error text (a plain text, as the page gets it); the harness carries it
// as an Error whose `text` is it.
const invoke: Invoke = async (command, args) => {
  if (!app) throw new Error('la ventana de escritorio no arrancó');
  try {
    return await app.invoke(command, args);
  } catch (error) {
    throw (error as { text?: unknown }).text ?? error;
  }
};

describe.skipIf(!enabled)('desktop window', () => {
  beforeAll(async () => {
    const harness = '../../../e2e/lib/desktop.mjs';
    const { startDesktop } = (await import(/* @vite-ignore */ harness)) as { startDesktop(): Promise<DesktopApp> };
    app = await startDesktop();
    await app.ready();
    // The app's own page opens the database first; the cases share its connection.
    await app.driver.wait(
      () => app!.driver.executeScript("return document.getElementById('root')?.childElementCount > 0"),
      ESPERA_MS,
    );
    datos = createDataLayer({ open: () => openDesktopDatabase('sqlite:qelo.db', invoke), eventTarget: () => undefined });
  });

  afterAll(async () => {
    await app?.stop();
    app?.data.remove();
  });

  describeReemplazo('desktop SQL bridge', async () => ({ datos: datos!, h: await datos!.db() }));
});
