// The texts an invoice is shared and collected with: the WhatsApp message and the e-mail, filled
// from the user's templates, and a payment link at the business's own gateway checkout with the
// short message that carries it. Templates and the gateway choice are settings.
import type { DbHandle } from '../../lib/db/types';
import { getConfig, getConfigs } from '../ajustes/configuracion';
import { ajusteConDireccion } from '../ajustes/secretos';
import { direccionConRuta, leerDireccion, motivoEnPalabras } from '../direcciones';
import { capitalizar, formatCOP } from '../valores';

export type Pasarela = 'wompi' | 'epayco' | 'link_generico';

export interface PagoConfig {
  gateway: string | null;
  base_url: string;
  incluir_saludo: boolean;
}

export interface DatosLinkPago {
  monto: number;
  referencia: string;
  descripcion?: string;
}

export interface DatosMensajePago {
  factura: string;
  monto: number;
  incluir_saludo: boolean;
}

export const ETIQUETAS_PASARELA: Readonly<Record<Pasarela, string>> = {
  wompi: 'Wompi',
  epayco: 'ePayco',
  link_generico: 'Link genérico',
};

export const VARIABLES_PLANTILLA: readonly { key: string; descripcion: string }[] = [
  { key: 'cliente', descripcion: 'Nombre del cliente' },
  { key: 'numero', descripcion: 'Número de factura (SETP1)' },
  { key: 'total', descripcion: 'Total con formato ($178.500)' },
  { key: 'empresa', descripcion: 'Nombre comercial o razón social' },
  { key: 'qr_link', descripcion: 'Enlace de validación DIAN (si hay)' },
  { key: 'fecha', descripcion: 'Fecha de la factura' },
  { key: 'nit', descripcion: 'NIT del emisor' },
];

export const PLANTILLA_WHATSAPP =
  'Hola {cliente}, te comparto tu factura {numero} por {total} de {empresa}. {qr_link} ¡Gracias por tu compra!';
export const PLANTILLA_ASUNTO_EMAIL = 'Factura {numero} — {empresa}';
export const PLANTILLA_CUERPO_EMAIL = [
  'Hola {cliente},',
  '',
  'Adjunto tu factura {numero} por {total}.',
  '',
  '{qr_link}',
  '',
  'Gracias,',
  '{empresa}',
].join('\n');

async function plantilla(h: DbHandle, clave: string, defecto: string): Promise<string> {
  return (await getConfig(h, clave)) ?? defecto;
}

/** The stored WhatsApp template; the built-in one only when the key is absent. */
export const plantillaWhatsapp = (h: DbHandle) => plantilla(h, 'wa_template', PLANTILLA_WHATSAPP);
export const plantillaAsuntoEmail = (h: DbHandle) => plantilla(h, 'email_subject_template', PLANTILLA_ASUNTO_EMAIL);
export const plantillaCuerpoEmail = (h: DbHandle) => plantilla(h, 'email_body_template', PLANTILLA_CUERPO_EMAIL);

/** The gateway choice: no gateway when the setting is absent or empty; greeting unless "0". */
export async function leerPagoConfig(h: DbHandle): Promise<PagoConfig> {
  const v = await getConfigs(h, ['pago_gateway', 'pago_base_url', 'pago_incluir_saludo']);
  return {
    gateway: v.pago_gateway ? v.pago_gateway : null,
    base_url: v.pago_base_url ?? '',
    incluir_saludo: v.pago_incluir_saludo !== '0',
  };
}

/**
 * Fills `{name}` placeholders (ASCII letters, digits and underscores) in one pass: unknown or
 * empty names become nothing, inserted values are never scanned again, and braces around anything
 * else are left as they are.
 */
export function aplicarPlantilla(plantilla: string, variables: Readonly<Record<string, string | null | undefined>>): string {
  return plantilla.replace(/\{([A-Za-z0-9_]+)\}/g, (_, nombre: string) =>
    Object.prototype.hasOwnProperty.call(variables, nombre) ? (variables[nombre] ?? '') : '',
  );
}

/** Halves upwards, as plain digits. */
const entero = (x: number) => String(Math.floor(x + 0.5));

/** The checkout's base address as sentences name it, with its schemes. */
const BASE_PAGO = ajusteConDireccion('pago_base_url');

/** A payment link, or why the stored base address gives none. */
export type LinkPago = { link: string; error: null } | { link: null; error: string };

/**
 * The checkout address at the configured gateway with the amount and the reference joined to it as
 * every address the program adds parameters to (`direccionConRuta`: the base's parameters of those
 * names left out, the rest kept as written). Null without a gateway, without a base
 * address or with an unknown gateway: payments by link are off. A base address the rule refuses
 * (`leerDireccion`) is never used: the answer says why and where to correct it, and a bad setting
 * never breaks the screen that shows the link.
 */
export function construirLinkPago(config: PagoConfig, datos: DatosLinkPago): LinkPago | null {
  if (!config.gateway || !Object.prototype.hasOwnProperty.call(ETIQUETAS_PASARELA, config.gateway)) return null;
  const { direccion, motivo } = leerDireccion(config.base_url, BASE_PAGO.esquemas);
  if (motivo === 'empty') return null;
  if (!direccion) {
    return {
      link: null,
      error: `${capitalizar(BASE_PAGO.nombre)} guardada no es una dirección válida (${motivoEnPalabras(motivo, BASE_PAGO.esquemas)}): corregila en Ajustes → Integraciones, en Cobros online.`,
    };
  }
  const parametros = new URLSearchParams();
  const descripcion = datos.descripcion ? datos.descripcion : null;
  switch (config.gateway as Pasarela) {
    case 'wompi':
      parametros.set('amount-in-cents', entero(datos.monto * 100));
      parametros.set('reference', datos.referencia);
      if (descripcion) parametros.set('description', descripcion);
      break;
    case 'epayco':
      parametros.set('amount', entero(datos.monto));
      parametros.set('invoice', datos.referencia);
      if (descripcion) parametros.set('description', descripcion);
      break;
    case 'link_generico':
      parametros.set('amount', entero(datos.monto));
      parametros.set('ref', datos.referencia);
      break;
  }
  return { link: direccionConRuta(direccion, `?${parametros.toString()}`), error: null };
}

/**
 * The gateway reference of an invoice: "QELO-", its id, a dash and its number. The bank page
 * recognises the invoice of an incoming payment by the id; the number keeps it readable.
 */
export function referenciaPago(facturaId: number, numero: string): string {
  return `QELO-${facturaId}-${numero}`;
}

export function mensajeLinkPago(link: string, datos: DatosMensajePago): string {
  const lineas = datos.incluir_saludo ? ['¡Hola! Te comparto el link para pagar tu factura.', ''] : [];
  lineas.push(`Factura: ${datos.factura}`, `Monto: ${formatCOP(datos.monto)}`, `Pagar: ${link}`);
  return lineas.join('\n');
}

export interface TextosCompartir {
  wa: string;
  asunto: string;
  cuerpo: string;
  pago: PagoConfig;
}

/** What the invoice view shares with: the three templates and the gateway choice, read together. */
export async function cargarTextosCompartir(h: DbHandle): Promise<TextosCompartir> {
  const [wa, asunto, cuerpo, pago] = await Promise.all([
    plantillaWhatsapp(h),
    plantillaAsuntoEmail(h),
    plantillaCuerpoEmail(h),
    leerPagoConfig(h),
  ]);
  return { wa, asunto, cuerpo, pago };
}
