import { beforeEach, describe, expect, it, vi } from 'vitest';
import { baseActual, nuevaBase } from './test-support/base-prueba';
import { useEmpresaActiva, type Empresa } from './empresa';
import {
  DATOS_INICIALES,
  alternarModulo,
  completarOnboarding,
  elegirVertical,
  modulosOfrecidos,
  puedeAvanzar,
  soloDigitos,
  soloUnDigito,
  type DatosOnboarding,
} from './onboarding';
import { VERTICALES } from './verticales';

vi.mock('./db', () => import('./test-support/base-prueba').then((m) => m.moduloDbDePrueba));

beforeEach(async () => {
  await nuevaBase();
  useEmpresaActiva.setState({ activaId: null, loading: false });
});

async function empresas(): Promise<Empresa[]> {
  return (await baseActual()).select<Empresa>('SELECT * FROM empresa ORDER BY id');
}

async function ajuste(clave: string): Promise<string | null> {
  const { getConfig } = await import('./db');
  return getConfig(clave);
}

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
    expect(useEmpresaActiva.getState().activaId).toBe(id);
    expect(await ajuste('empresa_activa_id')).toBe(String(id));
    expect(await ajuste('onboarding_completo')).toBe('1');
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
    const h = await baseActual();
    await h.execute(
      `CREATE TRIGGER falla_bandera BEFORE INSERT ON configuracion WHEN NEW.clave = 'onboarding_completo'
       BEGIN SELECT RAISE(ABORT, 'disco lleno'); END`,
    );
    await expect(completarOnboarding(completos)).rejects.toThrow('disco lleno');
    expect(await empresas()).toHaveLength(0);
    expect(await ajuste('empresa_activa_id')).toBeNull();
    expect(useEmpresaActiva.getState().activaId).toBeNull();

    await h.execute('DROP TRIGGER falla_bandera');
    const id = await completarOnboarding(completos);
    expect((await empresas()).map((e) => e.id)).toEqual([id]);
    expect(await ajuste('onboarding_completo')).toBe('1');
  });

  it('completes the company that an earlier attempt left with the same NIT instead of failing on it', async () => {
    const h = await baseActual();
    await h.execute(
      "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio, subtipo_negocio) VALUES ('900123456', 'Borrador', 'simple', 'general', 'general')",
    );
    const [previa] = await empresas();
    const id = await completarOnboarding(completos);
    expect(id).toBe(previa.id);
    const filas = await empresas();
    expect(filas).toHaveLength(1);
    expect(filas[0]).toMatchObject({ razon_social: 'Estudio Creativo SAS', tipo_negocio: 'servicios', dv: '7' });
    expect(useEmpresaActiva.getState().activaId).toBe(id);
    expect(await ajuste('empresa_activa_id')).toBe(String(id));
  });
});
