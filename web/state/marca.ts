// The product's own words and addresses, fixed when the application is built.

export const PRODUCT_NAME = 'QELO App';

/** The short tagline under the product name (and the login screen's headline). */
export const PRODUCT_TAGLINE = 'Contabilidad sin enredos';

/** The product's web site; a build may point it elsewhere with VITE_QELO_WEB_URL. */
export const PRODUCT_WEB_URL: string = import.meta.env.VITE_QELO_WEB_URL || 'https://qeloapp.co';

/** Where a locked-out administrator writes for help. */
export const SUPPORT_EMAIL = 'soporte@qeloapp.co';

/** Host name of an address, or the text itself when it is not an address. */
export function hostName(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return address;
  }
}
