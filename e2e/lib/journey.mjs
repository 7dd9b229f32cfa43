// A Chromium journey over the built app: the app served and Chromium launched once per test
// file, every case in a browser context of its own that starts on a seeded database.
//
//   const journey = builtAppJourney();                 // on the run's clock
//   const journey = builtAppJourney({ clock: AHORA }); // Chromium's clock reads AHORA at its start
//   const { context, page, errors, outside } = await journey.open('/clientes', { image: await databaseImage(BASE) });
//   await toast(page, 'Cliente creado').waitFor();
//   assert.deepEqual(await journey.storedRows(page, 'SELECT nombre FROM cliente'), [['Ana']]);
//   await context.close();
import { createHash } from 'node:crypto';
import { after, before } from 'node:test';
import { launchChromium, refuseOutsideRequests, serveDist, startTogether } from './browser.mjs';
import { QUIET_PAGE, openWithState, queryImage, storedImage } from './app-state.mjs';

/** The token a device remembers for a session of the seeded administrator (user 1). */
const TOKEN_ADMIN = 'sesion-de-prueba-del-administrador';

/**
 * The statement that makes `TOKEN_ADMIN` a live session in an image: needed where the image has
 * more users than the lone administrator without PIN (who is signed in without any session).
 */
export const SESION_ADMIN = `INSERT INTO usuario_sesion (usuario_id, token_hash) VALUES (1, '${createHash('sha256').update(TOKEN_ADMIN).digest('hex')}');`;

/** The seeded administrator signed in on this device (with `SESION_ADMIN` in the image when it has other users). */
export const SIGNED_IN = { qelo_sesion_usuario: TOKEN_ADMIN };

/**
 * Registers the file's start and end hooks; the journey's `site` and `browser` exist once started.
 * `clock` (a Date) starts the file's Chromium, pages and database workers alike, at that instant.
 */
export function builtAppJourney({ clock } = {}) {
  const journey = {
    site: undefined,
    browser: undefined,
    /**
     * A new context (with `contextOptions`) that refuses every outside request, on `path` of the
     * app with `image` and the local-storage entries `local` (the administrator signed in unless
     * given); `tourTaken` as openWithState; `clock` installs the page's fake clock first, for
     * timers a case runs forward (it stops at the page and does not reach the database worker:
     * the day is the journey's clock).
     * Resolves { context, page, errors (uncaught page errors), outside (refused addresses) }.
     */
    async open(path, { image, local = SIGNED_IN, tourTaken = true, clock = false, contextOptions = {} } = {}) {
      const context = await journey.browser.newContext(contextOptions);
      const outside = await refuseOutsideRequests(context, journey.site.url);
      const page = await openWithState(context, journey.site.url, { image, local, tourTaken });
      if (clock) await page.clock.install();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(`${journey.site.url}${path}`);
      return { context, page, errors, outside };
    },
    /** Leaves the app (which saves its database) and reads what it kept with `sql`. */
    async storedRows(page, sql) {
      await page.goto(`${journey.site.url}${QUIET_PAGE}`);
      return queryImage(await storedImage(page), sql);
    },
  };
  before(async () => {
    [journey.site, journey.browser] = await startTogether([serveDist(), launchChromium({ at: clock })]);
  });
  after(async () => {
    await journey.browser?.close();
    await journey.site?.close();
  });
  return journey;
}

/** The toast that says `text`. */
export const toast = (page, text) => page.getByRole('status').filter({ hasText: text });
