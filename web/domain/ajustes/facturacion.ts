// The e-invoicing card of the settings page: its form, when it counts as ready, saving it, and the
// connection test through the desktop window's `factus_probar_conexion`.
import type { DbHandle } from '../../lib/db/types';
import { comando, consulta, type Contexto } from '../contexto';
import { direccionAGuardar, exigirDireccion } from '../direcciones';
import type { Edicion } from '../edicion';
import { explicarErrorProveedor, type ErrorExplicado } from '../errores';
import { textoONulo } from '../valores';
import { FACTUS_BASE_PRODUCCION, FACTUS_BASE_PRUEBAS, cargarFactusConfig, type Invocar } from '../ventas/factus';
import { getConfig, getConfigs, guardarAjustesCambiados } from './configuracion';
import { ajusteConDireccion } from './secretos';

/** The API address as the card's sentences name it, with its schemes. */
const BASE_FACTUS = ajusteConDireccion('factus_base_url');

export interface FormFactus {
  factus_enabled: boolean;
  factus_base_url: string;
  factus_ambiente: string;
  factus_client_id: string;
  factus_client_secret: string;
  factus_email: string;
  factus_password: string;
}

/** The card's form with nothing stored: off, the sandbox, empty credentials. */
export const FORM_FACTUS_INICIAL: FormFactus = {
  factus_enabled: false,
  factus_base_url: FACTUS_BASE_PRUEBAS,
  factus_ambiente: 'habilitacion',
  factus_client_id: '',
  factus_client_secret: '',
  factus_email: '',
  factus_password: '',
};

/** Outside the desktop window there is no command bridge to reach the provider with. */
export const SIN_PUENTE = 'Esta página no corre dentro de la ventana de QELO App.';

/** The API base of an environment: production for "produccion", the sandbox for anything else. */
export function baseDeAmbiente(ambiente: string): string {
  return ambiente === 'produccion' ? FACTUS_BASE_PRODUCCION : FACTUS_BASE_PRUEBAS;
}

export async function leerFormFactus(h: DbHandle): Promise<FormFactus> {
  const v = await getConfigs(h, [
    'factus_enabled',
    'factus_base_url',
    'factus_ambiente',
    'factus_client_id',
    'factus_client_secret',
    'factus_email',
    'factus_password',
  ]);
  const ambiente = v.factus_ambiente || 'habilitacion';
  return {
    factus_enabled: v.factus_enabled === '1',
    factus_base_url: textoONulo(v.factus_base_url) ?? baseDeAmbiente(ambiente),
    factus_ambiente: ambiente,
    factus_client_id: v.factus_client_id ?? '',
    factus_client_secret: v.factus_client_secret ?? '',
    factus_email: v.factus_email ?? '',
    factus_password: v.factus_password ?? '',
  };
}

/** Ready to send: switched on and every credential long enough (lengths as typed). */
export function factusListo(f: FormFactus): boolean {
  return (
    f.factus_enabled &&
    f.factus_client_id.length > 2 &&
    f.factus_client_secret.length > 2 &&
    f.factus_email.length > 3 &&
    f.factus_password.length > 2
  );
}

/** Why "Probar conexión" cannot run with the card as it is, or null when it can. */
export function motivoSinPrueba(f: FormFactus): string | null {
  if (!f.factus_enabled) return 'Activá «Habilitar envío a DIAN» para probar la conexión.';
  const faltan = [
    f.factus_client_id.length > 2 ? null : 'Client ID',
    f.factus_client_secret.length > 2 ? null : 'Client Secret',
    f.factus_email.length > 3 ? null : 'email',
    f.factus_password.length > 2 ? null : 'contraseña',
  ].filter((c): c is string => c != null);
  return faltan.length > 0 ? `Completá ${faltan.join(', ')} para probar la conexión.` : null;
}

/** The credentials and where they go, as stored: each exactly as typed, the address as the rule reads it. */
const ajustesDeCredenciales = (f: FormFactus) => ({
  factus_base_url: direccionAGuardar(f.factus_base_url, BASE_FACTUS.esquemas),
  factus_ambiente: f.factus_ambiente,
  factus_client_id: f.factus_client_id,
  factus_client_secret: f.factus_client_secret,
  factus_email: f.factus_email,
  factus_password: f.factus_password,
});

/** The whole card as stored: the switch first, then the credentials. */
const ajustesDeFactus = (f: FormFactus) => ({ factus_enabled: f.factus_enabled ? '1' : '0', ...ajustesDeCredenciales(f) });

/**
 * Saves what was changed on the card since it read the settings (`edicion`), nothing else: the
 * switch is written only when the user moved it on the card, so a change made meanwhile by the
 * sales switch is never undone, and an untouched secret is never written back. An API address in
 * another form than the rule's is refused with its sentence, and nothing is written; an empty one
 * means the environment's own. Gives the value of the switch in force afterwards.
 */
export async function guardarFactus(ctx: Contexto, edicion: Edicion<FormFactus>): Promise<boolean> {
  return comando(ctx, 'ajustes', async (tx) => {
    exigirDireccion(edicion.ahora.factus_base_url, BASE_FACTUS);
    await guardarAjustesCambiados(tx, edicion, ajustesDeFactus);
    return (await getConfig(tx, 'factus_enabled')) === '1';
  });
}

/**
 * Stores the credentials changed on the card (not the switch) and asks the provider for a token
 * with the credentials stored. True when it gave one, false when the provider or the credentials
 * said no; a failure of the call rejects with its text. An API address in another form than the
 * rule's, typed or stored, is refused with its sentence: nothing is written, nothing is sent.
 */
export async function probarConexionFactus(
  ctx: Contexto,
  edicion: Edicion<FormFactus>,
  invocar: Invocar | undefined,
): Promise<boolean> {
  await comando(ctx, 'ajustes', async (tx) => {
    exigirDireccion(edicion.ahora.factus_base_url, BASE_FACTUS);
    await guardarAjustesCambiados(tx, edicion, ajustesDeCredenciales);
  });
  const config = { ...(await consulta(ctx, 'ajustes', cargarFactusConfig)), enabled: true };
  exigirDireccion(config.base_url, BASE_FACTUS, false);
  if (!invocar) throw new Error(SIN_PUENTE);
  return (await invocar('factus_probar_conexion', { config })) === true;
}

/** What a refusal of the credentials asks for on this card, where they are typed. */
const REVISAR_ESTA_TARJETA = 'Revisá el Client ID, el Client Secret, el email y la contraseña de esta tarjeta.';

/**
 * Why "Probar conexión" failed: the sentence the invoice view would show, pointing at this card's
 * fields rather than at the page the user is on, and the provider's own text apart.
 */
export function explicarFalloConexion(error: unknown): ErrorExplicado {
  const texto = error instanceof Error ? error.message : String(error);
  return explicarErrorProveedor(texto, 'la conexión', REVISAR_ESTA_TARJETA);
}
