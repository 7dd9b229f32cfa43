import { beforeEach, describe, expect, it } from 'vitest';
import type { DataLayer } from '../../lib/db/dataLayer';
import { openTestDataLayer } from '../../lib/db/testing';
import type { DbHandle } from '../../lib/db/types';
import { getConfig } from '../ajustes/configuracion';
import { SIN_PERMISO, type Contexto } from '../contexto';
import type { Rol } from '../identidad/permisos';
import type { Empresa } from './empresas';
import {
  DATOS_INICIALES,
  alternarModulo,
  completarOnboarding as completarEn,
  elegirVertical,
  modulosOfrecidos,
  onboardingCompleto,
  puedeAvanzar,
  retomarPrimerPaso,
  soloDigitos,
  soloUnDigito,
  type DatosOnboarding,
} from './onboarding';
import { VERTICALES } from './verticales';

let datos: DataLayer;
let h: DbHandle;

beforeEach(async () => {
  datos = await openTestDataLayer();
  h = await datos.db();
});

// The wizard shows before anyone signs in in the desktop window: no user acts.
const ctx = (): Contexto => ({ datos, empresaId: null, actor: null, permisos: null });
const completarOnboarding = (d: DatosOnboarding) => completarEn(ctx(), d);

async function empresas(): Promise<Empresa[]> {
  return h.select<Empresa>('SELECT * FROM empresa ORDER BY id');
}

const ajuste = (clave: string) => getConfig(h, clave);

const completos: DatosOnboarding = {
  ...elegirVertical(DATOS_INICIALES, 'servicios'),
  nit: '900123456',
  dv: '7',
  razon_social: '  Estudio Creativo SAS  ',
  nombre_comercial: ' Estudio ',
  regimen: 'comun',
  responsable_iva: true,
  telefono: ' 300 123 4567 ',
  email: ' hola@estudio.co ',
};

describe('wizard rules', () => {
  it.each([
    ['abc123-45', '12345'],
    ['9.001.234-5', '90012345'],
    ['sin números', ''],
  ])('NIT field keeps only the digits of %j', (tecleado, queda) => {
    expect(soloDigitos(tecleado)).toBe(queda);
  });

  it.each([
    ['a', ''],
    ['7x', '7'],
    ['-45', '4'],
  ])('DV field keeps one digit of %j', (tecleado, queda) => {
    expect(soloUnDigito(tecleado)).toBe(queda);
  });

  it.each([
    [1, {}, false],
    [1, { vertical: 'general' as const }, true],
    [2, { modulos: [] }, false],
    [2, { modulos: ['pos'] }, true],
    [3, { razon_social: 'A' }, false],
    [3, { razon_social: '   ' }, false],
    [3, { razon_social: ' A ' }, false],
    [3, { razon_social: 'AB' }, true],
    [4, { nit: '12345' }, false],
    [4, { nit: '123456' }, true],
  ])('step %i with %j may go on: %s', (paso, cambios, esperado) => {
    expect(puedeAvanzar(paso, { ...DATOS_INICIALES, ...cambios })).toBe(esperado);
  });

  it('choosing a vertical again discards the module choices made since', () => {
    let datos = elegirVertical(DATOS_INICIALES, 'restaurante');
    datos = alternarModulo(alternarModulo(datos, 'mesas'), 'cotizaciones');
    expect(datos.modulos).not.toContain('mesas');
    datos = elegirVertical(datos, 'retail');
    expect(datos.modulos).toEqual(VERTICALES.retail.modulos);
    expect(modulosOfrecidos('retail').map((m) => m.key)).not.toEqual(expect.arrayContaining(['mesas']));
    expect(modulosOfrecidos('retail').map((m) => m.key)).not.toContain('cocina');
    expect(modulosOfrecidos('restaurante').map((m) => m.key)).toEqual(expect.arrayContaining(['mesas', 'cocina']));
  });

  it('a ticked module goes last', () => {
    const datos = alternarModulo(elegirVertical(DATOS_INICIALES, 'servicios'), 'inventario');
    expect(datos.modulos).toEqual([...VERTICALES.servicios.modulos, 'inventario']);
  });
});

describe('retomarPrimerPaso', () => {
  it.each([
    ['nothing done', null, null],
    ['the step shown but left alone', { vertical: null }, null],
    ['a business type chosen', { vertical: 'restaurante' }, 'restaurante'],
    ['a type the wizard does not offer', { vertical: 'hotel' }, null],
    ['a name of the object, not a type', { vertical: 'constructor' }, null],
  ] as const)('%s', (_nombre, previa, vertical) => {
    // The modules come with the type as a choice on the wizard itself would bring them.
    expect(retomarPrimerPaso(previa)).toEqual(vertical ? elegirVertical(DATOS_INICIALES, vertical) : DATOS_INICIALES);
  });
});

describe('completarOnboarding', () => {
  it('stores trimmed values, the chosen modules, the active company and the flag', async () => {
    const id = await completarOnboarding(alternarModulo(completos, 'inventario'));
    const [fila] = await empresas();
    expect(fila).toMatchObject({
      id,
      nit: '900123456',
      dv: '7',
      razon_social: 'Estudio Creativo SAS',
      nombre_comercial: 'Estudio',
      regimen: 'comun',
      responsable_iva: 1,
      telefono: '300 123 4567',
      email: 'hola@estudio.co',
      tipo_negocio: 'servicios',
      subtipo_negocio: 'servicios',
    });
    expect(JSON.parse(fila.modulos ?? '')).toEqual([...VERTICALES.servicios.modulos, 'inventario']);
    expect(await ajuste('empresa_activa_id')).toBe(String(id));
    expect(await ajuste('onboarding_completo')).toBe('1');
    expect(await onboardingCompleto(h)).toBe(true);
  });

  it('stores NULL for empty optional fields, the preset itself, and the canonical type of the vertical', async () => {
    const datos = { ...elegirVertical(DATOS_INICIALES, 'tienda_barrio'), nit: '123456', razon_social: 'La Esquina' };
    await completarOnboarding(datos);
    expect((await empresas())[0]).toMatchObject({
      dv: null,
      nombre_comercial: null,
      telefono: null,
      email: null,
      regimen: 'simple',
      responsable_iva: 0,
      tipo_negocio: 'retail',
      subtipo_negocio: 'tienda_barrio',
      modulos: JSON.stringify(VERTICALES.tienda_barrio.modulos),
    });
  });

  it('leaves nothing behind when a later write fails, and finishing again makes exactly one company', async () => {
    await h.execute(
      `CREATE TRIGGER falla_bandera BEFORE INSERT ON configuracion WHEN NEW.clave = 'onboarding_completo'
       BEGIN SELECT RAISE(ABORT, 'disco lleno'); END`,
    );
    await expect(completarOnboarding(completos)).rejects.toThrow('disco lleno');
    expect(await empresas()).toHaveLength(0);
    expect(await ajuste('empresa_activa_id')).toBeNull();
    expect(await onboardingCompleto(h)).toBe(false);

    await h.execute('DROP TRIGGER falla_bandera');
    const id = await completarOnboarding(completos);
    expect((await empresas()).map((e) => e.id)).toEqual([id]);
    expect(await ajuste('onboarding_completo')).toBe('1');
  });

  it('once set-up is done, lets only a user with the companies permission finish it again', async () => {
    const como = (rol: Rol): Contexto => ({ ...ctx(), actor: { id: 1, nombre: 'Quien sea', rol } });
    // Before set-up is done whoever is there finishes it (in a browser the first user signs in first).
    const id = await completarEn(como('cajero'), completos);
    const cambiado = { ...completos, razon_social: 'Otra cosa SAS' };
    for (const rol of ['cajero', 'solo_lectura'] as const) {
      await expect(completarEn(como(rol), cambiado), rol).rejects.toThrow(SIN_PERMISO);
    }
    expect((await empresas()).map((e) => [e.id, e.razon_social])).toEqual([[id, 'Estudio Creativo SAS']]);
    // The administrator may; so may a repeat with nobody signed in (a double submit in the desktop window).
    expect(await completarEn(como('admin'), cambiado)).toBe(id);
    expect(await completarOnboarding(completos)).toBe(id);
    expect(await empresas()).toHaveLength(1);
  });

  it('completes the company that an earlier attempt left with the same NIT instead of failing on it', async () => {
    await h.execute(
      "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio, subtipo_negocio) VALUES ('900123456', 'Borrador', 'simple', 'general', 'general')",
    );
    const [previa] = await empresas();
    const id = await completarOnboarding(completos);
    expect(id).toBe(previa.id);
    const filas = await empresas();
    expect(filas).toHaveLength(1);
    expect(filas[0]).toMatchObject({ razon_social: 'Estudio Creativo SAS', tipo_negocio: 'servicios', dv: '7' });
    expect(await ajuste('empresa_activa_id')).toBe(String(id));
  });
});
