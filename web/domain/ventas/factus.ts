// The e-invoicing settings as the native commands want them, and the one road by which an invoice
// leaves for the provider: the desktop window's `factus_emitir_factura`, or the local record of
// businesses that do not invoice electronically.
import type { DbHandle } from '../../lib/db/types';
import { getConfigs } from '../ajustes/configuracion';
import { textoONulo } from '../valores';

/** A native command of the desktop window: resolves with its JSON answer, rejects with its text. */
export type Invocar = (comando: string, args: Record<string, unknown>) => Promise<unknown>;

export const FACTUS_BASE_PRODUCCION = 'https://api.factus.com.co';
export const FACTUS_BASE_PRUEBAS = 'https://api-sandbox.factus.com.co';

export interface FactusConfig {
  enabled: boolean;
  base_url: string;
  ambiente: string;
  client_id: string;
  client_secret: string;
  email: string;
  password: string;
  api_key: string;
}

export interface FactusCustomer {
  identification: string;
  dv?: string;
  company: string;
  trade_name?: string;
  names?: string;
  address?: string;
  email?: string;
  phone?: string;
  legal_organization_id: string;
  tribute_id: string;
  identification_document_id: string;
  municipality_id: string;
}

export interface FactusItem {
  code_reference: string;
  name: string;
  quantity: number;
  discount_rate: number;
  price: number;
  tax_rate: string;
  unit_measure_id: number;
  standard_code_id: number;
  is_excluded: number;
  tribute_id: number;
  withholding_taxes: unknown[];
}

export interface FacturaPayload {
  numbering_range_id: number;
  reference_code: string;
  observation?: string;
  payment_form: string;
  payment_method_code: string;
  customer: FactusCustomer;
  items: FactusItem[];
}

export interface FactusResponse {
  status: string;
  message: string;
  data: unknown;
}

/** Status of the local record made where e-invoicing is off; its code starts "LOCAL-". */
export const ESTADO_SIMULADO = 'SIMULADO';
/** Status of the native answer when Factus is on but a credential is blank; code "MOCK-…". */
export const ESTADO_MOCK = 'MOCK';

export const SOLO_ESCRITORIO =
  'La facturación electrónica está activada, pero solo se envía a la DIAN desde la app de escritorio. La factura quedó pendiente.';

const CLAVES = [
  'factus_enabled',
  'factus_base_url',
  'factus_ambiente',
  'factus_client_id',
  'factus_client_secret',
  'factus_email',
  'factus_password',
  'factus_api_key',
] as const;

export async function cargarFactusConfig(h: DbHandle): Promise<FactusConfig> {
  const v = await getConfigs(h, CLAVES);
  const ambiente = v.factus_ambiente || 'habilitacion';
  return {
    enabled: v.factus_enabled === '1',
    // Blanks alone are empty, as the address rule reads them: the environment's own base, not a refusal.
    base_url: textoONulo(v.factus_base_url) ?? (ambiente === 'produccion' ? FACTUS_BASE_PRODUCCION : FACTUS_BASE_PRUEBAS),
    ambiente,
    client_id: v.factus_client_id ?? '',
    client_secret: v.factus_client_secret ?? '',
    email: v.factus_email ?? '',
    password: v.factus_password ?? '',
    api_key: v.factus_api_key ?? '',
  };
}

const BASE36 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ';

/** "LOCAL-" and eight characters from 0-9 and A-Z. */
export function codigoLocal(): string {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return `LOCAL-${Array.from(bytes, (b) => BASE36[b % 36]).join('')}`;
}

/**
 * True for a code that no tax authority gave: the local record ("LOCAL-") or the native
 * simulation ("MOCK-"). Screens never show such a code as a DIAN validation.
 */
export function esCufeSimulado(cufe: string | null | undefined): boolean {
  return cufe == null || cufe.startsWith('LOCAL-') || cufe.startsWith('MOCK-');
}

/**
 * Sends one invoice under the settings `config` (as `cargarFactusConfig` read them). With
 * e-invoicing off it answers the local record at once and calls nothing: that is how businesses
 * that do not invoice electronically keep their sales. With it on, only the desktop window
 * (`invocar` given) can send; elsewhere the call fails with a clear text, so the invoice stays
 * pending instead of passing for accepted.
 */
export async function emitirFacturaFactus(
  config: FactusConfig,
  payload: FacturaPayload,
  invocar: Invocar | null,
): Promise<FactusResponse> {
  if (!config.enabled) {
    return {
      status: ESTADO_SIMULADO,
      message: 'Registrada en modo local (sin envío a la DIAN)',
      data: { bill: { cufe: codigoLocal() } },
    };
  }
  if (!invocar) throw new Error(SOLO_ESCRITORIO);
  return (await invocar('factus_emitir_factura', { config, payload })) as FactusResponse;
}
