// The active company as the page holds it, and the hooks that read companies. Every company-scoped
// page works on the active company's id; changing it reloads every view. The rows, the rules and
// the commands are the companies domain's (web/domain/empresas/empresas.ts): after a command that
// moved the active mark, its caller tells this store with `anotar`.
import { useCallback, useEffect } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { create } from 'zustand';
import type { Contexto } from '../domain/contexto';
import {
  cambiarEmpresaActiva,
  claveEmpresa,
  claveEmpresas,
  empresaActivaVigente,
  fijarEmpresaActiva,
  insertarEmpresa,
  leerEmpresa,
  listarEmpresas,
  resolverEmpresaActiva,
  SIN_EMPRESA_ACTIVA,
  vincularEmpresaNube as vincularEn,
  type NuevaEmpresa,
} from '../domain/empresas/empresas';
import { modulosActivos, resolverSubtipo, type Subtipo } from '../domain/empresas/verticales';
import { db, transaction } from '../lib/db';
import type { EmpresaNube } from './nube-tipos';

export {
  NO_BORRAR_UNICA,
  SIN_EMPRESA_ACTIVA,
  type DatosEmpresa,
  type Empresa,
  type NuevaEmpresa,
} from '../domain/empresas/empresas';

interface EmpresaActivaState {
  activaId: number | null;
  loading: boolean;
  /** Why the last load failed, while the store still waits for a load that works; else null. */
  fallo: unknown;
  /** Loads that failed since the last one that worked: each one is tried again a moment later. */
  intentosFallidos: number;
  /** Reads (and, when the stored one is gone, repairs) the active company. */
  cargar: () => Promise<void>;
  /** Makes `id` the active company through the checked command (`cambiarEmpresaActiva`), then holds it. */
  setActiva: (ctx: Contexto, id: number) => Promise<void>;
  /** Holds `id` as active when a command has already stored it; null and 0 change nothing. */
  anotar: (id: number | null) => void;
}

let cargaEnCurso: Promise<void> | null = null;

// Every change of the active company this page makes is counted: work that read for a while
// before moving it (a cloud sign-in) leaves alone a company the person chose meanwhile.
let cambiosDeEmpresa = 0;

/** A mark of now, and whether the active company has not been changed since. */
export function marcaDeEmpresa(): () => boolean {
  const desde = cambiosDeEmpresa;
  return () => cambiosDeEmpresa === desde;
}

/** How long a failed load of the active company waits before it is tried again. */
export const REINTENTO_EMPRESA_MS = 2000;

export const useEmpresaActiva = create<EmpresaActivaState>()((set) => ({
  activaId: null,
  loading: true,
  fallo: null,
  intentosFallidos: 0,

  cargar() {
    // Both first callers (strict-mode effects, gates) share one load.
    cargaEnCurso ??= (async () => {
      try {
        // A read alone, unless the stored choice needs repair: a transaction takes the write lock,
        // which another program (the LAN server in a long write) may hold for seconds.
        let id = await empresaActivaVigente(await db());
        if (id === undefined) id = await transaction((tx) => resolverEmpresaActiva(tx));
        set({ activaId: id, loading: false, fallo: null, intentosFallidos: 0 });
      } catch (error) {
        set((s) => ({ fallo: error, intentosFallidos: s.intentosFallidos + 1 }));
        throw error;
      }
    })().finally(() => {
      cargaEnCurso = null;
    });
    return cargaEnCurso;
  },

  async setActiva(ctx, id) {
    cambiosDeEmpresa++;
    await cambiarEmpresaActiva(ctx, id);
    set({ activaId: id });
  },

  anotar(id) {
    if (id == null || id <= 0) return;
    cambiosDeEmpresa++;
    set({ activaId: id });
  },
}));

/**
 * Mounted once by the root: loads the active company at page start. A page that may never need
 * this browser's database (the guest menu served by the shop's server) passes `activo` false until
 * it does.
 */
export function useCargarEmpresaActiva(activo = true): void {
  const activaId = useEmpresaActiva((s) => s.activaId);
  const loading = useEmpresaActiva((s) => s.loading);
  const intentosFallidos = useEmpresaActiva((s) => s.intentosFallidos);
  useEffect(() => {
    if (!activo || activaId !== null || !loading) return;
    // The store keeps the failure for the screens to tell; every company page waits on this load,
    // so it is tried again until the database answers.
    const cargar = () => void useEmpresaActiva.getState().cargar().catch(() => undefined);
    if (intentosFallidos === 0) {
      cargar();
      return;
    }
    const reintento = setTimeout(cargar, REINTENTO_EMPRESA_MS);
    return () => clearTimeout(reintento);
  }, [activo, activaId, loading, intentosFallidos]);
}

export function useEmpresa() {
  const activaId = useEmpresaActiva((s) => s.activaId);
  const loading = useEmpresaActiva((s) => s.loading);
  const queryClient = useQueryClient();
  const { data: empresa } = useQuery({
    queryKey: claveEmpresa(activaId),
    queryFn: async () => leerEmpresa(await db(), activaId as number),
    enabled: activaId !== null,
  });
  const cambiar = useCallback(
    async (ctx: Contexto, id: number) => {
      await useEmpresaActiva.getState().setActiva(ctx, id);
      // Every open view refetches for the new company; the refetches
      // themselves are not awaited.
      void queryClient.invalidateQueries();
    },
    [queryClient],
  );
  return { empresa, empresaId: activaId, loading, cambiar };
}

/**
 * The business's name as the screens title it: its trade name, else its legal name, else "Tu
 * negocio" once the read found neither (or there is no company at all). Undefined while the active
 * company is still being read, so that no screen calls it "Tu negocio" meanwhile.
 */
export function useNombreNegocio(): string | undefined {
  const { empresa } = useEmpresa();
  if (!useEmpresaLeida()) return undefined;
  return empresa?.nombre_comercial || empresa?.razon_social || 'Tu negocio';
}

/**
 * Whether the active company has been read, or there is none to read. Until then its vertical and
 * modules are only the built-in stand-ins, which nothing is drawn from: a restaurant's frame showed
 * a shop's entries for as long as the read took.
 */
export function useEmpresaLeida(): boolean {
  const { empresa, empresaId, loading } = useEmpresa();
  return empresa !== undefined || (empresaId === null && !loading);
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
    queryKey: claveEmpresas(),
    queryFn: async () => listarEmpresas(await db()),
  });
}

/** The active company's id for code outside a command, or the error every company page shows without one. */
export function requireEmpresaActiva(): number {
  const id = useEmpresaActiva.getState().activaId;
  if (id === null) throw new Error(SIN_EMPRESA_ACTIVA);
  return id;
}

/**
 * The local company that mirrors a cloud company, created on first use, made active either way
 * (in one transaction) and held by the store. Resolves to 0 when none could be had. The cloud
 * sign-in calls it before any local user may have signed in.
 */
export async function vincularEmpresaNube(nube: EmpresaNube): Promise<number> {
  const ctx: Contexto = {
    datos: { db, transaction },
    empresaId: useEmpresaActiva.getState().activaId,
    actor: null,
    permisos: null,
  };
  const id = await vincularEn(ctx, nube);
  useEmpresaActiva.getState().anotar(id);
  return id;
}

/**
 * Creates a company, made active, without a permission check: only for code that runs without a
 * signed-in user (the cloud sync and its tests) and for seeding tests. Screens call the domain's
 * `crearEmpresa` command, which checks the acting user's permission.
 */
export async function crearEmpresa(datos: NuevaEmpresa): Promise<number> {
  const id = await transaction(async (tx) => {
    const nueva = await insertarEmpresa(tx, datos);
    if (nueva > 0) await fijarEmpresaActiva(tx, nueva);
    return nueva;
  });
  useEmpresaActiva.getState().anotar(id);
  return id;
}
