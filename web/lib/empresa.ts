// Companies of this database and the active one. Every company-scoped page
// works on the active company's id; changing it reloads every view.
import { useCallback, useEffect } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import { db, getConfig, setConfig } from './db';
import type { EmpresaNube } from './nube-tipos';
import { modulosActivos, resolverSubtipo, subtipoToTipo, type Subtipo } from './verticales';

const CLAVE_ACTIVA = 'empresa_activa_id';

/** A whole `empresa` row, columns in table order. */
export interface Empresa {
  id: number;
  nit: string;
  dv: string | null;
  razon_social: string;
  nombre_comercial: string | null;
  regimen: 'simple' | 'comun' | 'no_responsable';
  responsable_iva: number;
  actividad_ciiu: string | null;
  direccion: string | null;
  ciudad_codigo: string | null;
  departamento: string | null;
  telefono: string | null;
  email: string | null;
  logo_path: string | null;
  moneda: string;
  created_at: string;
  updated_at: string;
  logo_base64: string | null;
  departamento_codigo: string | null;
  responsabilidades_fiscales: string | null;
  tipo_negocio: string;
  modulos: string | null;
  subtipo_negocio: string | null;
  cloud_id: string | null;
}

export interface NuevaEmpresa {
  nit: string;
  dv?: string | null;
  razon_social: string;
  nombre_comercial?: string | null;
  regimen: string;
  responsable_iva: 0 | 1;
  /** The chosen vertical key; `general` when absent. */
  tipo_negocio?: string | null;
  /** JSON text of the module keys; NULL means the vertical's preset. */
  modulos?: string | null;
}

/** Cache key of one company's whole row; nothing else is stored under it. */
export const empresaQueryKey = (id: number | null) => ['empresa', id] as const;
/** Cache key of every company, whole rows, ordered by `razon_social`. */
export const EMPRESAS_LIST_KEY = ['empresas', 'list'] as const;

export const SIN_EMPRESA_ACTIVA = 'Sin empresa activa. Creá una en /empresas.';
export const NO_BORRAR_UNICA = 'No podés borrar la única empresa. Creá otra primero.';

async function idMasBajo(): Promise<number | null> {
  const handle = await db();
  const filas = await handle.select<{ id: number }>('SELECT id FROM empresa ORDER BY id LIMIT 1');
  return filas.length > 0 ? Number(filas[0].id) : null;
}

async function existeEmpresa(id: number): Promise<boolean> {
  if (!Number.isInteger(id)) return false;
  const handle = await db();
  const filas = await handle.select('SELECT id FROM empresa WHERE id = $1 LIMIT 1', [id]);
  return filas.length > 0;
}

interface EmpresaActivaState {
  activaId: number | null;
  loading: boolean;
  cargar: () => Promise<void>;
  setActiva: (id: number) => Promise<void>;
}

let cargaEnCurso: Promise<void> | null = null;

export const useEmpresaActiva = create<EmpresaActivaState>()((set) => ({
  activaId: null,
  loading: true,

  cargar() {
    // Both first callers (strict-mode effects, gates) share one load.
    cargaEnCurso ??= (async () => {
      const guardado = await getConfig(CLAVE_ACTIVA);
      if (guardado) {
        const id = Number(guardado);
        // A stored id whose company was deleted would leave every screen
        // working on a company that does not exist; it falls back below.
        if (await existeEmpresa(id)) {
          set({ activaId: id, loading: false });
          return;
        }
      }
      const id = await idMasBajo();
      if (id != null) await setConfig(CLAVE_ACTIVA, String(id));
      set({ activaId: id, loading: false });
    })().finally(() => {
      cargaEnCurso = null;
    });
    return cargaEnCurso;
  },

  async setActiva(id) {
    await setConfig(CLAVE_ACTIVA, String(id));
    set({ activaId: id });
  },
}));

/** Mounted once by the root: loads the active company at page start. */
export function useCargarEmpresaActiva(): void {
  const activaId = useEmpresaActiva((s) => s.activaId);
  const loading = useEmpresaActiva((s) => s.loading);
  useEffect(() => {
    if (activaId === null && loading) {
      useEmpresaActiva
        .getState()
        .cargar()
        .catch(() => {
          // The store stays loading; a reload of the page tries again.
        });
    }
  }, [activaId, loading]);
}

async function leerEmpresa(id: number): Promise<Empresa | null> {
  const handle = await db();
  const filas = await handle.select<Empresa>('SELECT * FROM empresa WHERE id = $1 LIMIT 1', [id]);
  return filas[0] ?? null;
}

export function useEmpresa() {
  const activaId = useEmpresaActiva((s) => s.activaId);
  const loading = useEmpresaActiva((s) => s.loading);
  const queryClient = useQueryClient();
  const { data: empresa } = useQuery({
    queryKey: empresaQueryKey(activaId),
    queryFn: () => leerEmpresa(activaId as number),
    enabled: activaId !== null,
  });
  const cambiar = useCallback(
    async (id: number) => {
      await useEmpresaActiva.getState().setActiva(id);
      // Every open view refetches for the new company; the refetches
      // themselves are not awaited.
      void queryClient.invalidateQueries();
    },
    [queryClient],
  );
  return { empresa, empresaId: activaId, loading, cambiar };
}

export function useTipoNegocio(): Subtipo {
  const { empresa } = useEmpresa();
  return resolverSubtipo(empresa?.tipo_negocio ?? null, empresa?.subtipo_negocio ?? null);
}

export function useModulosActivos(): Set<string> {
  const { empresa } = useEmpresa();
  const subtipo = resolverSubtipo(empresa?.tipo_negocio ?? null, empresa?.subtipo_negocio ?? null);
  return modulosActivos(subtipo, empresa?.modulos ?? null);
}

export function useEmpresasList() {
  return useQuery({
    queryKey: EMPRESAS_LIST_KEY,
    queryFn: async () => {
      const handle = await db();
      return handle.select<Empresa>('SELECT * FROM empresa ORDER BY razon_social');
    },
  });
}

/** For data functions that insert company-scoped rows on their own. */
export function requireEmpresaActiva(): number {
  const id = useEmpresaActiva.getState().activaId;
  if (id === null) throw new Error(SIN_EMPRESA_ACTIVA);
  return id;
}

/** Creates a company and makes it the active one; resolves to its id. */
export async function crearEmpresa(datos: NuevaEmpresa): Promise<number> {
  const vertical = datos.tipo_negocio ?? 'general';
  const handle = await db();
  const res = await handle.execute(
    `INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, tipo_negocio, subtipo_negocio, modulos)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
    [
      datos.nit,
      datos.dv ?? null,
      datos.razon_social,
      datos.nombre_comercial ?? null,
      datos.regimen,
      datos.responsable_iva,
      subtipoToTipo(vertical),
      vertical,
      datos.modulos ?? null,
    ],
  );
  const id = Number(res.lastInsertId ?? 0) || 0;
  if (id > 0) await useEmpresaActiva.getState().setActiva(id);
  return id;
}

/**
 * The local company that mirrors a cloud company, created on first use, made
 * active either way. Resolves to 0 when none could be had. An existing mirror
 * is not refreshed from the cloud company.
 */
export async function vincularEmpresaNube(nube: EmpresaNube): Promise<number> {
  const handle = await db();
  const encontrada = await handle.select<{ id: number }>('SELECT id FROM empresa WHERE cloud_id = $1 LIMIT 1', [
    nube.id,
  ]);
  let id = encontrada.length > 0 ? Number(encontrada[0].id) : 0;

  if (encontrada.length === 0) {
    const vertical = resolverSubtipo(nube.tipo_negocio, nube.tipo_negocio);
    const partes = (nube.nit ?? '').split('-');
    const dv = partes.length > 1 ? partes[1] : null;
    let nit = partes[0] || `cloud-${nube.id.slice(0, 8)}`;
    const choque = await handle.select('SELECT id FROM empresa WHERE nit = $1', [nit]);
    if (choque.length > 0) nit = `${nit}-${nube.id.slice(0, 6)}`;
    const res = await handle.execute(
      `INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, tipo_negocio, subtipo_negocio, cloud_id)
       VALUES ($1, $2, $3, $3, 'comun', 0, $4, $5, $6)`,
      [nit, dv, nube.nombre, subtipoToTipo(vertical), vertical, nube.id],
    );
    id = Number(res.lastInsertId ?? 0) || 0;
  }

  if (id !== 0) await useEmpresaActiva.getState().setActiva(id);
  return id;
}

/**
 * Deletes one company row (the schema's cascades take the rest). The last
 * company is never deleted; deleting the active one activates the lowest left.
 */
export async function borrarEmpresa(id: number): Promise<void> {
  const handle = await db();
  const [{ n }] = await handle.select<{ n: number }>('SELECT COUNT(*) AS n FROM empresa');
  if (Number(n) <= 1) throw new Error(NO_BORRAR_UNICA);
  await handle.execute('DELETE FROM empresa WHERE id = $1', [id]);
  if (useEmpresaActiva.getState().activaId === id) {
    const siguiente = await idMasBajo();
    if (siguiente != null) await useEmpresaActiva.getState().setActiva(siguiente);
  }
}
