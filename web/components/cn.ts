import { clsx, type ClassValue } from 'clsx';
import { extendTailwindMerge } from 'tailwind-merge';

// tailwind-merge only knows the stock scales. Teach it the design system's own names so that
// they conflict with what they really replace: the type scale is a font size (so "text-caption"
// never swallows "text-white"), the clay shadows are shadows and the clay radii are radii.
const twMerge = extendTailwindMerge({
  extend: {
    theme: {
      borderRadius: ['clay-sm', 'clay-md', 'clay-lg', 'clay-xl', 'clay-2xl'],
    },
    classGroups: {
      'font-size': [{ text: ['display-lg', 'display', 'h1', 'h2', 'body-lg', 'body', 'caption', 'micro'] }],
      shadow: [{ shadow: ['clay-sm', 'clay', 'clay-md', 'clay-lg', 'clay-inset-sm', 'clay-brand', 'clay-focus'] }],
      ease: [{ ease: ['clay'] }],
    },
  },
});

/** Joins class names like clsx, then lets a later class of the same utility and variant win. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

/**
 * Builds the merging tables, which the first `cn` of a page otherwise builds in the middle of the
 * first drawing (tens of milliseconds on a slow computer).
 */
export function prepararClases(): void {
  twMerge('');
}
