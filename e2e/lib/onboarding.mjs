// Walks the first-run wizard of the built app the way a person does, up to the open application.
//
//   await completeOnboarding(page, { vertical: /^Servicios/, razonSocial: 'Estudio Uno', nit: '900123456' });
import { TOUR_KEY } from './app-state.mjs';

/**
 * Fills the five steps and finishes; resolves once the wizard is gone. The start page it leads to
 * comes without its welcome tour (it would lie over the page) unless `tourTaken: false`.
 */
export async function completeOnboarding(
  page,
  { vertical = /^General/, razonSocial = 'Mi Negocio SAS', nit = '900123456', tourTaken = true } = {},
) {
  await page.getByRole('button', { name: vertical }).click();
  const siguiente = page.getByRole('button', { name: 'Siguiente' });
  await siguiente.click();
  await siguiente.click();
  await page.getByLabel('Razón social o nombre *').fill(razonSocial);
  await siguiente.click();
  await page.getByLabel('NIT / Cédula *').fill(nit);
  await siguiente.click();
  if (tourTaken) await page.evaluate((key) => localStorage.setItem(key, '1'), TOUR_KEY);
  await page.getByRole('button', { name: '¡Listo, empezar!' }).click();
  await page.getByRole('heading', { name: /Bienvenido a/ }).waitFor({ state: 'detached' });
}
