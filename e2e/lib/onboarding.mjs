// Walks the first-run wizard of the built app the way a person does, up to the open application.
//
//   await completeOnboarding(page, { vertical: /^Servicios/, razonSocial: 'Estudio Uno', nit: '900123456' });

/** Fills the five steps and finishes; resolves once the wizard is gone. */
export async function completeOnboarding(
  page,
  { vertical = /^General/, razonSocial = 'Mi Negocio SAS', nit = '900123456' } = {},
) {
  await page.getByRole('button', { name: vertical }).click();
  const siguiente = page.getByRole('button', { name: 'Siguiente' });
  await siguiente.click();
  await siguiente.click();
  await page.getByLabel('Razón social o nombre *').fill(razonSocial);
  await siguiente.click();
  await page.getByLabel('NIT / Cédula *').fill(nit);
  await siguiente.click();
  await page.getByRole('button', { name: '¡Listo, empezar!' }).click();
  await page.getByRole('heading', { name: /Bienvenido a/ }).waitFor({ state: 'detached' });
}
