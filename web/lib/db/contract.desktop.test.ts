// The data-layer contract against the SQL bridge of the real desktop window (the `qelo` program
// under Xvfb, driven through WebKitWebDriver): the page's bridge object carries every call, as it
// does for the app. Needs the built program, so it runs from the end-to-end tests
// (e2e/desktop/data-layer.test.mjs sets QELO_DESKTOP_CONTRACT=1); a plain `vitest run` skips it.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createDataLayer } from './dataLayer';
import { openDesktopDatabase, type Invoke } from './sqlBridgeClient';
import { describeDbContract } from './testing/contract';

interface DesktopApp {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  ready(): Promise<void>;
  driver: {
    navigate(): { refresh(): Promise<void> };
    wait(condition: () => Promise<unknown>, timeoutMs: number): Promise<unknown>;
    executeScript(script: string): Promise<unknown>;
  };
  stop(): Promise<void>;
  data: { remove(): void };
}

const enabled = process.env.QELO_DESKTOP_CONTRACT === '1';
const DATABASE = 'sqlite:qelo.db';

let app: DesktopApp | undefined;

// Every call crosses WebDriver, the page and the bridge, many times slower than an engine in this
// process and slower still on a busy machine: a case waits as long as any wait of the journeys
// does, the run's own limit, rather than a margin that a loaded machine passes.
const espera = '../../../e2e/lib/espera.mjs';
const ESPERA_MS = enabled ? ((await import(/* @vite-ignore */ espera)) as { ESPERA_MS: number }).ESPERA_MS : 0;
if (enabled) vi.setConfig({ testTimeout: ESPERA_MS, hookTimeout: ESPERA_MS });

// The bridge rejects with its error text; the harness carries it as an Error whose message is it.
const invoke: Invoke = async (command, args) => {
  if (!app) throw new Error('la ventana de escritorio no arrancó');
  try {
    return await app.invoke(command, args);
  } catch (error) {
    throw (error as { text?: unknown }).text ?? error;
  }
};

/**
 * Waits until the app's own page has rendered, and so has opened its database: the tests share
 * the bridge connection with that page, and a page opening its database ends any transaction
 * left open on it.
 */
async function pageSettled(): Promise<void> {
  await app?.ready();
  await app?.driver.wait(
    () => app!.driver.executeScript("return document.getElementById('root')?.childElementCount > 0"),
    ESPERA_MS,
  );
}

describe.skipIf(!enabled)('desktop window', () => {
  beforeAll(async () => {
    const harness = '../../../e2e/lib/desktop.mjs';
    const { startDesktop } = (await import(/* @vite-ignore */ harness)) as {
      startDesktop(): Promise<DesktopApp>;
    };
    app = await startDesktop();
    await pageSettled();
  });

  afterAll(async () => {
    await app?.stop();
    app?.data.remove();
  });

  describeDbContract('desktop SQL bridge', { open: () => openDesktopDatabase(DATABASE, invoke) });

  it('rolls back a transaction left open by a page reload; the next write works', async () => {
    const tag = `recarga-${Date.now()}`;
    const before = createDataLayer({ open: () => openDesktopDatabase(DATABASE, invoke), eventTarget: () => undefined });
    let inserted!: () => void;
    const insertedOnce = new Promise<void>((resolve) => (inserted = resolve));
    // This page never finishes its transaction: it is reloaded in the middle of it.
    void before.transaction(async (tx) => {
      await tx.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, 'a medias')", [tag]);
      inserted();
      await new Promise(() => undefined);
    });
    await insertedOnce;

    await app?.driver.navigate().refresh();
    await pageSettled();

    // What the reloaded page does first when it opens its database.
    const after = createDataLayer({ open: () => openDesktopDatabase(DATABASE, invoke), eventTarget: () => undefined });
    const handle = await after.db();
    expect(await handle.select('SELECT nombre FROM cliente WHERE numero_documento = $1', [tag])).toEqual([]);
    await handle.execute("INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', $1, 'completa')", [
      tag,
    ]);
    expect(await handle.select('SELECT nombre FROM cliente WHERE numero_documento = $1', [tag])).toEqual([
      { nombre: 'completa' },
    ]);
  });
});
