// The icon each business vertical is drawn with. The verticals themselves (catalogue, presets,
// terminology) are rules of the companies domain and are re-exported here for the views.
import { Briefcase, Building2, ShoppingBasket, Store, UtensilsCrossed, type LucideIcon } from 'lucide-react';
import type { Subtipo } from '../domain/empresas/verticales';

export * from '../domain/empresas/verticales';

export const ICONO_VERTICAL: Readonly<Record<Subtipo, LucideIcon>> = {
  restaurante: UtensilsCrossed,
  tienda_barrio: ShoppingBasket,
  retail: Store,
  servicios: Briefcase,
  general: Building2,
};
