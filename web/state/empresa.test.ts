import { beforeEach, describe, expect, it, vi } from 'vitest';
import { getConfig, setConfig } from '../domain/ajustes/configuracion';
import { baseActual, contextoDePrueba, escrituraAjena, nuevaBase } from './test-support/base-prueba';
import {
  SIN_EMPRESA_ACTIVA,
  crearEmpresa,
  requireEmpresaActiva,
  useEmpresaActiva,
  vincularEmpresaNube,
  type Empresa,
} from './empresa';
import type { EmpresaNube } from './nube-tipos';

vi.mock('../lib/db', () => import('./test-support/base-prueba').then((m) => m.moduloDbDePrueba));

beforeEach(async () => {
  await nuevaBase();
  useEmpresaActiva.setState({ activaId: null, loading: true, fallo: null, intentosFallidos: 0 });
});

async function activaGuardada(): Promise<string | null> {
  return getConfig(await baseActual(), 'empresa_activa_id');
}

/** Inserts companies with the given ids, as a database that has seen deletions would hold. */
async function empresasConIds(...ids: number[]): Promise<void> {
  const h = await baseActual();
  for (const id of ids) {
    await h.execute("INSERT INTO empresa (id, nit, razon_social, regimen) VALUES ($1, $2, $3, 'simple')", [
      id,
      `nit-${id}`,
      `Empresa ${id}`,
    ]);
  }
}

async function empresas(): Promise<Empresa[]> {
  return (await baseActual()).select<Empresa>('SELECT * FROM empresa ORDER BY id');
}

const base = { nit: '900111222', razon_social: 'Tienda Uno SAS', regimen: 'comun', responsable_iva: 1 as const };

describe('cargar', () => {
  it('leaves a database without companies with no active company and stores nothing', async () => {
    await useEmpresaActiva.getState().cargar();
    expect(useEmpresaActiva.getState()).toMatchObject({ activaId: null, loading: false });
    expect(await activaGuardada()).toBeNull();
  });

  it('makes the lowest id active and stores it when nothing was chosen', async () => {
    await empresasConIds(7, 3);
    await useEmpresaActiva.getState().cargar();
    expect(useEmpresaActiva.getState()).toMatchObject({ activaId: 3, loading: false });
    expect(await activaGuardada()).toBe('3');
  });

  it('keeps a stored id whose company exists', async () => {
    await empresasConIds(3, 7);
    await setConfig(await baseActual(), 'empresa_activa_id', '7');
    await useEmpresaActiva.getState().cargar();
    expect(useEmpresaActiva.getState().activaId).toBe(7);
  });

  it.each([
    ['a deleted company', '7'],
    ['empty text', ''],
    ['text that is no id', 'siete'],
  ])('falls back to the lowest existing id and stores it for %s', async (_caso, guardado) => {
    await empresasConIds(4, 9);
    await setConfig(await baseActual(), 'empresa_activa_id', guardado);
    await useEmpresaActiva.getState().cargar();
    expect(useEmpresaActiva.getState()).toMatchObject({ activaId: 4, loading: false });
    expect(await activaGuardada()).toBe('4');
  });

  it('learns the stored company while another program holds the write lock', async () => {
    await empresasConIds(3, 7);
    await setConfig(await baseActual(), 'empresa_activa_id', '7');
    escrituraAjena.held = true;
    await useEmpresaActiva.getState().cargar();
    expect(useEmpresaActiva.getState()).toMatchObject({ activaId: 7, loading: false, fallo: null });
  });

  it('keeps loading with the reason when the choice it must store meets the lock, and counts the attempt', async () => {
    await empresasConIds(3);
    escrituraAjena.held = true;
    await expect(useEmpresaActiva.getState().cargar()).rejects.toThrow('database is locked');
    expect(useEmpresaActiva.getState()).toMatchObject({ activaId: null, loading: true, intentosFallidos: 1 });
    escrituraAjena.held = false;
    await useEmpresaActiva.getState().cargar();
    expect(useEmpresaActiva.getState()).toMatchObject({ activaId: 3, loading: false, fallo: null, intentosFallidos: 0 });
    expect(await activaGuardada()).toBe('3');
  });

  it('shares one load between callers that arrive together', async () => {
    await empresasConIds(5);
    const { cargar } = useEmpresaActiva.getState();
    const [a, b] = [cargar(), cargar()];
    expect(a).toBe(b);
    await a;
    expect(useEmpresaActiva.getState().activaId).toBe(5);
  });
});

describe('requireEmpresaActiva', () => {
  it('throws the documented text without an active company and gives the id with one', async () => {
    expect(() => requireEmpresaActiva()).toThrow(SIN_EMPRESA_ACTIVA);
    await empresasConIds(2);
    await useEmpresaActiva.getState().setActiva(contextoDePrueba(), 2);
    expect(requireEmpresaActiva()).toBe(2);
    expect(await activaGuardada()).toBe('2');
  });
});

describe('crearEmpresa', () => {
  it('creates a general company with the preset and makes it active', async () => {
    await empresasConIds(1);
    await useEmpresaActiva.getState().cargar();
    const id = await crearEmpresa({ ...base, nombre_comercial: 'Uno' });
    expect(id).toBeGreaterThan(1);
    expect(useEmpresaActiva.getState().activaId).toBe(id);
    expect(await activaGuardada()).toBe(String(id));
    const fila = (await empresas()).find((e) => e.id === id);
    expect(fila).toMatchObject({
      nit: '900111222',
      dv: null,
      razon_social: 'Tienda Uno SAS',
      nombre_comercial: 'Uno',
      regimen: 'comun',
      responsable_iva: 1,
      tipo_negocio: 'general',
      subtipo_negocio: 'general',
      modulos: null,
      cloud_id: null,
    });
  });

  it('stores the canonical type beside the chosen vertical, and the given modules', async () => {
    const id = await crearEmpresa({ ...base, dv: '3', tipo_negocio: 'tienda_barrio', modulos: '["pos"]' });
    expect((await empresas()).find((e) => e.id === id)).toMatchObject({
      dv: '3',
      tipo_negocio: 'retail',
      subtipo_negocio: 'tienda_barrio',
      modulos: '["pos"]',
    });
  });

  it('passes the refusal of a repeated NIT and leaves the active company alone', async () => {
    const primera = await crearEmpresa(base);
    await expect(crearEmpresa({ ...base, razon_social: 'Otra' })).rejects.toThrow(/UNIQUE/);
    expect(await empresas()).toHaveLength(1);
    expect(useEmpresaActiva.getState().activaId).toBe(primera);
  });
});

describe('vincularEmpresaNube', () => {
  const nube = (cambios: Partial<EmpresaNube> = {}): EmpresaNube => ({
    id: 'a1b2c3d4-e5f6-4711-8899-aabbccddeeff',
    nombre: 'Panadería La Nube',
    nit: '900123456-7',
    tipo_negocio: 'restaurante',
    plan: 'pro',
    rol: 'admin',
    ...cambios,
  });

  it('creates a mirror split from the cloud NIT, linked and active', async () => {
    const id = await vincularEmpresaNube(nube());
    expect(id).toBeGreaterThan(0);
    expect(useEmpresaActiva.getState().activaId).toBe(id);
    expect(await activaGuardada()).toBe(String(id));
    expect((await empresas())[0]).toMatchObject({
      id,
      nit: '900123456',
      dv: '7',
      razon_social: 'Panadería La Nube',
      nombre_comercial: 'Panadería La Nube',
      regimen: 'comun',
      responsable_iva: 0,
      tipo_negocio: 'restaurante',
      subtipo_negocio: 'restaurante',
      modulos: null,
      cloud_id: 'a1b2c3d4-e5f6-4711-8899-aabbccddeeff',
    });
  });

  it.each([
    ['a NIT that a local company already has', { nit: '900123456-7' }, { nit: '900123456-a1b2c3', dv: '7' }],
    ['no NIT', { nit: null }, { nit: 'cloud-a1b2c3d4', dv: null }],
    ['an empty NIT', { nit: '' }, { nit: 'cloud-a1b2c3d4', dv: null }],
    ['a NIT with two dashes', { nit: '800-1-99' }, { nit: '800', dv: '1' }],
    ['a vertical stored only by its key', { tipo_negocio: 'tienda_barrio' }, { tipo_negocio: 'retail', subtipo_negocio: 'tienda_barrio' }],
    ['an unknown type', { tipo_negocio: 'panaderia' }, { tipo_negocio: 'general', subtipo_negocio: 'general' }],
  ])('with %s', async (caso, cambios, esperado) => {
    if (caso.startsWith('a NIT that')) {
      await crearEmpresa({ ...base, nit: '900123456' });
    }
    const id = await vincularEmpresaNube(nube(cambios));
    expect((await empresas()).find((e) => e.id === id)).toMatchObject(esperado);
  });

  it('only re-activates an existing mirror on a second call, without refreshing it', async () => {
    const id = await vincularEmpresaNube(nube());
    const otra = await crearEmpresa(base);
    expect(useEmpresaActiva.getState().activaId).toBe(otra);

    expect(await vincularEmpresaNube(nube({ nombre: 'Nombre Nuevo', nit: '111-2', tipo_negocio: 'servicios' }))).toBe(id);
    expect(await empresas()).toHaveLength(2);
    expect(useEmpresaActiva.getState().activaId).toBe(id);
    expect((await empresas()).find((e) => e.id === id)).toMatchObject({ razon_social: 'Panadería La Nube', nit: '900123456' });
  });

  it('passes the refusal of a cloud company without a name and activates nothing', async () => {
    await expect(vincularEmpresaNube(nube({ nombre: null as unknown as string }))).rejects.toThrow(/NOT NULL/);
    expect(await empresas()).toHaveLength(0);
    expect(useEmpresaActiva.getState().activaId).toBeNull();
  });
});
