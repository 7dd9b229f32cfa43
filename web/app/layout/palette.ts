// What the command palette offers and how a query picks from it. Every item only navigates.
import { CircleHelp, Plus, type LucideIcon } from 'lucide-react';
import { SCREENS } from '../screens';
import type { NavItem } from './nav';

export type PaletteSection = 'ir' | 'crear' | 'ayuda';

export interface PaletteItem {
  id: string;
  label: string;
  hint: string;
  icon: LucideIcon;
  keywords: readonly string[];
  section: PaletteSection;
  to: string;
}

/** Section titles in display order. */
export const PALETTE_SECTIONS: readonly { key: PaletteSection; titulo: string }[] = [
  { key: 'ir', titulo: 'Ir a…' },
  { key: 'crear', titulo: 'Crear' },
  { key: 'ayuda', titulo: 'Ayuda' },
];

/** Reminders of the point of sale's own keys, shown beside its row; not keys of the palette. */
export const PALETTE_HINTS: Readonly<Record<string, string>> = {
  '/pos': 'F1 F9',
  '/preguntar': '?',
};

/** Search words per page, lower case and without accents, as the screen list gives them. */
export const PALETTE_KEYWORDS: Readonly<Record<string, readonly string[]>> = Object.fromEntries(
  SCREENS.flatMap((screen) => (screen.keywords ? [[screen.path, screen.keywords]] : [])),
);

export const PALETTE_CREATE_ACTIONS: readonly { id: string; label: string; keywords: readonly string[]; to: string }[] = [
  { id: 'nueva-venta', label: 'Nueva venta', keywords: ['vender', 'nueva', 'factura'], to: '/pos' },
  { id: 'nuevo-gasto', label: 'Nuevo gasto', keywords: ['gasto', 'compra'], to: '/gastos' },
  { id: 'nuevo-producto', label: 'Nuevo producto', keywords: ['producto', 'item'], to: '/productos' },
  { id: 'nuevo-cliente', label: 'Nuevo cliente', keywords: ['cliente'], to: '/clientes' },
  { id: 'nuevo-empleado', label: 'Nuevo empleado', keywords: ['empleado', 'trabajador'], to: '/nomina' },
  {
    id: 'nueva-cotizacion',
    label: 'Nueva cotización',
    keywords: ['cotizacion', 'proforma', 'presupuesto'],
    to: '/cotizaciones',
  },
];

const AYUDA: PaletteItem = {
  id: 'ayuda',
  label: 'Centro de ayuda',
  hint: '',
  icon: CircleHelp,
  keywords: ['ayuda', 'faq', 'duda', 'pregunta'],
  section: 'ayuda',
  to: '/ayuda',
};

/**
 * The palette's list from the entries the user may see: the pages, the create actions whose page
 * is among them, and the help centre, always.
 */
export function buildPaletteItems(visibles: readonly NavItem[]): PaletteItem[] {
  const paginas: PaletteItem[] = visibles.map((item) => ({
    id: `ir:${item.to}`,
    label: item.label,
    hint: PALETTE_HINTS[item.to] ?? '',
    icon: item.icon,
    keywords: PALETTE_KEYWORDS[item.to] ?? [item.label.toLowerCase()],
    section: 'ir',
    to: item.to,
  }));
  const rutas = new Set(visibles.map((item) => item.to));
  const crear: PaletteItem[] = PALETTE_CREATE_ACTIONS.filter((accion) => rutas.has(accion.to)).map((accion) => ({
    ...accion,
    hint: '',
    icon: Plus,
    section: 'crear',
  }));
  return [...paginas, ...crear, AYUDA];
}

/**
 * The items a query matches, in list order: a plain substring of the lower-case label or of a
 * keyword. The query is lower-cased but not trimmed, so a trailing blank is part of it.
 */
export function matchPaletteItems(items: readonly PaletteItem[], query: string): PaletteItem[] {
  if (query.trim() === '') return [...items];
  const buscado = query.toLowerCase();
  return items.filter(
    (item) =>
      item.label.toLowerCase().includes(buscado) || item.keywords.some((k) => k.toLowerCase().includes(buscado)),
  );
}
