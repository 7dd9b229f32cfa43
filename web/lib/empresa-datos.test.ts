import { beforeEach, describe, expect, it, vi } from 'vitest';
import { baseActual, nuevaBase } from './test-support/base-prueba';
import { borrarEmpresa, crearEmpresa, useEmpresaActiva, type Empresa } from './empresa';
import {
  AVISO_BORRAR_EMPRESA,
  QUEDAN_SIN_EMPRESA,
  SE_BORRAN_CON_LA_EMPRESA,
  esDuplicado,
  guardarDatosEmpresa,
  leerEmpresaPorId,
} from './empresa-datos';

vi.mock('./db', () => import('./test-support/base-prueba').then((m) => m.moduloDbDePrueba));

beforeEach(async () => {
  await nuevaBase();
  useEmpresaActiva.setState({ activaId: null, loading: false });
});

const base = { nit: '900111222', razon_social: 'Tienda Uno SAS', regimen: 'simple', responsable_iva: 0 as const };

describe('guardarDatosEmpresa', () => {
  it('stores the values as they stand: an emptied field as empty text, an untouched one stays NULL', async () => {
    const id = await crearEmpresa({ ...base, nombre_comercial: 'Uno' });
    const fila = (await leerEmpresaPorId(id)) as Empresa;
    await guardarDatosEmpresa(id, { ...fila, nombre_comercial: '', ciudad_codigo: '11001', responsable_iva: 1 });
    expect(await leerEmpresaPorId(id)).toMatchObject({
      nombre_comercial: '',
      ciudad_codigo: '11001',
      responsable_iva: 1,
      direccion: null,
      logo_base64: null,
    });
  });

  it('is refused with the database unique message for the NIT of another company', async () => {
    await crearEmpresa(base);
    const id = await crearEmpresa({ ...base, nit: '800', razon_social: 'Otra' });
    const fila = (await leerEmpresaPorId(id)) as Empresa;
    const intento = guardarDatosEmpresa(id, { ...fila, nit: '900111222' });
    await expect(intento).rejects.toThrow(/UNIQUE/);
    expect(esDuplicado(await intento.catch((e: unknown) => e))).toBe(true);
    expect((await leerEmpresaPorId(id))?.nit).toBe('800');
  });
});

describe('what deleting a company takes with it', () => {
  it('names exactly the tables whose reference to the company cascades', async () => {
    const h = await baseActual();
    const tablas = await h.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table'");
    const cascada: string[] = [];
    for (const { name } of tablas) {
      const refs = await h.select<{ table: string; on_delete: string }>(
        'SELECT "table", on_delete FROM pragma_foreign_key_list($1)',
        [name],
      );
      for (const ref of refs) {
        if (ref.table !== 'empresa') continue;
        // A reference without cascade would make the deletion fail instead; none exists.
        expect(ref.on_delete).toBe('CASCADE');
        // The per-user company roles are read and written by nothing the user sees.
        if (name !== 'usuario_empresa') cascada.push(name);
      }
    }
    expect(SE_BORRAN_CON_LA_EMPRESA.map(([t]) => t).sort()).toEqual(cascada.sort());
    for (const [tabla] of QUEDAN_SIN_EMPRESA) expect(cascada).not.toContain(tabla);
  });

  it('removes those rows and keeps the others under the old id, as the confirmation says', async () => {
    const h = await baseActual();
    const queda = await crearEmpresa(base);
    const id = await crearEmpresa({ ...base, nit: '800', razon_social: 'Otra' });
    await h.execute(
      "INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual) VALUES ($1, 'FE', '1876', '2026-01-01', 1, 100, 0)",
      [id],
    );
    await h.execute("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '1', 'Ana')", [id]);

    await borrarEmpresa(id);
    expect(await h.select('SELECT id FROM resolucion_dian WHERE empresa_id = $1', [id])).toHaveLength(0);
    expect(await h.select('SELECT id FROM cliente WHERE empresa_id = $1', [id])).toHaveLength(1);
    expect(useEmpresaActiva.getState().activaId).toBe(queda);
    expect(AVISO_BORRAR_EMPRESA).toContain('resoluciones DIAN');
    expect(AVISO_BORRAR_EMPRESA).toContain('clientes');
    expect(AVISO_BORRAR_EMPRESA).not.toContain('se conservan sus datos');
  });
});
