// The public menu's look and delivery settings. A missing key takes its default; an empty text is
// kept for the slogans and subtitle (a business may want none), means the default colour, and a
// fee of 0.
import type { DbHandle } from '../../lib/db/types';
import { getConfigs, guardarAjustesCambiados } from '../ajustes/configuracion';
import { comando, type Contexto } from '../contexto';
import type { Edicion } from '../edicion';

export interface CartaConfig {
  color: string;
  sloganPre: string;
  slogan: string;
  subtitulo: string;
  envio: number;
  envioGratis: number;
}

export const CARTA_DEFAULTS: Readonly<CartaConfig> = {
  color: '#f97316',
  sloganPre: 'El sabor que',
  slogan: 'te encanta',
  subtitulo: 'Pedí a domicilio o recogé en el restaurante, rápido y seguro.',
  envio: 3000,
  envioGratis: 30000,
};

/** Each field's settings key, in the order they are written. */
export const CLAVES_CARTA: Readonly<Record<keyof CartaConfig, string>> = {
  color: 'carta_color',
  sloganPre: 'carta_slogan_pre',
  slogan: 'carta_slogan',
  subtitulo: 'carta_sub',
  envio: 'carta_envio',
  envioGratis: 'carta_envio_gratis',
};

const ORDEN: readonly (keyof CartaConfig)[] = ['color', 'sloganPre', 'slogan', 'subtitulo', 'envio', 'envioGratis'];

/** A stored amount: empty is 0; a text that is no number is taken as not stored. */
function monto(valor: string | null, defecto: number): number {
  if (valor === null) return defecto;
  if (valor.trim() === '') return 0;
  const n = Number(valor);
  return Number.isFinite(n) ? n : defecto;
}

/** The settings as stored, with the read rules applied. */
export function leerCartaConfig(v: Readonly<Record<string, string | null>>): CartaConfig {
  const texto = (clave: string, defecto: string) => v[clave] ?? defecto;
  const color = v[CLAVES_CARTA.color];
  return {
    color: color ? color : CARTA_DEFAULTS.color,
    sloganPre: texto(CLAVES_CARTA.sloganPre, CARTA_DEFAULTS.sloganPre),
    slogan: texto(CLAVES_CARTA.slogan, CARTA_DEFAULTS.slogan),
    subtitulo: texto(CLAVES_CARTA.subtitulo, CARTA_DEFAULTS.subtitulo),
    envio: monto(v[CLAVES_CARTA.envio] ?? null, CARTA_DEFAULTS.envio),
    envioGratis: monto(v[CLAVES_CARTA.envioGratis] ?? null, CARTA_DEFAULTS.envioGratis),
  };
}

export async function cargarCartaConfig(h: DbHandle): Promise<CartaConfig> {
  return leerCartaConfig(await getConfigs(h, ORDEN.map((c) => CLAVES_CARTA[c])));
}

/** The settings as stored, in the fields' order: numbers as their decimal text. */
const ajustesDeCarta = (c: CartaConfig) => Object.fromEntries(ORDEN.map((campo) => [CLAVES_CARTA[campo], String(c[campo])]));

/** Writes the fields changed since the card read them (`edicion`), nothing else. */
export async function guardarCartaConfig(ctx: Contexto, edicion: Edicion<CartaConfig>): Promise<void> {
  await comando(ctx, 'ajustes', (tx) => guardarAjustesCambiados(tx, edicion, ajustesDeCarta));
}
