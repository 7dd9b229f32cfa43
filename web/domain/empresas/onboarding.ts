// The first-run wizard's rules and its finish: one company, made active, and the flag that
// opens the application. The wizard keeps nothing on the device while it runs.
import type { DbHandle } from '../../lib/db/types';
import { getConfig, setConfig } from '../ajustes/configuracion';
import { comando, exigirEscritura, type Contexto } from '../contexto';
import { fijarEmpresaActiva } from './empresas';
import { MODULOS, SUBTIPOS, VERTICALES, modulosJSON, subtipoToTipo, type ModuloDef, type Subtipo } from './verticales';
import { textoONulo } from '../valores';
import { administradorActivoSql } from '../identidad/usuarios';

/** The setting that reads "1" once the first company has been set up. */
export const CLAVE_ONBOARDING_COMPLETO = 'onboarding_completo';

export const PASOS_ONBOARDING = 5;

export type Regimen = 'simple' | 'comun' | 'no_responsable';

/** What the wizard has gathered; texts as typed. */
export interface DatosOnboarding {
  vertical: Subtipo | null;
  /** Module keys in the order they were chosen. */
  modulos: readonly string[];
  nit: string;
  dv: string;
  razon_social: string;
  nombre_comercial: string;
  regimen: Regimen;
  responsable_iva: boolean;
  telefono: string;
  email: string;
}

export const DATOS_INICIALES: DatosOnboarding = {
  vertical: null,
  modulos: [],
  nit: '',
  dv: '',
  razon_social: '',
  nombre_comercial: '',
  regimen: 'simple',
  responsable_iva: false,
  telefono: '',
  email: '',
};

/** Every character that is not a digit removed, as NIT and DV fields keep them while typing. */
export function soloDigitos(texto: string): string {
  return texto.replace(/\D+/g, '');
}

/** A DV field: digits only, one of them. */
export function soloUnDigito(texto: string): string {
  return soloDigitos(texto).slice(0, 1);
}

/** The catalogue modules offered for a vertical: the restaurant-only ones only to restaurants. */
export function modulosOfrecidos(vertical: Subtipo | null): readonly ModuloDef[] {
  return MODULOS.filter((m) => !m.soloRestaurante || vertical === 'restaurante');
}

/** Choosing a vertical, the same one again included, starts the module list from its preset. */
export function elegirVertical(datos: DatosOnboarding, vertical: Subtipo): DatosOnboarding {
  return { ...datos, vertical, modulos: [...VERTICALES[vertical].modulos] };
}

/**
 * What the wizard starts from when a business type was chosen on its first step before the
 * wizard's own code ran: that choice, as the wizard makes it. A type that is not one of the
 * wizard's counts as no choice.
 */
export function retomarPrimerPaso(previa: { vertical: string | null } | null): DatosOnboarding {
  const vertical = SUBTIPOS.find((subtipo) => subtipo === previa?.vertical);
  return vertical ? elegirVertical(DATOS_INICIALES, vertical) : DATOS_INICIALES;
}

/** Ticking adds the module at the end; unticking removes it. */
export function alternarModulo(datos: DatosOnboarding, key: string): DatosOnboarding {
  const modulos = datos.modulos.includes(key) ? datos.modulos.filter((k) => k !== key) : [...datos.modulos, key];
  return { ...datos, modulos };
}

/** Whether "Siguiente" of steps 1 to 4 may be used. */
export function puedeAvanzar(paso: number, datos: DatosOnboarding): boolean {
  switch (paso) {
    case 1:
      return datos.vertical !== null;
    case 2:
      return datos.modulos.length > 0;
    case 3:
      return datos.razon_social.trim().length >= 2;
    case 4:
      return soloDigitos(datos.nit).length >= 6;
    default:
      return false;
  }
}

/** Whether "¡Listo, empezar!" may be used (the page adds its own busy state). */
export function puedeTerminar(datos: DatosOnboarding): boolean {
  return datos.nit.trim() !== '' && datos.razon_social.trim() !== '';
}

async function guardarEmpresa(tx: DbHandle, datos: DatosOnboarding): Promise<number> {
  const vertical = datos.vertical ?? 'general';
  const nit = datos.nit.trim();
  const valores = [
    textoONulo(datos.dv),
    datos.razon_social.trim(),
    textoONulo(datos.nombre_comercial),
    datos.regimen,
    datos.responsable_iva ? 1 : 0,
    textoONulo(datos.telefono),
    textoONulo(datos.email),
    subtipoToTipo(vertical),
    vertical,
    // Stored even when it equals the preset, so the choice made here is the one kept.
    modulosJSON(datos.modulos),
  ];
  // The wizard only shows while set-up is unfinished, so a company with this NIT can only be
  // one that an earlier attempt left behind: it is completed rather than refused or doubled.
  const previa = await tx.select<{ id: number }>('SELECT id FROM empresa WHERE nit = $1 LIMIT 1', [nit]);
  if (previa.length > 0) {
    const id = Number(previa[0].id);
    await tx.execute(
      `UPDATE empresa SET dv = $1, razon_social = $2, nombre_comercial = $3, regimen = $4, responsable_iva = $5,
              telefono = $6, email = $7, tipo_negocio = $8, subtipo_negocio = $9, modulos = $10,
              updated_at = CURRENT_TIMESTAMP
        WHERE id = $11`,
      [...valores, id],
    );
    return id;
  }
  const res = await tx.execute(
    `INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, telefono, email,
                          tipo_negocio, subtipo_negocio, modulos)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)`,
    [nit, ...valores],
  );
  return Number(res.lastInsertId ?? 0) || 0;
}

/**
 * Marks set-up as done on a database whose rows came from outside (a restored backup, a pull from
 * the remote database) when they brought a company and someone to administer it: such a shop is
 * set up, whatever its copy of the flag said (a file made where a cloud company let the user past
 * the wizard holds "0"). Answers whether the database now counts as set up.
 */
export async function darPorConfigurada(h: DbHandle): Promise<boolean> {
  if (await onboardingCompleto(h)) return true;
  const [empresa] = await h.select('SELECT id FROM empresa LIMIT 1');
  const [admin] = await h.select(`SELECT id FROM usuario WHERE ${administradorActivoSql()} LIMIT 1`);
  if (!empresa || !admin) return false;
  await setConfig(h, CLAVE_ONBOARDING_COMPLETO, '1');
  return true;
}

/** Whether set-up has been completed on this database. */
export async function onboardingCompleto(h: DbHandle): Promise<boolean> {
  return (await getConfig(h, CLAVE_ONBOARDING_COMPLETO)) === '1';
}

/**
 * Finishes the wizard: stores the company, makes it the active one and marks set-up as done,
 * all in one transaction, so a failure leaves nothing half made and finishing again is safe.
 * It runs before anyone may have signed in (the desktop window shows it first), so set-up itself
 * asks for no permission. Once set-up is done the wizard no longer shows: finishing it again would
 * rewrite the company of that NIT or add one, so a signed-in user then needs the companies
 * permission (a repeat with nobody signed in, a double submit in the desktop window, still passes).
 * Resolves to the company's id; the caller tells the page's active-company store and refreshes
 * the set-up flag.
 */
export async function completarOnboarding(ctx: Contexto, datos: DatosOnboarding): Promise<number> {
  return comando(ctx, null, async (tx) => {
    if (ctx.actor && (await onboardingCompleto(tx))) exigirEscritura(ctx, 'empresas');
    const nueva = await guardarEmpresa(tx, datos);
    if (nueva > 0) await fijarEmpresaActiva(tx, nueva);
    await setConfig(tx, CLAVE_ONBOARDING_COMPLETO, '1');
    return nueva;
  });
}
