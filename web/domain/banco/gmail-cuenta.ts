// One Gmail account of the user, read-only, connected with Google's authorisation-code flow with
// PKCE (a public client: there is no client secret anywhere). The tokens live in the settings; the
// access token is renewed when it is about to expire; the bank's alert mails are searched for
// money received. Token values never go into an error text or a log.
import type { DbHandle } from '../../lib/db/types';
import { getConfigs, setConfig } from '../ajustes/configuracion';
import { comando, exigirEscritura, type Contexto } from '../contexto';
import {
  type Direccion,
  direccionConRuta,
  DireccionNoValida,
  ESQUEMAS_WEB,
  leerDireccion,
  motivoEnPalabras,
} from '../direcciones';
import { textoONulo } from '../valores';
import { parsearEvidenciaPago, type EvidenciaPago } from './pagos';

export interface GmailConfig {
  conectado: boolean;
  clientId: string;
  redirectUri: string;
  remitente: string;
  email: string | null;
}

/** Where Google answers. Settings (`gmail_auth_base`, `gmail_token_base`, `gmail_api_base`) may move them. */
export interface ServiciosGoogle {
  autorizacion: string;
  token: string;
  gmail: string;
}

export interface FiltroGmail {
  remitente?: string;
  dias?: number;
  extra?: string;
}

export interface RespuestaToken {
  access_token?: string;
  refresh_token?: string;
  expires_in?: number;
  [clave: string]: unknown;
}

export const SERVICIOS_GOOGLE: ServiciosGoogle = {
  autorizacion: 'https://accounts.google.com/o/oauth2/v2/auth',
  token: 'https://oauth2.googleapis.com/token',
  gmail: 'https://gmail.googleapis.com/gmail/v1/users/me',
};
export const ALCANCE_GMAIL = 'https://www.googleapis.com/auth/gmail.readonly';
/**
 * The product's public web site (the build's PRODUCT_WEB_URL, which pages may pass instead), for
 * the redirect of a window whose origin is not a web one.
 */
export const DIRECCION_PUBLICA = 'https://qeloapp.co';
export const RUTA_CALLBACK = '/oauth/callback.html';
/** The sender of Bancolombia's transfer alerts. */
export const REMITENTE_POR_DEFECTO = 'alertasynotificaciones@notificacionesbancolombia.com';
export const MAX_MENSAJES = 25;

export const FALTA_CLIENT_ID = 'Falta el Client ID de Google.';
export const SIN_REFRESH_TOKEN = "Google no devolvió refresh_token. Revocá el acceso y reconectá con 'consent'.";
export const NO_CONECTADO = 'Gmail no está conectado.';

const CLAVES = [
  'gmail_client_id',
  'gmail_redirect_uri',
  'gmail_remitente',
  'gmail_refresh_token',
  'gmail_access_token',
  'gmail_token_exp',
  'gmail_email',
  'gmail_auth_base',
  'gmail_token_base',
  'gmail_api_base',
] as const;

// ---------------------------------------------------------------------------------------------
// Encoding and PKCE

export function base64Url(bytes: Uint8Array): string {
  let binario = '';
  for (const b of bytes) binario += String.fromCharCode(b);
  return btoa(binario).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function textoDeBase64Url(texto: string): string {
  const b64 = texto.replace(/-/g, '+').replace(/_/g, '/');
  const binario = atob(b64.padEnd(Math.ceil(b64.length / 4) * 4, '='));
  return new TextDecoder().decode(Uint8Array.from(binario, (c) => c.charCodeAt(0)));
}

/**
 * Said when the browser offers no hashing: on the LAN server's plain-http address it gives pages
 * neither `crypto.subtle` nor the clipboard, and the Google sign-in needs both.
 */
export const GMAIL_SIN_CONEXION_SEGURA =
  'Conectar Gmail necesita la app de escritorio o una dirección segura (https); en la dirección de la red local el navegador no lo permite. Conectalo desde la app de escritorio.';

export async function challengePkce(verifier: string): Promise<string> {
  if (!globalThis.crypto?.subtle) throw new Error(GMAIL_SIN_CONEXION_SEGURA);
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

export async function generarPkce(): Promise<{ verifier: string; challenge: string }> {
  const verifier = base64Url(crypto.getRandomValues(new Uint8Array(32)));
  return { verifier, challenge: await challengePkce(verifier) };
}

/**
 * A Google service's address read by the one rule. An address the rule refuses is never used:
 * nothing is sent.
 */
function direccionDeServicio(base: string, clave?: string): Direccion {
  const { direccion, motivo } = leerDireccion(base, ESQUEMAS_WEB);
  if (direccion) return direccion;
  const donde = clave ? ` guardada en este equipo (${clave})` : '';
  throw new DireccionNoValida(
    motivo,
    `La dirección del servicio de Google${donde} no es una dirección válida: ${motivoEnPalabras(motivo, ESQUEMAS_WEB)}. No se envió nada a Google.`,
  );
}

/** Where a request to a Google service goes: its address by the one rule, `ruta` joined to it (`direccionConRuta`). */
function urlDeServicio(base: string, ruta = '', clave?: string): string {
  return direccionConRuta(direccionDeServicio(base, clave), ruta);
}

export function urlAutorizacionGoogle(
  p: { clientId: string; redirectUri: string; challenge: string; scope?: string },
  servicios: Pick<ServiciosGoogle, 'autorizacion'> = SERVICIOS_GOOGLE,
): string {
  const q = new URLSearchParams();
  q.set('client_id', p.clientId);
  q.set('redirect_uri', p.redirectUri);
  q.set('response_type', 'code');
  q.set('scope', p.scope ?? ALCANCE_GMAIL);
  q.set('code_challenge', p.challenge);
  q.set('code_challenge_method', 'S256');
  q.set('access_type', 'offline');
  q.set('prompt', 'consent');
  // Joined as every request's: the address's other parameters kept, these in place of its own of the same names.
  return direccionConRuta(direccionDeServicio(servicios.autorizacion), `?${q.toString()}`);
}

export function redirectUriPorDefecto(
  origen: string | undefined = globalThis.location?.origin,
  publica: string = DIRECCION_PUBLICA,
): string {
  return origen && /^https?:\/\//.test(origen) ? `${origen}${RUTA_CALLBACK}` : `${publica.replace(/\/+$/, '')}${RUTA_CALLBACK}`;
}

// ---------------------------------------------------------------------------------------------
// Token endpoint

/** The body of a failed answer, with every secret of the request blanked out. */
function sinSecretos(texto: string, secretos: readonly string[]): string {
  return secretos.filter((s) => s.length >= 8).reduce((t, s) => t.split(s).join('***'), texto);
}

async function pedirToken(url: string, campos: [string, string][], prefijo: string, secretos: string[]): Promise<RespuestaToken> {
  const respuesta = await fetch(urlDeServicio(url), {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams(campos).toString(),
  });
  const texto = await respuesta.text();
  if (!respuesta.ok) throw new Error(`${prefijo} ${respuesta.status}: ${sinSecretos(texto, secretos)}`);
  return JSON.parse(texto) as RespuestaToken;
}

export function canjearCodigoGoogle(
  p: { clientId: string; code: string; verifier: string; redirectUri: string },
  servicios: Pick<ServiciosGoogle, 'token'> = SERVICIOS_GOOGLE,
): Promise<RespuestaToken> {
  return pedirToken(
    servicios.token,
    [
      ['client_id', p.clientId],
      ['code', p.code],
      ['code_verifier', p.verifier],
      ['redirect_uri', p.redirectUri],
      ['grant_type', 'authorization_code'],
    ],
    'OAuth token',
    [p.code, p.verifier],
  );
}

export function refrescarTokenGoogle(
  clientId: string,
  refreshToken: string,
  servicios: Pick<ServiciosGoogle, 'token'> = SERVICIOS_GOOGLE,
): Promise<RespuestaToken> {
  return pedirToken(
    servicios.token,
    [
      ['client_id', clientId],
      ['refresh_token', refreshToken],
      ['grant_type', 'refresh_token'],
    ],
    'OAuth refresh',
    [refreshToken],
  );
}

// ---------------------------------------------------------------------------------------------
// Settings

async function leer(h: DbHandle) {
  return getConfigs(h, CLAVES);
}

/**
 * Google's services, where this device has them moved; each stored address read by the one rule,
 * the built-in one where none is stored, and a stored one the rule refuses refused with its name.
 */
export async function serviciosGoogle(h: DbHandle): Promise<ServiciosGoogle> {
  const v = await leer(h);
  // Empty as the rule reads an empty address: nothing left once trimmed.
  const servicio = (clave: (typeof CLAVES)[number], propio: string) => {
    const guardado = textoONulo(v[clave]);
    return guardado === null ? propio : urlDeServicio(guardado, '', clave);
  };
  return {
    autorizacion: servicio('gmail_auth_base', SERVICIOS_GOOGLE.autorizacion),
    token: servicio('gmail_token_base', SERVICIOS_GOOGLE.token),
    gmail: servicio('gmail_api_base', SERVICIOS_GOOGLE.gmail),
  };
}

export async function leerConfigGmail(h: DbHandle): Promise<GmailConfig> {
  const v = await leer(h);
  return {
    conectado: !!v.gmail_refresh_token,
    clientId: v.gmail_client_id ?? '',
    redirectUri: v.gmail_redirect_uri || redirectUriPorDefecto(),
    remitente: v.gmail_remitente ?? REMITENTE_POR_DEFECTO,
    email: v.gmail_email,
  };
}

export async function guardarConfigGmail(ctx: Contexto, p: { clientId: string; redirectUri: string; remitente: string }) {
  await comando(ctx, 'ajustes', async (tx) => {
    await setConfig(tx, 'gmail_client_id', p.clientId.trim());
    await setConfig(tx, 'gmail_redirect_uri', p.redirectUri.trim());
    await setConfig(tx, 'gmail_remitente', p.remitente.trim());
  });
}

/** Exchanges the pasted code; the tokens are stored only when Google gave a refresh token. */
export async function completarConexionGmail(ctx: Contexto, code: string, verifier: string, ahora: () => number = Date.now) {
  // Checked before Google is asked anything, not only before the tokens are stored.
  exigirEscritura(ctx, 'ajustes');
  const h = await ctx.datos.db();
  const v = await leer(h);
  if (!v.gmail_client_id) throw new Error(FALTA_CLIENT_ID);
  const respuesta = await canjearCodigoGoogle(
    { clientId: v.gmail_client_id, code: code.trim(), verifier, redirectUri: v.gmail_redirect_uri || redirectUriPorDefecto() },
    await serviciosGoogle(h),
  );
  if (!respuesta.refresh_token) throw new Error(SIN_REFRESH_TOKEN);
  const refresh = respuesta.refresh_token;
  await comando(ctx, 'ajustes', async (tx) => {
    await setConfig(tx, 'gmail_refresh_token', refresh);
    await setConfig(tx, 'gmail_access_token', String(respuesta.access_token ?? ''));
    await setConfig(tx, 'gmail_token_exp', String(ahora() + Number(respuesta.expires_in ?? 0) * 1000));
  });
}

export async function desconectarGmail(ctx: Contexto) {
  await comando(ctx, 'ajustes', async (tx) => {
    for (const clave of ['gmail_refresh_token', 'gmail_access_token', 'gmail_token_exp', 'gmail_email']) await setConfig(tx, clave, '');
  });
}

/** An access token good for at least one more minute, renewed with the refresh token when not. */
export async function tokenGmailVigente(h: DbHandle, ahora: () => number = Date.now): Promise<string> {
  const v = await leer(h);
  if (!v.gmail_refresh_token || !v.gmail_client_id) throw new Error(NO_CONECTADO);
  const expira = Number(v.gmail_token_exp ?? 0) || 0;
  if (v.gmail_access_token && ahora() < expira - 60_000) return v.gmail_access_token;
  const r = await refrescarTokenGoogle(v.gmail_client_id, v.gmail_refresh_token, await serviciosGoogle(h));
  const token = String(r.access_token ?? '');
  await setConfig(h, 'gmail_access_token', token);
  await setConfig(h, 'gmail_token_exp', String(ahora() + Number(r.expires_in ?? 0) * 1000));
  return token;
}

// ---------------------------------------------------------------------------------------------
// Gmail search

export function consultaGmail(f: FiltroGmail = {}): string {
  const partes: string[] = [];
  if (f.remitente) partes.push(`from:${f.remitente}`);
  partes.push(`newer_than:${f.dias ?? 30}d`);
  if (f.extra) partes.push(f.extra);
  return partes.join(' ');
}

async function llamarGmail<T>(token: string, ruta: string, base: string): Promise<T> {
  const respuesta = await fetch(urlDeServicio(base, ruta), { headers: { authorization: `Bearer ${token}` } });
  const texto = await respuesta.text();
  if (!respuesta.ok) throw new Error(`Gmail ${respuesta.status}: ${sinSecretos(texto, [token])}`);
  return JSON.parse(texto) as T;
}

export async function listarMensajesGmail(token: string, consulta: string, base = SERVICIOS_GOOGLE.gmail): Promise<string[]> {
  const r = await llamarGmail<{ messages?: { id: string }[] }>(
    token,
    `/messages?q=${encodeURIComponent(consulta)}&maxResults=${MAX_MENSAJES}`,
    base,
  );
  return (r.messages ?? []).map((m) => m.id);
}

interface ParteMensaje {
  mimeType?: string;
  body?: { data?: string };
  parts?: ParteMensaje[];
}

export interface MensajeGmail {
  snippet?: string;
  payload?: ParteMensaje;
}

export function leerMensajeGmail(token: string, id: string, base = SERVICIOS_GOOGLE.gmail): Promise<MensajeGmail> {
  return llamarGmail<MensajeGmail>(token, `/messages/${encodeURIComponent(id)}?format=full`, base);
}

/** The plain and HTML texts of a mail (tags blanked), depth first; the snippet when none. */
export function textoDeMensaje(m: MensajeGmail): string {
  const piezas: string[] = [];
  const recorrer = (p: ParteMensaje | undefined) => {
    if (!p) return;
    if (p.body?.data && (p.mimeType === 'text/plain' || p.mimeType === 'text/html')) {
      const texto = textoDeBase64Url(p.body.data);
      piezas.push(p.mimeType === 'text/html' ? texto.replace(/<[^>]*>/g, ' ') : texto);
    }
    for (const hija of p.parts ?? []) recorrer(hija);
  };
  recorrer(m.payload);
  const texto = piezas.join('\n').replace(/\s*\n/g, '\n').trim();
  return texto === '' ? (m.snippet ?? '') : texto;
}

/** The received payments announced in the mails of the filter, at most 25, in the order listed. */
export async function buscarAbonosEnGmail(token: string, filtro: FiltroGmail, base = SERVICIOS_GOOGLE.gmail): Promise<EvidenciaPago[]> {
  const ids = await listarMensajesGmail(token, consultaGmail(filtro), base);
  const mensajes = await Promise.all(ids.slice(0, MAX_MENSAJES).map((id) => leerMensajeGmail(token, id, base)));
  return mensajes
    .map((m) => parsearEvidenciaPago(textoDeMensaje(m), 'correo'))
    .filter((e) => e.sentido === 'recibido' && e.monto !== null);
}
