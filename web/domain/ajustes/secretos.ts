// Settings that hold credentials of this device's accounts. They never leave the device in a backup
// file or a remote push, and a restore or a pull never replaces them here.
//
// A credential is only as safe as the address it is sent to: a file or a remote database that kept
// this device's password but changed where it goes would hand the password to whoever runs that
// address. So each credential belongs to a family with the settings that say where it goes, and
// while the device holds a credential of a family, those settings stay as the device has them too.
import type { DbHandle } from '../../lib/db/types';
import { CLAVE_INTENTOS_PIN } from '../identidad/usuarios';
import { getConfigs } from './configuracion';

export interface FamiliaSecreta {
  /** What the user calls the account, as a sentence names it. */
  nombre: string;
  /** The credentials: never sent out, never replaced from outside. */
  secretos: readonly string[];
  /** The settings that decide where the credentials are sent. */
  direcciones: readonly string[];
}

/**
 * Every account whose credentials this device keeps. The payment gateways keep none here: their
 * public key is public and their events secret lives only on the server.
 */
export const FAMILIAS_SECRETAS: readonly FamiliaSecreta[] = [
  {
    nombre: 'facturación electrónica (Factus)',
    secretos: ['factus_client_secret', 'factus_password', 'factus_api_key'],
    // An empty base address means the environment's own, so the environment is part of where.
    direcciones: ['factus_base_url', 'factus_ambiente'],
  },
  {
    nombre: 'base de datos remota (Turso)',
    secretos: ['turso_token'],
    direcciones: ['turso_url'],
  },
  {
    nombre: 'correo (Gmail)',
    secretos: ['gmail_access_token', 'gmail_refresh_token', 'gmail_pkce_verifier'],
    direcciones: ['gmail_auth_base', 'gmail_token_base', 'gmail_api_base'],
  },
  {
    nombre: 'bot de WhatsApp (kelvora)',
    secretos: ['kelvora_api_key'],
    // The bot service has one fixed address.
    direcciones: [],
  },
];

export const CLAVES_SECRETAS: readonly string[] = [
  ...FAMILIAS_SECRETAS.flatMap((f) => f.secretos),
  // Not a credential, but this database's record of wrong PINs: a backup or a pull must not bring
  // another one's, nor clear the wait of a user here.
  CLAVE_INTENTOS_PIN,
];

export function esClaveSecreta(clave: unknown): boolean {
  return typeof clave === 'string' && CLAVES_SECRETAS.includes(clave);
}

/** What a replacement of `configuracion` from outside leaves as this device has it, and what it tells. */
export interface ClavesDelEquipo {
  /** Keys whose rows are neither cleared nor written from outside. */
  claves: string[];
  /** One sentence per family whose address the incoming rows would have changed. */
  avisos: string[];
}

/** A value from outside as a sentence quotes it: short, so that a crafted one cannot flood the message. */
const citado = (valor: string) => `«${valor.length > 60 ? `${valor.slice(0, 60)}…` : valor}»`;

/** A stored or incoming value as compared: absent, NULL and empty all mean "the default". */
const comoTexto = (valor: unknown) => (valor === null || valor === undefined ? '' : String(valor));

/**
 * The keys of `configuracion` that stay as they are when rows from outside replace it: every
 * credential, and the addresses of each family whose credential this device holds (a family it
 * holds nothing of takes the incoming addresses: there is nothing of this device's to send there).
 * `entrantes` are the incoming rows (`clave`, `valor`); `origen` names where they come from
 * ("el backup", "la base remota") in the notices.
 */
export async function clavesDelEquipo(h: DbHandle, entrantes: readonly unknown[], origen: string): Promise<ClavesDelEquipo> {
  const leidas = await getConfigs(h, FAMILIAS_SECRETAS.flatMap((f) => [...f.secretos, ...f.direcciones]));
  const guardada = (clave: string) => comoTexto(leidas[clave]);
  const llegan = new Map<string, string>();
  for (const fila of entrantes) {
    if (typeof fila !== 'object' || fila === null) continue;
    const { clave, valor } = fila as { clave?: unknown; valor?: unknown };
    if (typeof clave === 'string') llegan.set(clave, comoTexto(valor));
  }
  const claves = [...CLAVES_SECRETAS];
  const avisos: string[] = [];
  for (const familia of FAMILIAS_SECRETAS) {
    if (!familia.secretos.some((s) => guardada(s) !== '')) continue;
    claves.push(...familia.direcciones);
    const cambiadas = familia.direcciones.filter((d) => (llegan.get(d) ?? '') !== guardada(d));
    if (cambiadas.length === 0) continue;
    const traia = cambiadas.map((d) => `${d} ${llegan.get(d) ? citado(llegan.get(d) ?? '') : 'vacío'}`).join(', ');
    avisos.push(
      `Se mantuvo la dirección de ${familia.nombre} de este equipo: ${origen} traía otra (${traia}), y las credenciales guardadas acá solo se envían a la dirección con la que se guardaron.`,
    );
  }
  return { claves, avisos };
}
