// The public menu on a guest's own phone: the page came from the shop's LAN server, whose file
// holds the shop's menu and kitchen, so the menu is read from it and the order sent to it. The
// phone's own browser database knows nothing of the shop.
//
// How the page knows where it runs: in the desktop window the shop's own database is at hand.
// In a browser it asks the serving host for `/api/carta`. Only the LAN server answers that route,
// always in JSON (the menu, or {"error": sentence}); any other host (the development server, a
// plain file host) answers with its start page, and the page then works on the browser's own
// database as before. A request that cannot reach the host at all means the shop's server went
// away after the page loaded.
import type { CartaEncontrada, FiltroCarta } from '../domain/restaurante/carta-menu';
import { leerCartaPublica, type CartaPublica, type PedidoPublico } from '../domain/restaurante/pedido-publico';
import { IS_DESKTOP } from '../lib/db';
import type { Invocar } from '../domain/ventas/factus';
import { invocarNativo } from './nativo';
import { PUERTO_SERVIDOR } from './server-config';

export const SIN_CONEXION = 'No pudimos conectar con el restaurante. Revisá que estés en su red wifi y volvé a intentar.';
export const RESPUESTA_ILEGIBLE = 'El restaurante respondió algo que no entendemos. Recargá la carta.';

export const RUTA_CARTA = '/api/carta';
export const RUTA_PEDIDO = '/api/carta/pedido';

/** Where the menu comes from: the page's own database, or the shop's LAN server (or its refusal). */
export type FuenteCarta = { modo: 'local' } | { modo: 'servidor'; carta: CartaPublica } | { modo: 'servidor'; error: string };

async function leerJson(respuesta: Response): Promise<unknown> {
  if (!(respuesta.headers.get('content-type') ?? '').startsWith('application/json')) return undefined;
  try {
    return await respuesta.json();
  } catch {
    return undefined;
  }
}

function errorDe(cuerpo: unknown): string | null {
  if (typeof cuerpo !== 'object' || cuerpo === null) return null;
  const error = (cuerpo as { error?: unknown }).error;
  return typeof error === 'string' && error !== '' ? error : null;
}

/** Where this page's menu comes from: the desktop window's own database, or what the host says. */
export async function fuenteDeCarta(): Promise<FuenteCarta> {
  return IS_DESKTOP ? { modo: 'local' } : buscarCartaEnServidor();
}

/**
 * The menu's address on the shop's server for a search by text and section (empty for none). A
 * request that names them is answered the dishes that pass them over the whole menu, with how many
 * pass in all and every section of the menu: the first, with both empty, is the menu's first
 * drawing.
 */
export function rutaCarta(filtro: FiltroCarta = {}): string {
  const consulta = new URLSearchParams({ buscar: (filtro.texto ?? '').trim(), categoria: filtro.categoria ?? '' });
  return `${RUTA_CARTA}?${consulta.toString()}`;
}

/** Asks the serving host for the shop's menu; see the module's note for how the answer is read. */
export async function buscarCartaEnServidor(pedir: typeof fetch = fetch): Promise<FuenteCarta> {
  let respuesta: Response;
  try {
    respuesta = await pedir(rutaCarta(), { headers: { accept: 'application/json' }, cache: 'no-store' });
  } catch {
    return { modo: 'servidor', error: SIN_CONEXION };
  }
  const cuerpo = await leerJson(respuesta);
  if (cuerpo === undefined) return { modo: 'local' };
  const error = errorDe(cuerpo);
  if (error !== null) return { modo: 'servidor', error };
  const carta = respuesta.ok ? leerCartaPublica(cuerpo) : null;
  return carta ? { modo: 'servidor', carta } : { modo: 'servidor', error: RESPUESTA_ILEGIBLE };
}

/**
 * The dishes of the shop's menu that pass the filter, over the whole menu (at most the server's
 * cap), and how many pass in all; an error with its sentence when the server refuses or cannot be
 * reached.
 */
export async function buscarEnCartaDelServidor(filtro: FiltroCarta, pedir: typeof fetch = fetch): Promise<CartaEncontrada> {
  let respuesta: Response;
  try {
    respuesta = await pedir(rutaCarta(filtro), { headers: { accept: 'application/json' }, cache: 'no-store' });
  } catch {
    throw new Error(SIN_CONEXION);
  }
  const cuerpo = await leerJson(respuesta);
  const error = errorDe(cuerpo);
  if (error !== null) throw new Error(error);
  const carta = respuesta.ok ? leerCartaPublica(cuerpo) : null;
  if (!carta) throw new Error(RESPUESTA_ILEGIBLE);
  return { productos: carta.productos, total: carta.total };
}

/** Sends the guest's order to the shop's server; the account id, or an error with its sentence. */
export async function enviarPedidoAlServidor(pedido: PedidoPublico, pedir: typeof fetch = fetch): Promise<number> {
  let respuesta: Response;
  try {
    respuesta = await pedir(RUTA_PEDIDO, {
      method: 'POST',
      headers: { 'content-type': 'application/json', accept: 'application/json' },
      body: JSON.stringify(pedido),
    });
  } catch {
    throw new Error(SIN_CONEXION);
  }
  const cuerpo = await leerJson(respuesta);
  const error = errorDe(cuerpo);
  if (error !== null) throw new Error(error);
  const id = typeof cuerpo === 'object' && cuerpo !== null ? (cuerpo as { id?: unknown }).id : undefined;
  if (!respuesta.ok || typeof id !== 'number') throw new Error(RESPUESTA_ILEGIBLE);
  return id;
}

/** Where guests' phones open the menu, and whether the LAN server is known to be running there. */
export interface CartaEnLaRed {
  /** `http://<address>:<port>`, without a trailing slash. */
  base: string;
  /** Whether the LAN server runs on this computer's database; null where the page cannot tell. */
  servidor: boolean | null;
}

const esPuerto = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= 65535;

/**
 * The address a guest's phone opens for the menu: in the desktop window, this computer's address
 * on the shop's network with the port of the LAN server running on the same database (the
 * server's default while none runs); null when the computer has no such address. In a browser,
 * the address the page itself came from (the LAN server's, when staff opened it from there).
 */
export async function direccionCartaParaCelulares(invocar: Invocar | null = invocarNativo()): Promise<CartaEnLaRed | null> {
  if (!invocar) {
    const origen = globalThis.location?.origin;
    return origen ? { base: origen, servidor: null } : null;
  }
  try {
    const respuesta = (await invocar('red_direccion_lan', {})) as { ip?: unknown; puerto?: unknown; servidor?: unknown } | null;
    const ip = respuesta?.ip;
    if (typeof ip !== 'string' || ip === '') return null;
    const puerto = esPuerto(respuesta?.puerto) ? respuesta.puerto : PUERTO_SERVIDOR;
    return { base: `http://${ip}:${puerto}`, servidor: respuesta?.servidor === true };
  } catch {
    return null;
  }
}

/** The menu's address for one table, as the phone opens it. */
export function direccionCartaDeMesa(base: string, mesa: string): string {
  return `${base}/carta/${encodeURIComponent(mesa)}`;
}
