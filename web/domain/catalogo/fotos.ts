// Product pictures. Products store no picture: every screen derives one from the product's name and
// menu category, pointing into the pictures shipped with the web application under /platos/, and
// falls back to a colour gradient when there is none or it fails to load. The pictures are drawn
// when the project is set up (scripts/platos-fotos.mjs) from the lists in platos-fotos.json.
import fotos from './platos-fotos.json';

/** The dish names (as slugs) that have a picture of their own under /platos/dish/. */
export const PLATOS_CON_FOTO: ReadonlySet<string> = new Set(fotos.platos);

/** The menu categories (as slugs) that have a picture under /platos/. */
export const CATEGORIAS_CON_FOTO: readonly string[] = fotos.categorias;

/** Placeholder backgrounds, top-left to bottom-right; a list shows entry (position mod 8). */
export const GRADIENTES_PRODUCTO: readonly string[] = [
  'bg-gradient-to-br from-amber-300 to-amber-500',
  'bg-gradient-to-br from-emerald-300 to-emerald-500',
  'bg-gradient-to-br from-sky-300 to-sky-500',
  'bg-gradient-to-br from-orange-300 to-red-400',
  'bg-gradient-to-br from-violet-300 to-violet-500',
  'bg-gradient-to-br from-pink-300 to-rose-500',
  'bg-gradient-to-br from-blue-300 to-blue-500',
  'bg-gradient-to-br from-teal-300 to-teal-500',
];

export function gradienteProducto(posicion: number): string {
  const n = GRADIENTES_PRODUCTO.length;
  return GRADIENTES_PRODUCTO[((posicion % n) + n) % n];
}

/** Lower case, accents dropped, every run of other characters than a-z and 0-9 made one "-". */
export function slugFoto(texto: string): string {
  return texto
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

/** The dish's own picture, else its category's, else null. */
export function fotoDeProducto(nombre: string, categoria?: string | null): string | null {
  const plato = slugFoto(nombre);
  if (PLATOS_CON_FOTO.has(plato)) return `/platos/dish/${plato}.jpg`;
  if (!categoria) return null;
  // Only the categories that ship a picture: any other address is a failed request (and an error
  // in the console) on every screen that lists the product.
  const c = slugFoto(categoria);
  return CATEGORIAS_CON_FOTO.includes(c) ? `/platos/${c}.jpg` : null;
}
