// Single settings of the settings page: the three sales switches, the message templates, and the
// print and OCR preferences.
import type { DbHandle } from '../../lib/db/types';
import { comando, type Contexto } from '../contexto';
import type { Edicion } from '../edicion';
import { getConfigs, guardarAjustesCambiados, setConfig } from './configuracion';

export const INTERRUPTORES_VENTA = ['precios_incluyen_iva', 'factus_enabled', 'restricciones_caja'] as const;
export type InterruptorVenta = (typeof INTERRUPTORES_VENTA)[number];

/** Prices include VAT unless "0"; the other two are on only when "1". */
export async function leerInterruptoresVenta(h: DbHandle): Promise<Record<InterruptorVenta, boolean>> {
  const v = await getConfigs(h, INTERRUPTORES_VENTA);
  return {
    precios_incluyen_iva: v.precios_incluyen_iva !== '0',
    factus_enabled: v.factus_enabled === '1',
    restricciones_caja: v.restricciones_caja === '1',
  };
}

export async function guardarInterruptorVenta(ctx: Contexto, clave: InterruptorVenta, valor: boolean): Promise<void> {
  if (!INTERRUPTORES_VENTA.includes(clave)) throw new Error(`Ajuste desconocido: ${String(clave)}`);
  await comando(ctx, 'ajustes', (tx) => setConfig(tx, clave, valor ? '1' : '0'));
}

export const IDIOMAS_OCR = ['spa+eng', 'spa', 'eng', 'por+spa'] as const;

/** The form shared by the templates, print and OCR cards. */
export interface Preferencias {
  wa: string;
  emailSubject: string;
  emailBody: string;
  printLogo: boolean;
  printQR: boolean;
  printFooter: string;
  ocrIdioma: string;
}

export async function leerPreferencias(h: DbHandle): Promise<Preferencias> {
  const v = await getConfigs(h, [
    'wa_template',
    'email_subject_template',
    'email_body_template',
    'print_incluir_logo',
    'print_incluir_qr',
    'print_footer_personalizado',
    'ocr_idioma',
  ]);
  return {
    wa: v.wa_template ?? '',
    emailSubject: v.email_subject_template ?? '',
    emailBody: v.email_body_template ?? '',
    printLogo: v.print_incluir_logo !== '0',
    printQR: v.print_incluir_qr !== '0',
    printFooter: v.print_footer_personalizado ?? '',
    ocrIdioma: v.ocr_idioma ?? 'spa+eng',
  };
}

type Plantillas = Pick<Preferencias, 'wa' | 'emailSubject' | 'emailBody'>;

/** The three templates as stored: exactly as typed, an empty field an empty text. */
const ajustesDePlantillas = (p: Plantillas) => ({
  wa_template: p.wa,
  email_subject_template: p.emailSubject,
  email_body_template: p.emailBody,
});

/** Stores the templates the card changed since it read them (`edicion`); nothing when none. */
export async function guardarPlantillas(ctx: Contexto, edicion: Edicion<Plantillas>): Promise<void> {
  await comando(ctx, 'ajustes', (tx) => guardarAjustesCambiados(tx, edicion, ajustesDePlantillas));
}

type PreferenciasImpresion = Pick<Preferencias, 'printLogo' | 'printQR' | 'printFooter' | 'ocrIdioma'>;

/** The print preferences and the OCR language as stored. */
const ajustesDeImpresion = (p: PreferenciasImpresion) => ({
  print_incluir_logo: p.printLogo ? '1' : '0',
  print_incluir_qr: p.printQR ? '1' : '0',
  print_footer_personalizado: p.printFooter,
  ocr_idioma: p.ocrIdioma,
});

/**
 * The print preferences and the OCR language, saved together by either card: those changed since
 * the page read them (`edicion`), nothing when none.
 */
export async function guardarPreferencias(ctx: Contexto, edicion: Edicion<PreferenciasImpresion>): Promise<void> {
  await comando(ctx, 'ajustes', (tx) => guardarAjustesCambiados(tx, edicion, ajustesDeImpresion));
}
