// The appearance in a real browser: the stored choice, the system colour scheme, the tokens
// the stylesheet resolves and the browser bar colour; and the fonts that ship with the build.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, refuseOutsideRequests, serveDist } from '../lib/browser.mjs';
import { databaseImage, openWithState } from '../lib/app-state.mjs';
import { conLoQueSeVe, hasta } from '../lib/espera.mjs';

let site;
let browser;

before(async () => {
  site = await serveDist();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

async function open(colorScheme, stored) {
  const context = await browser.newContext({ colorScheme });
  const outside = await refuseOutsideRequests(context, site.url);
  const page = await context.newPage();
  await page.goto(`${site.url}/`);
  if (stored !== undefined) {
    await page.evaluate((value) => localStorage.setItem('qelo:theme:v1', value), stored);
    await page.reload();
  }
  return { context, page, outside };
}

function appearance(page) {
  // The body eases its colours for 0.2 s after a switch: read them once the transitions are over.
  // A transition replaced by a newer one (the theme switched again) rejects its `finished` with
  // AbortError; the newer one is then awaited in the next round.
  return page.evaluate(async () => {
    for (;;) {
      const running = document
        .getAnimations()
        .filter((animation) => animation instanceof CSSTransition && animation.playState !== 'finished');
      if (running.length === 0) break;
      await Promise.all(running.map((transition) => transition.finished.catch(() => undefined)));
    }
    return {
      dark: document.documentElement.classList.contains('dark'),
      brand500: getComputedStyle(document.documentElement).getPropertyValue('--brand-500').trim(),
      brand50: getComputedStyle(document.documentElement).getPropertyValue('--brand-50').trim(),
      bar: document.querySelector('meta[name="theme-color"]')?.getAttribute('content'),
      scheme: getComputedStyle(document.documentElement).colorScheme,
      body: getComputedStyle(document.body).backgroundColor,
    };
  });
}

/**
 * The appearance once it shows `expected` (the keys given). A page's load does not wait for the
 * app's own code (the start page starts it as a module of its own), and that code applies the
 * stored choice; only on a first start does the start page apply it first, with its copy of the
 * set-up. Read at the load, the page may still show the start page's colours.
 */
async function appearanceOnce(page, expected) {
  let seen;
  const shown = async () => {
    seen = await appearance(page);
    return Object.entries(expected).every(([key, value]) => seen[key] === value);
  };
  await conLoQueSeVe(hasta(shown, 'la apariencia esperada nunca llegó'), () => `apariencia vista: ${JSON.stringify(seen)}`);
  return seen;
}

describe('theme in Chromium', () => {
  it('a dark system with nothing stored gives the dark tokens and bar colour', async () => {
    const { context, page, outside } = await open('dark');
    const oscura = {
      dark: true,
      brand500: '91 181 98',
      brand50: '27 66 33',
      bar: '#1a1816',
      scheme: 'dark',
      body: 'rgb(26, 24, 22)',
    };
    assert.deepEqual(await appearanceOnce(page, oscura), oscura);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('"light" stored wins over a dark system', async () => {
    const { context, page } = await open('dark', 'light');
    const clara = {
      dark: false,
      brand500: '58 153 66',
      brand50: '240 250 241',
      bar: '#efebe5',
      scheme: 'light',
      body: 'rgb(245, 245, 250)',
    };
    assert.deepEqual(await appearanceOnce(page, clara), clara);
    await context.close();
  });

  it('"Dark" stored counts as system and follows the system while the page is open', async () => {
    const { context, page } = await open('dark', 'Dark');
    await appearanceOnce(page, { dark: true });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
    assert.equal((await appearance(page)).bar, '#efebe5');
    await context.close();
  });

  it('"dark" stored ignores a change of the system', async () => {
    const { context, page } = await open('light', 'dark');
    await appearanceOnce(page, { dark: true });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    // A round trip through the page's event loop, so a listener would have run by now.
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    assert.equal((await appearance(page)).dark, true);
    await context.close();
  });

  it('loads both variable fonts from the build itself', async () => {
    const context = await browser.newContext({ colorScheme: 'light' });
    const outside = await refuseOutsideRequests(context, site.url);
    // The showcase is a route of the signed-in application, past onboarding.
    const image = await databaseImage("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1');");
    const page = await openWithState(context, site.url, { image });
    await page.goto(`${site.url}/design`);
    await page.getByRole('heading', { name: 'Tipografía' }).waitFor();
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return {
        body: document.fonts.check('15px "Plus Jakarta Sans Variable"'),
        display: document.fonts.check('40px "Bricolage Grotesque Variable"'),
        faces: [...document.fonts]
          .filter((face) => face.status === 'loaded')
          .map((face) => face.family.replaceAll('"', ''))
          .sort(),
      };
    });
    assert.equal(loaded.body, true);
    assert.equal(loaded.display, true);
    assert.ok(loaded.faces.includes('Plus Jakarta Sans Variable'), loaded.faces.join());
    assert.ok(loaded.faces.includes('Bricolage Grotesque Variable'), loaded.faces.join());
    assert.deepEqual(outside, []);
    await context.close();
  });
});
