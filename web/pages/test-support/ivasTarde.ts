// Page tests of a product form whose VAT rates are read after the rest of the screen.
import { vi } from 'vitest';
import * as menuAdmin from '../../domain/catalogo/menu-admin';

/** Holds every read of the VAT rates until the function it returns is called; the rest answer as they come. */
export function ivasTarde(): () => void {
  const leer = menuAdmin.consultarIvas;
  let soltar!: () => void;
  const leidas = new Promise<void>((listo) => (soltar = listo));
  vi.spyOn(menuAdmin, 'consultarIvas').mockImplementation(async (ctx) => {
    await leidas;
    return leer(ctx);
  });
  return soltar;
}
