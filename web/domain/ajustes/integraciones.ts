// The settings of the WhatsApp ordering bot and of online payments (gateway links and the address
// of the gateway's webhook). They are only stored here; other screens use them.
import type { DbHandle } from '../../lib/db/types';
import { comando, type Contexto } from '../contexto';
import { direccionAGuardar, exigirDireccion } from '../direcciones';
import type { Edicion } from '../edicion';
import { getConfigs, guardarAjustesCambiados, setConfig } from './configuracion';
import { ajusteConDireccion } from './secretos';

export interface FormBot {
  enabled: boolean;
  apiKey: string;
  negocioId: string;
}

export async function leerBot(h: DbHandle): Promise<FormBot> {
  const v = await getConfigs(h, ['kelvora_enabled', 'kelvora_api_key', 'kelvora_negocio_id']);
  return { enabled: v.kelvora_enabled === '1', apiKey: v.kelvora_api_key ?? '', negocioId: v.kelvora_negocio_id ?? '' };
}

export const botActivo = (f: FormBot): boolean => f.enabled && f.apiKey.trim().length > 3;

/** The bot's settings as stored: the texts trimmed. */
const ajustesDeBot = (f: FormBot) => ({
  kelvora_enabled: f.enabled ? '1' : '0',
  kelvora_api_key: f.apiKey.trim(),
  kelvora_negocio_id: f.negocioId.trim(),
});

/** Stores what was changed on the card since it read the settings (`edicion`); nothing when none. */
export async function guardarBot(ctx: Contexto, edicion: Edicion<FormBot>): Promise<void> {
  await comando(ctx, 'ajustes', (tx) => guardarAjustesCambiados(tx, edicion, ajustesDeBot));
}

export type Pasarela = '' | 'wompi' | 'epayco' | 'link_generico';

export interface FormCobros {
  gateway: Pasarela;
  baseUrl: string;
  incluirSaludo: boolean;
  wompiAmbiente: 'sandbox' | 'produccion';
  wompiPublicKey: string;
}

const PASARELAS: readonly string[] = ['', 'wompi', 'epayco', 'link_generico'];

export async function leerCobros(h: DbHandle): Promise<FormCobros> {
  const v = await getConfigs(h, ['pago_gateway', 'pago_base_url', 'pago_incluir_saludo', 'wompi_ambiente', 'wompi_public_key']);
  const gateway = v.pago_gateway ?? '';
  return {
    gateway: (PASARELAS.includes(gateway) ? gateway : '') as Pasarela,
    baseUrl: v.pago_base_url ?? '',
    incluirSaludo: v.pago_incluir_saludo !== '0',
    wompiAmbiente: v.wompi_ambiente === 'produccion' ? 'produccion' : 'sandbox',
    wompiPublicKey: v.wompi_public_key ?? '',
  };
}

export const cobrosActivo = (f: FormCobros): boolean => f.gateway !== '' && f.baseUrl.trim() !== '';

/** The checkout's base address as the card's sentences name it, with its schemes. */
const BASE_COBROS = ajusteConDireccion('pago_base_url');

/** The payment settings as stored: the texts trimmed, the base address as the rule reads it. */
const ajustesDeCobros = (f: FormCobros) => ({
  pago_gateway: f.gateway,
  pago_base_url: direccionAGuardar(f.baseUrl, BASE_COBROS.esquemas),
  pago_incluir_saludo: f.incluirSaludo ? '1' : '0',
  wompi_ambiente: f.wompiAmbiente,
  wompi_public_key: f.wompiPublicKey.trim(),
});

/**
 * Stores what was changed on the card since it read the settings (`edicion`); nothing when none.
 * The Wompi environment and key are stored whatever gateway is chosen. A base address in another
 * form than the rule's is refused with its sentence, nothing written; an empty one gives no link.
 */
export async function guardarCobros(ctx: Contexto, edicion: Edicion<FormCobros>): Promise<void> {
  await comando(ctx, 'ajustes', async (tx) => {
    exigirDireccion(edicion.ahora.baseUrl, BASE_COBROS);
    await guardarAjustesCambiados(tx, edicion, ajustesDeCobros);
  });
}

/** The address to register at the gateway: this page's web origin, or a placeholder to fill in. */
export function direccionWebhook(origen: string): string {
  const web = origen.startsWith('http:') || origen.startsWith('https:');
  return `${web ? origen : 'https://<tu-dominio>'}/api/wompi-webhook`;
}

/** The PKCE verifier of a Gmail connection under way, kept between "Conectar" and "Finalizar". */
export const CLAVE_VERIFICADOR_GMAIL = 'gmail_pkce_verifier';
export const CONECTAR_PRIMERO = "Volvé a tocar 'Conectar' primero.";

export async function guardarVerificadorGmail(ctx: Contexto, verifier: string): Promise<void> {
  await comando(ctx, 'ajustes', (tx) => setConfig(tx, CLAVE_VERIFICADOR_GMAIL, verifier));
}

/** The stored verifier, or the refusal when no connection was started. */
export async function exigirVerificadorGmail(h: DbHandle): Promise<string> {
  const { [CLAVE_VERIFICADOR_GMAIL]: verifier } = await getConfigs(h, [CLAVE_VERIFICADOR_GMAIL]);
  if (!verifier) throw new Error(CONECTAR_PRIMERO);
  return verifier;
}
