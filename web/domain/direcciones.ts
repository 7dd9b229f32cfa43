// The one reading of an address a setting holds (where e-invoices go, the remote database, the
// payment link's checkout), shared by what takes it from outside, what stores it, what shows it and
// what connects to it. The native clients read it by the same rule (tests/fixtures/addresses.json
// is the table both follow): where two readers of one text disagree, a screen names one host while
// the credentials go to another, so only the form on which no reader can disagree is an address.
import { capitalizar, textoONulo } from './valores';

/** The first rule a text breaks, in the order they are checked. */
export type MotivoDeRechazo = 'empty' | 'characters' | 'scheme' | 'user' | 'host' | 'port' | 'fragment';

export interface Direccion {
  /** The address as every reader names it: trimmed, scheme and host in lower case, the rest as written. */
  url: string;
  /** Where it sends: "esquema://host[:puerto]", as `url` begins. */
  origen: string;
  esquema: string;
  /** Letters in lower case; an IPv6 literal keeps its brackets. */
  host: string;
  /** Null when none is written. */
  puerto: number | null;
  /** The path and the query as written, '' when there is none. */
  resto: string;
}

export type LecturaDeDireccion = { direccion: Direccion; motivo: null } | { direccion: null; motivo: MotivoDeRechazo };

/** The schemes of the e-invoicing provider, of the payment link and of Google's services. */
export const ESQUEMAS_WEB: readonly string[] = ['https', 'http'];
/** The remote database's: its own scheme first, then the web ones it also answers on. */
export const ESQUEMAS_TURSO: readonly string[] = ['libsql', 'https', 'http'];

/** An address setting as a sentence names it, and the schemes it allows. */
export interface AjusteConDireccion {
  nombre: string;
  esquemas: readonly string[];
}

const rechazo = (motivo: MotivoDeRechazo): LecturaDeDireccion => ({ direccion: null, motivo });

// Printable ASCII but the blank; the backslash apart, which some readers take for a slash.
const IMPRIMIBLES = /^[\x21-\x5b\x5d-\x7e]*$/;
const ETIQUETA = /^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$/;
const OCTETO = /^(?:0|[1-9]\d{0,2})$/;
const GRUPO = /^[0-9A-Fa-f]{1,4}$/;

function esIPv4(texto: string): boolean {
  const partes = texto.split('.');
  return partes.length === 4 && partes.every((p) => OCTETO.test(p) && Number(p) <= 255);
}

/** Labels of 1 to 63, at most 253 in all; a last label that begins with a digit makes it a dotted IPv4. */
function esNombreDeHost(host: string): boolean {
  if (host.length === 0 || host.length > 253) return false;
  const etiquetas = host.split('.');
  if (!etiquetas.every((e) => ETIQUETA.test(e))) return false;
  return /^\d/.test(etiquetas[etiquetas.length - 1]) ? esIPv4(host) : true;
}

/** Eight groups of 1 to 4 hex digits, or fewer around one "::"; the last two may be a dotted IPv4. */
function esIPv6(texto: string): boolean {
  const ultimos = texto.lastIndexOf(':');
  if (ultimos < 0) return false;
  let cuerpo = texto;
  let grupos = 0;
  if (texto.slice(ultimos + 1).includes('.')) {
    if (!esIPv4(texto.slice(ultimos + 1))) return false;
    // The IPv4 stands for two groups: one placeholder here, one counted.
    cuerpo = `${texto.slice(0, ultimos + 1)}0`;
    grupos = 1;
  }
  const mitades = cuerpo.split('::');
  if (mitades.length > 2) return false;
  const piezas = mitades.flatMap((m) => (m === '' && mitades.length === 2 ? [] : m.split(':')));
  if (!piezas.every((g) => GRUPO.test(g))) return false;
  grupos += piezas.length;
  return mitades.length === 2 ? grupos <= 7 : grupos === 8;
}

/**
 * Reads an address setting's text by the rule: trimmed as a typed text is (`textoONulo`), then
 * printable ASCII only, one of `esquemas` (any case) and "://", no user part, a host name, dotted
 * IPv4 or bracketed IPv6, an optional port 1–65535, a path and query, no fragment. Gives the
 * address as every reader names it, or the first rule the text breaks.
 */
export function leerDireccion(texto: string | null | undefined, esquemas: readonly string[]): LecturaDeDireccion {
  const t = textoONulo(texto);
  if (t === null) return rechazo('empty');
  if (!IMPRIMIBLES.test(t)) return rechazo('characters');

  const separador = t.indexOf('://');
  const esquema = t.slice(0, Math.max(separador, 0)).toLowerCase();
  if (separador <= 0 || !esquemas.some((e) => e.toLowerCase() === esquema)) return rechazo('scheme');

  const despues = t.slice(separador + 3);
  const fin = despues.search(/[/?#]/);
  const autoridad = fin < 0 ? despues : despues.slice(0, fin);
  const resto = fin < 0 ? '' : despues.slice(fin);
  if (autoridad.includes('@')) return rechazo('user');

  let host: string;
  let puerto: string | null;
  if (autoridad.startsWith('[')) {
    const cierre = autoridad.indexOf(']');
    if (cierre < 0) return rechazo('host');
    host = autoridad.slice(0, cierre + 1);
    const tras = autoridad.slice(cierre + 1);
    if (tras !== '' && !tras.startsWith(':')) return rechazo('host');
    if (!esIPv6(host.slice(1, -1))) return rechazo('host');
    puerto = tras === '' ? null : tras.slice(1);
  } else {
    const dosPuntos = autoridad.lastIndexOf(':');
    host = dosPuntos < 0 ? autoridad : autoridad.slice(0, dosPuntos);
    puerto = dosPuntos < 0 ? null : autoridad.slice(dosPuntos + 1);
    if (!esNombreDeHost(host)) return rechazo('host');
  }
  if (puerto !== null && !(/^[1-9]\d{0,4}$/.test(puerto) && Number(puerto) <= 65535)) return rechazo('port');
  if (resto.includes('#')) return rechazo('fragment');

  host = host.toLowerCase();
  const origen = `${esquema}://${host}${puerto === null ? '' : `:${puerto}`}`;
  return {
    direccion: {
      url: `${origen}${resto}`,
      origen,
      esquema,
      host,
      puerto: puerto === null ? null : Number(puerto),
      resto,
    },
    motivo: null,
  };
}

/**
 * Where a request goes when the program adds its own path and parameters (`ruta`: a path, a path
 * with a query, "?" and a query alone, or '') to an address: the path after the address's path,
 * its ending slashes left out, and the queries joined after both (`consultaUnida`). Written after
 * the query, the path would be part of it, and each server would read it its own way. With no path
 * added the address's path stays as written; an empty one before a query is "/", so the host is
 * never followed by "?". The native clients join by the same table (the joins of
 * tests/fixtures/addresses.json).
 */
export function direccionConRuta(direccion: Direccion, ruta: string): string {
  const [camino, consulta] = partirEnConsulta(direccion.resto);
  const [caminoRuta, consultaRuta] = partirEnConsulta(ruta);
  const unido = caminoRuta === '' ? camino : `${camino.replace(/\/+$/, '')}${caminoRuta}`;
  const parametros = consultaUnida(consulta, consultaRuta);
  return `${direccion.origen}${unido === '' && parametros !== '' ? '/' : unido}${parametros}`;
}

/** A parameter's name as a server reads it: up to its "=", "+" a blank and each %XX its byte. */
function nombreDeParametro(parametro: string): string {
  const igual = parametro.indexOf('=');
  return (igual < 0 ? parametro : parametro.slice(0, igual))
    .replace(/\+/g, ' ')
    .replace(/%([0-9A-Fa-f]{2})/g, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
}

/**
 * An address's query and the program's (each without its "?") as one, after one "?": the
 * address's parameters as written and in their order, but for any named like one of the
 * program's, then the program's. A server that reads the first of two parameters of one name
 * would take the address's in place of the program's, and another the last, so only the
 * program's is sent. An empty parameter is none: an empty query, a lone "?", is never sent, and
 * with no parameter at all this gives ''.
 */
function consultaUnida(deLaDireccion: string, delPrograma: string): string {
  const propios = delPrograma.split('&').filter((p) => p !== '');
  const nombres = new Set(propios.map(nombreDeParametro));
  const ajenos = deLaDireccion.split('&').filter((p) => p !== '' && !nombres.has(nombreDeParametro(p)));
  const todos = [...ajenos, ...propios];
  return todos.length > 0 ? `?${todos.join('&')}` : '';
}

/** A path and query split at the first "?": the path, and the query without its "?". */
function partirEnConsulta(texto: string): [string, string] {
  const signo = texto.indexOf('?');
  return signo < 0 ? [texto, ''] : [texto.slice(0, signo), texto.slice(signo + 1)];
}

/** "a", "a o b", "a, b o c". */
const enListaO = (partes: readonly string[]) =>
  partes.length <= 1 ? (partes[0] ?? '') : `${partes.slice(0, -1).join(', ')} o ${partes[partes.length - 1]}`;

/** What a broken rule means to the person who typed the address, to follow "no es una dirección válida: ". */
export function motivoEnPalabras(motivo: MotivoDeRechazo, esquemas: readonly string[]): string {
  switch (motivo) {
    case 'empty':
      return 'está vacía';
    case 'characters':
      return 'no puede llevar espacios, tildes, eñes, barras invertidas (\\), letras de otros alfabetos ni caracteres invisibles';
    case 'scheme':
      return `tiene que empezar con ${enListaO(esquemas.map((e) => `${e}://`))}`;
    case 'user':
      return 'no puede llevar un usuario antes del servidor (una @)';
    case 'host':
      return 'después de «://» tiene que ir el nombre del servidor, como api.ejemplo.com, y falta o no es válido';
    case 'port':
      return 'el puerto, el número después de los dos puntos, tiene que ir de 1 a 65535';
    case 'fragment':
      return 'no puede llevar #';
  }
}

/** "La URL de … no es una dirección válida: <what the rule means>." */
export function fraseDireccionNoValida(ajuste: AjusteConDireccion, motivo: MotivoDeRechazo): string {
  return `${capitalizar(ajuste.nombre)} no es una dirección válida: ${motivoEnPalabras(motivo, ajuste.esquemas)}.`;
}

/** A refusal of an address, in its sentence; `motivo` tells which rule it broke. */
export class DireccionNoValida extends Error {
  constructor(
    readonly motivo: MotivoDeRechazo,
    frase: string,
  ) {
    super(frase);
    this.name = 'DireccionNoValida';
  }
}

/**
 * The address typed for `ajuste` as it is stored and sent: its reading by the rule, or '' for an
 * empty one when `vaciaPermitida` (a setting left empty: off, or the built-in address). Any other
 * form is refused with its sentence.
 */
export function exigirDireccion(texto: string | null | undefined, ajuste: AjusteConDireccion, vaciaPermitida = true): string {
  const { direccion, motivo } = leerDireccion(texto, ajuste.esquemas);
  if (direccion) return direccion.url;
  if (motivo === 'empty' && vaciaPermitida) return '';
  throw new DireccionNoValida(motivo, fraseDireccionNoValida(ajuste, motivo));
}

/**
 * An address as a settings card stores it: its reading by the rule, '' when empty, and a form the
 * rule refuses as it is (the card's save refuses it first; this only tells a change apart).
 */
export function direccionAGuardar(texto: string, esquemas: readonly string[]): string {
  const { direccion, motivo } = leerDireccion(texto, esquemas);
  return direccion ? direccion.url : motivo === 'empty' ? '' : texto;
}

/** A text cut to `largo` characters, its middle left out ("inicio…fin"); whole characters, never half of one. */
function acortadoAlMedio(texto: string, largo: number): string {
  const caracteres = Array.from(texto);
  if (caracteres.length <= largo) return texto;
  const inicio = Math.ceil((largo - 1) / 2);
  return `${caracteres.slice(0, inicio).join('')}…${caracteres.slice(caracteres.length - (largo - 1 - inicio)).join('')}`;
}

/**
 * An address as a sentence quotes it, or null when the text is no address in the rule's form (a
 * sentence then says so rather than quote it). Where it sends is never cut: the scheme, the host
 * and the port as the rule reads them; only the middle of the rest is left out when it is long, so
 * a crafted one can neither flood the message nor hide its host behind an ellipsis.
 */
export function direccionCitada(texto: string, esquemas: readonly string[], largo = 60): string | null {
  const { direccion } = leerDireccion(texto, esquemas);
  if (!direccion) return null;
  return `«${direccion.origen}${acortadoAlMedio(direccion.resto, largo)}»`;
}

// Controls, format characters (the direction marks and overrides, the zero-width ones), line and
// paragraph separators and halves of a character: each would reshape or hide part of the line.
const INVISIBLES = /[\p{Cc}\p{Cf}\p{Cs}\p{Zl}\p{Zp}]/gu;

/** A text with every character that would reshape the line it is shown in written as its code ("\u202E"). */
export function conInvisiblesALaVista(texto: string): string {
  return texto.replace(INVISIBLES, (c) => {
    const codigo = (c.codePointAt(0) ?? 0).toString(16).toUpperCase();
    return codigo.length <= 4 ? `\\u${codigo.padStart(4, '0')}` : `\\u{${codigo}}`;
  });
}

/**
 * A setting's value from outside that is no web address (an e-mail, a client id, an environment)
 * as a sentence quotes it: whatever could reshape the line shown as its code, the domain of an
 * e-mail whole, only the middle of the rest left out when it is long.
 */
export function valorCitado(texto: string, largo = 60): string {
  const visible = conInvisiblesALaVista(texto);
  const arroba = visible.lastIndexOf('@');
  if (arroba >= 0) return `«${acortadoAlMedio(visible.slice(0, arroba), largo)}${visible.slice(arroba)}»`;
  return `«${acortadoAlMedio(visible, largo)}»`;
}
