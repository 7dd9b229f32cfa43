// The start-up gates in the real desktop window: the first start asks for the server choice,
// "Este equipo" leads to onboarding, and past onboarding the database's one administrator is in
// the application; the login screen there offers no download link, and "Cambiar servidor"
// brings the chooser back.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeDataDir, startDesktop } from '../lib/desktop.mjs';
import { ESPERA_MS as WAIT_MS } from '../lib/espera.mjs';

const DB = 'sqlite:qelo.db';

const byText = (tag, text) => By.xpath(`//${tag}[contains(normalize-space(.), ${JSON.stringify(text)})]`);

describe('start-up gates in the desktop window', () => {
  const data = makeDataDir();
  let app;

  before(async () => {
    app = await startDesktop({ data });
    await app.ready();
  });

  after(async () => {
    await app?.stop();
    await data.remove();
  });

  const find = (tag, text) => app.driver.wait(until.elementLocated(byText(tag, text)), WAIT_MS);
  // Gone a moment after what was awaited came, perhaps: waited for, up to the run's limit.
  const ausente = (tag, text) =>
    app.driver.wait(async () => (await app.driver.findElements(byText(tag, text))).length === 0, WAIT_MS, `«${text}» sigue a la vista`);
  const sql = async (query, values = []) => {
    await app.invoke('plugin:sql|load', { db: DB });
    return app.invoke('plugin:sql|execute', { db: DB, query, values });
  };

  test('the first start shows the server chooser; "Este equipo" leads to onboarding without a reload', async () => {
    await find('h1', '¿A qué servidor te conectás?');
    await app.driver.executeScript('window.__mismoDocumento = true');
    await (await find('button', 'Este equipo')).click();
    await (await find('button', 'Continuar')).click();
    await find('h1', 'Bienvenido a');
    assert.equal(await app.driver.executeScript('return window.__mismoDocumento === true'), true);
    assert.equal(
      await app.driver.executeScript("return localStorage.getItem('qelo_server_config')"),
      '{"mode":"local","url":null}',
    );
    await ausente('h1', '¿A qué servidor te conectás?');
  });

  test('once onboarding is complete the administrator, who has no PIN, is in the application', async () => {
    await sql("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1')");
    await app.driver.navigate().refresh();
    await app.ready();
    await app.driver.wait(until.elementLocated(By.css('button[aria-label="Cerrar sesión"]')), WAIT_MS);
    await ausente('h1', '¿A qué servidor te conectás?');
    await ausente('h1', 'Bienvenido a');
  });

  test('signed out with two users, the login shows without a download link; "Cambiar servidor" brings back the chooser', async () => {
    await sql("INSERT INTO usuario (email, nombre, rol) VALUES ('carla@x.co', 'Carla Caja', 'cajero')");
    await (await app.driver.findElement(By.css('button[aria-label="Cerrar sesión"]'))).click();
    await find('h1', 'Iniciá sesión');
    await find('button', 'Carla Caja');
    await ausente('a', 'Descargar app');

    await (await find('button', 'Cambiar servidor')).click();
    await find('h1', '¿A qué servidor te conectás?');
    assert.equal(await app.driver.executeScript("return localStorage.getItem('qelo_server_config')"), null);
  });
});
