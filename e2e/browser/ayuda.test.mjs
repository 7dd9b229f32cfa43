// The help centre and the download page: /ayuda in Chromium (search, accordion, links inside the
// app), the standalone /download/ page (no script, nothing fetched from elsewhere, neither the
// installers this tree does not build nor the Android card can be followed), and /download/ as the
// real LAN server process serves it (installers it does not have are not offered, and asked for
// are not found).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { DIST, REPO, refuseOutsideRequests } from '../lib/browser.mjs';
import { databaseImage } from '../lib/app-state.mjs';
import { builtAppJourney } from '../lib/journey.mjs';
import { QELO_BINARY, startLanServer } from '../lib/lan-server.mjs';
import { LIMITE_MS, ausente } from '../lib/espera.mjs';

const UNA_EMPRESA = `
  INSERT INTO empresa (nit, dv, razon_social, regimen, responsable_iva, tipo_negocio, subtipo_negocio)
  VALUES ('900123456', '7', 'Alfa Comercial SAS', 'comun', 1, 'retail', 'retail');
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1'), ('empresa_activa_id', '1');
`;

const journey = builtAppJourney();

// A ceiling against a hang (a server that never starts), not a measure of speed.
describe('help and download pages', { timeout: LIMITE_MS }, () => {
  it('/ayuda searches, keeps one question open and leads inside the app', async () => {
    const { context, page, errors, outside } = await journey.open('/ayuda', { image: await databaseImage(UNA_EMPRESA), local: {} });
    await page.getByRole('heading', { name: '¿En qué te ayudamos?' }).waitFor();

    const questions = page.locator('button[aria-expanded]');
    assert.equal(await questions.count(), 13);
    assert.deepEqual(await page.locator('button[aria-expanded="true"]').allTextContents(), [
      '¿Qué es una factura electrónica?',
    ]);

    await page.getByRole('searchbox', { name: 'Buscar en la ayuda' }).fill('dian');
    assert.deepEqual(await questions.allTextContents(), [
      '¿Qué es una factura electrónica?',
      '¿Qué es CUFE?',
      '¿Qué es una resolución DIAN?',
      '¿Qué es Factus? ¿Por qué lo necesito?',
      '¿Qué pasa si se me acaba la resolución DIAN?',
    ]);
    await page.getByRole('button', { name: '¿Qué es Factus? ¿Por qué lo necesito?' }).click();
    assert.equal(await page.locator('button[aria-expanded="true"]').count(), 1);

    await page.getByRole('searchbox', { name: 'Buscar en la ayuda' }).fill('nequi');
    await page.getByText('Sin resultados para “nequi”').waitFor();
    await page.getByText('Sin términos para “nequi”').waitFor();

    await page.getByRole('searchbox', { name: 'Buscar en la ayuda' }).fill('backup');
    await page.getByRole('button', { name: '¿Cómo hago copia de seguridad?' }).click();
    await page.getByRole('main').getByRole('link', { name: 'Ajustes', exact: true }).click();
    await page.waitForURL(`${journey.site.url}/ajustes`);

    assert.deepEqual(errors, []);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('/download/ is a page without script that fetches nothing from elsewhere', async () => {
    for (const file of [join(REPO, 'web/public/download/index.html'), join(DIST, 'download/index.html')]) {
      assert.doesNotMatch(readFileSync(file, 'utf8'), /<script/i, file);
    }
    const context = await journey.browser.newContext({ javaScriptEnabled: true });
    const outside = await refuseOutsideRequests(context, journey.site.url);
    const page = await context.newPage();
    await page.goto(`${journey.site.url}/download/`);
    assert.equal(await page.title(), 'Descargar QELO App');
    assert.equal(await page.getAttribute('html', 'lang'), 'es-CO');
    await page.getByRole('heading', { name: 'Descargar QELO App' }).waitFor();

    const links = await page.getByRole('link').evaluateAll((all) =>
      all.map((a) => [a.textContent.replace(/\s+/g, ' ').trim(), a.getAttribute('href'), a.hasAttribute('download')]),
    );
    assert.deepEqual(links.slice(0, 1), [
      ['Usar en la web (PWA) Sin instalar. En iPhone/iPad: Compartir → Agregar a inicio Abrir →', '/', false],
    ]);
    // This tree builds no installer: both Windows cards say so and cannot be followed, like the
    // Android card with its grey "Próximamente".
    for (const [title, action] of [
      ['Windows · Instalador MSI', 'No disponible aquí'],
      ['Windows · Instalador EXE', 'No disponible aquí'],
      ['Android (APK) · tablets y celulares', 'Próximamente'],
    ]) {
      const card = page.locator('.card', { has: page.getByText(title) });
      assert.equal(await card.evaluate((el) => el.closest('a')), null, title);
      assert.equal(await card.getAttribute('aria-disabled'), 'true', title);
      assert.equal(await card.locator('.action').textContent(), action, title);
    }
    await ausente(page.locator('a[href^="/download/"]'));
    assert.equal(await page.getByText('QELO App v0.1.0').count(), 1);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('the LAN server answers /download/ with the download page', async () => {
    const root = mkdtempSync(join(tmpdir(), 'qelo-ayuda-server-'));
    const prepared = spawnSync(join(dirname(QELO_BINARY), 'qelo_prepare_db'), [join(root, 'app.qelo')]);
    assert.equal(prepared.status, 0, String(prepared.stderr));
    const server = await startLanServer(root, DIST);
    try {
      const answer = await fetch(`${server.url}/download/`);
      assert.equal(answer.status, 200);
      assert.match(answer.headers.get('content-type') ?? '', /^text\/html/);
      const body = await answer.text();
      assert.match(body, /<h1>Descargar QELO App<\/h1>/);
      assert.doesNotMatch(body, /<script/i);
      // This tree builds no installer: the server offers none, and says so on both cards.
      assert.doesNotMatch(body, /href="\/download\/qelo-app/);
      assert.equal(body.match(/<span class="action">No disponible aquí<\/span>/g)?.length, 2);
      // Asked for anyway, an installer that is not there is not found, never the start page.
      for (const file of ['qelo-app-0.1.0-x64.msi', 'qelo-app-0.1.0-x64-setup.exe']) {
        const missing = await fetch(`${server.url}/download/${file}`);
        assert.equal(missing.status, 404, file);
        assert.equal(await missing.text(), '', file);
      }
      assert.equal((await fetch(`${server.url}/facturas/12`)).status, 200);  // app routes still load the app
    } finally {
      await server.stop();
      rmSync(root, { recursive: true, force: true });
    }
  });
});
