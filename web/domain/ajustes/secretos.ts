// Settings that hold credentials of this device's accounts. They never leave the device in a backup
// file or a remote push, and a restore or a pull never replaces them here.
//
// A credential is only as safe as the address it is sent to: a file or a remote database that kept
// this device's password but changed where it goes would hand the password to whoever runs that
// address. So each credential belongs to a family with the settings that say where it goes, and
// while the device holds a credential of a family, those settings stay as the device has them too.
//
// An address no screen lets the person change is never taken from outside either: a file that
// moved where the Gmail sign-in goes would send the next connection's code and verifier there, and
// no screen would show it. An address a screen edits, and a switch that starts sending somewhere,
// may come from outside, and the summary then names each one that changed; a web address only in
// the one form every reader names alike (direcciones.ts), or it is left as this device has it.
import type { DbHandle } from '../../lib/db/types';
import { direccionCitada, ESQUEMAS_TURSO, ESQUEMAS_WEB, leerDireccion, motivoEnPalabras, valorCitado, type AjusteConDireccion } from '../direcciones';
import { CLAVE_INTENTOS_PIN } from '../identidad/usuarios';
import { capitalizar, enLista, textoONulo } from '../valores';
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
    // Google honours a refresh token, or a code waiting for its verifier, only with the client id
    // and redirect address it was issued for.
    direcciones: ['gmail_auth_base', 'gmail_token_base', 'gmail_api_base', 'gmail_client_id', 'gmail_redirect_uri'],
  },
  {
    nombre: 'bot de WhatsApp (kelvora)',
    secretos: ['kelvora_api_key'],
    // The bot service has one fixed address.
    direcciones: [],
  },
];

/** A setting that says where this device sends something, or on whose behalf. */
export interface AjusteDeDireccion {
  clave: string;
  /** What the settings screen that edits it calls it, as a sentence names it; null where no screen edits it. */
  nombre: string | null;
  /** The schemes of a web address; absent for a setting that is no web address (an e-mail, an id, an environment). */
  esquemas?: readonly string[];
}

/**
 * Every address setting. One that a settings screen shows for the person to change (named) may
 * come from outside; one no screen lets the person change stays as this device has it, or absent,
 * its built-in value then applying: a changed one could not be put back, nor, mostly, even seen.
 */
export const AJUSTES_DE_DIRECCION: readonly AjusteDeDireccion[] = [
  { clave: 'factus_base_url', nombre: 'la URL de la API de Factus', esquemas: ESQUEMAS_WEB },
  { clave: 'factus_ambiente', nombre: 'el ambiente de Factus' },
  { clave: 'turso_url', nombre: 'la URL de la base Turso', esquemas: ESQUEMAS_TURSO },
  { clave: 'gmail_client_id', nombre: 'el Client ID de Google' },
  { clave: 'gmail_remitente', nombre: 'el banco que envía las alertas (remitente)' },
  { clave: 'pago_base_url', nombre: 'la URL base del link de pago', esquemas: ESQUEMAS_WEB },
  // Shown, not edited: each device computes it from its own origin.
  { clave: 'gmail_redirect_uri', nombre: null, esquemas: ESQUEMAS_WEB },
  // Google's services: built in; only whoever runs the device moves them.
  { clave: 'gmail_auth_base', nombre: null, esquemas: ESQUEMAS_WEB },
  { clave: 'gmail_token_base', nombre: null, esquemas: ESQUEMAS_WEB },
  { clave: 'gmail_api_base', nombre: null, esquemas: ESQUEMAS_WEB },
];

/** A web address a settings screen edits: its name and schemes, for the rule's reading and sentences. */
export function ajusteConDireccion(clave: string): AjusteConDireccion {
  const ajuste = AJUSTES_DE_DIRECCION.find((d) => d.clave === clave);
  if (!ajuste?.nombre || !ajuste.esquemas) throw new Error(`${clave} no es una dirección que edite una pantalla`);
  return { nombre: ajuste.nombre, esquemas: ajuste.esquemas };
}

/** A setting that, once on, has this device send something out. */
export interface AjusteDeEncendido {
  clave: string;
  /** What it turns on, as a sentence names it. */
  nombre: string;
  encendido: (valor: string) => boolean;
}

/**
 * The switches a restore or a pull may turn on, each named in its summary when it does. Gmail and
 * the remote sync have none: Gmail is on while its tokens are, which never come from outside, and
 * the sync only runs from its own buttons.
 */
export const AJUSTES_DE_ENCENDIDO: readonly AjusteDeEncendido[] = [
  { clave: 'factus_enabled', nombre: 'el envío de facturas a la DIAN', encendido: (v) => v === '1' },
  { clave: 'kelvora_enabled', nombre: 'el bot de WhatsApp (kelvora)', encendido: (v) => v === '1' },
  { clave: 'pago_gateway', nombre: 'los links de pago', encendido: (v) => v.trim() !== '' },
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
  /** The sentences the summary shows: each address kept or taken that differs, each switch turned on. */
  avisos: string[];
}

/** A stored or incoming value as compared: absent, NULL and empty all mean "the default". */
const comoTexto = (valor: unknown) => (valor === null || valor === undefined ? '' : String(valor));

/**
 * The keys of `configuracion` that stay as they are when rows from outside replace it: every
 * credential, the addresses of each family whose credential this device holds, every address no
 * screen shows, and every web address whose incoming text the rule refuses (`leerDireccion`): its
 * notice says why, never quoting it. The rest come from outside, and the notices name each shown
 * address that changed (where it sends whole) and each switch turned on. A web address taken is
 * stored as it came: every reader reads it through the rule. `entrantes` are the incoming rows
 * (`clave`, `valor`); `origen` names where they come from ("el backup", "la base remota").
 */
export async function clavesDelEquipo(h: DbHandle, entrantes: readonly unknown[], origen: string): Promise<ClavesDelEquipo> {
  const leidas = await getConfigs(h, [
    ...FAMILIAS_SECRETAS.flatMap((f) => f.secretos),
    ...AJUSTES_DE_DIRECCION.map((d) => d.clave),
    ...AJUSTES_DE_ENCENDIDO.map((a) => a.clave),
  ]);
  const guardada = (clave: string) => comoTexto(leidas[clave]);
  const llegan = new Map<string, string>();
  for (const fila of entrantes) {
    if (typeof fila !== 'object' || fila === null) continue;
    const { clave, valor } = fila as { clave?: unknown; valor?: unknown };
    if (typeof clave === 'string') llegan.set(clave, comoTexto(valor));
  }
  const entrante = (clave: string) => llegan.get(clave) ?? '';
  const cambia = (clave: string) => entrante(clave) !== guardada(clave);
  const ajuste = (clave: string) => AJUSTES_DE_DIRECCION.find((d) => d.clave === clave);
  /** An incoming value as a sentence quotes it: a web address only in the rule's form, never raw. */
  const cita = (clave: string) => {
    const valor = entrante(clave);
    const esquemas = ajuste(clave)?.esquemas;
    if (!esquemas) return valorCitado(valor);
    return direccionCitada(valor, esquemas);
  };
  const conValor = (clave: string) => {
    if (!entrante(clave)) return `${clave} vacío`;
    const citado = cita(clave);
    return citado === null ? `${clave} con una dirección no válida` : `${clave} ${citado}`;
  };
  const deOrigen = origen.startsWith('el ') ? `del ${origen.slice(3)}` : `de ${origen}`;

  const claves = [...CLAVES_SECRETAS];
  const avisos: string[] = [];
  for (const familia of FAMILIAS_SECRETAS) {
    if (!familia.secretos.some((s) => guardada(s) !== '')) continue;
    claves.push(...familia.direcciones);
    const cambiadas = familia.direcciones.filter(cambia);
    if (cambiadas.length === 0) continue;
    avisos.push(
      `Se mantuvo la dirección de ${familia.nombre} de este equipo: ${origen} traía otra (${cambiadas.map(conValor).join(', ')}), y las credenciales guardadas acá solo se envían a la dirección con la que se guardaron.`,
    );
  }

  const libres = AJUSTES_DE_DIRECCION.filter((d) => !claves.includes(d.clave));
  const ocultas = libres.filter((d) => d.nombre === null);
  claves.push(...ocultas.map((d) => d.clave));
  const ocultasCambiadas = ocultas.map((d) => d.clave).filter(cambia);
  if (ocultasCambiadas.length > 0) {
    avisos.push(
      `Se mantuvieron las direcciones de este equipo que ninguna pantalla deja cambiar: ${origen} traía otras (${ocultasCambiadas.map(conValor).join(', ')}), que acá no se podrían corregir.`,
    );
  }
  // A web address comes only in the form every reader names alike, or empty (off, or the built-in one).
  const tomadas: AjusteDeDireccion[] = [];
  for (const d of libres) {
    if (d.nombre === null || !cambia(d.clave)) continue;
    const motivo = d.esquemas ? leerDireccion(entrante(d.clave), d.esquemas).motivo : null;
    if (motivo === null || motivo === 'empty') {
      tomadas.push(d);
      continue;
    }
    claves.push(d.clave);
    avisos.push(
      `No se tomó ${d.nombre} ${deOrigen}: no es una dirección válida (${motivoEnPalabras(motivo, d.esquemas ?? [])}). Quedó la de este equipo.`,
    );
  }
  if (tomadas.length > 0) {
    const partes = tomadas.map((d) => {
      const citado = cita(d.clave);
      return textoONulo(entrante(d.clave)) !== null && citado !== null ? `${d.nombre} ahora es ${citado}` : `${d.nombre} quedó en blanco`;
    });
    avisos.push(`${capitalizar(origen)} cambió direcciones de este equipo: ${enLista(partes)}. Revisalas en Ajustes → Integraciones.`);
  }
  const encendidos = AJUSTES_DE_ENCENDIDO.filter((a) => !a.encendido(guardada(a.clave)) && a.encendido(entrante(a.clave)));
  if (encendidos.length > 0) {
    avisos.push(`${capitalizar(origen)} encendió ${enLista(encendidos.map((a) => a.nombre))}. Revisalo en Ajustes.`);
  }
  return { claves, avisos };
}
