// The cloud companies offered to the signed-in cloud person and the one chosen to work on.
import { create } from 'zustand';
import type { EmpresaNube } from '../nube-tipos';
import { bibliotecaNube, clienteNube } from './cliente';
import { CLOUD_ENABLED } from './config';

export const EMPRESA_NUBE_ACTIVA_KEY = 'qelo_empresa_nube_activa';

interface EmpresaNubeState {
  cargado: boolean;
  esSuperadmin: boolean;
  empresas: EmpresaNube[];
  activaId: string | null;
  cargar: () => Promise<void>;
  setActiva: (id: string) => void;
  limpiar: () => void;
}

const INICIAL = { cargado: false, esSuperadmin: false, empresas: [] as EmpresaNube[], activaId: null };

function leerRecordada(): string | null {
  try {
    return globalThis.localStorage?.getItem(EMPRESA_NUBE_ACTIVA_KEY) ?? null;
  } catch {
    return null;
  }
}

interface FilaEmpresa {
  id: string | number;
  nombre: string;
  nit: string | null;
  tipo_negocio: string | null;
  plan: string | null;
}

function aEmpresaNube(fila: FilaEmpresa, rol: string): EmpresaNube {
  return {
    id: String(fila.id),
    nombre: fila.nombre,
    nit: fila.nit ?? null,
    tipo_negocio: fila.tipo_negocio ?? null,
    plan: fila.plan ?? null,
    rol,
  };
}

const COLUMNAS_EMPRESA = 'id,nombre,nit,tipo_negocio,plan';

/** What `cargar` puts into the store. */
export type EmpresasNubeLeidas = Pick<EmpresaNubeState, 'cargado' | 'esSuperadmin' | 'empresas' | 'activaId'>;

/**
 * The cloud companies of the signed-in person and the one to work on, read without touching the
 * store: the cloud sign-in first decides whether it can finish on this device.
 */
export async function leerEmpresasNube(): Promise<EmpresasNubeLeidas> {
  const cloudClient = await clienteNube();
  if (!cloudClient) {
    const { esSuperadmin, empresas, activaId } = useEmpresaNube.getState();
    return { cargado: true, esSuperadmin, empresas, activaId };
  }
  const { data, error } = await cloudClient.auth.getUser();
  if (error && !(await bibliotecaNube()).isAuthSessionMissingError(error)) throw error;
  const user = data.user;
  if (!user) return { ...INICIAL, cargado: true };

  // Failed reads are not reported: they count as no super-administrator and no companies.
  const perfil = await cloudClient.from('perfil').select('es_superadmin').eq('id', user.id).maybeSingle();
  const esSuperadmin = !perfil.error && perfil.data?.es_superadmin === true;

  let empresas: EmpresaNube[] = [];
  if (esSuperadmin) {
    const res = await cloudClient
      .from('empresa')
      .select(COLUMNAS_EMPRESA)
      .order('created_at', { ascending: true });
    if (!res.error) empresas = (res.data as FilaEmpresa[]).map((fila) => aEmpresaNube(fila, 'admin'));
  } else {
    const res = await cloudClient
      .from('membership')
      .select(`rol,empresa(${COLUMNAS_EMPRESA})`)
      .eq('perfil_id', user.id);
    if (!res.error) {
      const filas = res.data as unknown as { rol: string; empresa: FilaEmpresa | FilaEmpresa[] | null }[];
      for (const fila of filas) {
        const empresa = Array.isArray(fila.empresa) ? fila.empresa[0] : fila.empresa;
        if (empresa) empresas.push(aEmpresaNube(empresa, fila.rol));
      }
    }
  }

  const recordada = leerRecordada();
  const activaId =
    recordada != null && empresas.some((e) => e.id === recordada) ? recordada : (empresas[0]?.id ?? null);
  return { cargado: true, esSuperadmin, empresas, activaId };
}

/** The company of `leidas` to work on, or null. */
export function empresaActivaDe(leidas: Pick<EmpresasNubeLeidas, 'empresas' | 'activaId'>): EmpresaNube | null {
  return leidas.empresas.find((e) => e.id === leidas.activaId) ?? null;
}

export const useEmpresaNube = create<EmpresaNubeState>()((set) => ({
  ...INICIAL,

  async cargar() {
    const { cargado, esSuperadmin, empresas, activaId } = await leerEmpresasNube();
    set({ cargado, esSuperadmin, empresas, activaId });
  },

  setActiva(id) {
    try {
      globalThis.localStorage?.setItem(EMPRESA_NUBE_ACTIVA_KEY, id);
    } catch {
      // Not remembered; the first company is chosen at the next start.
    }
    set({ activaId: id });
  },

  limpiar() {
    try {
      globalThis.localStorage?.removeItem(EMPRESA_NUBE_ACTIVA_KEY);
    } catch {
      // Nothing to forget.
    }
    set({ ...INICIAL });
  },
}));

/** The chosen cloud company, or null. */
export function empresaNubeActiva(): EmpresaNube | null {
  return empresaActivaDe(useEmpresaNube.getState());
}

/** A cloud company is at hand, so the local onboarding is not needed. */
export function useCloudCompanyAvailable(): boolean {
  const cargado = useEmpresaNube((s) => s.cargado);
  const hay = useEmpresaNube((s) => s.empresas.length > 0);
  return CLOUD_ENABLED && cargado && hay;
}

/** The signed-in cloud account is a super-administrator. */
export function useEsSuperadminNube(): boolean {
  return useEmpresaNube((s) => s.esSuperadmin);
}
