// How a local user is drawn in lists and menus: a round avatar in their colour with initials.

/** Background class of the avatar for each stored user colour; anything else gets `brand`. */
export const USER_COLORS: Readonly<Record<string, string>> = {
  brand: 'bg-brand-500',
  coral: 'bg-accent-coral',
  violet: 'bg-accent-violet',
  sky: 'bg-accent-sky',
  amber: 'bg-amber-500',
};

export function userColorClass(color: string | null | undefined): string {
  return (color != null && Object.hasOwn(USER_COLORS, color) ? USER_COLORS[color] : undefined) ?? USER_COLORS.brand;
}

/** Upper-cased first letters of the first two words (split at single blanks): "Ana María Pérez" → "AM". */
export function userInitials(nombre: string): string {
  return nombre
    .split(' ')
    .slice(0, 2)
    .map((pieza) => (pieza ? Array.from(pieza)[0].toUpperCase() : ''))
    .join('');
}
