// Suppliers of the active company: who sells to the business, for expenses with a tax id.
import type { DbHandle } from '../../lib/db/types';
import { claves } from '../claves';
import { comando, consulta, exigirEmpresa, type Contexto } from '../contexto';
import { textoONulo } from '../valores';

export const clavesProveedores = claves('proveedores');

export const TIPOS_DOCUMENTO_PROVEEDOR = [
  { value: 'NIT', label: 'NIT' },
  { value: 'CC', label: 'Cédula' },
  { value: 'CE', label: 'C. Extranjería' },
] as const;
export type TipoDocumentoProveedor = (typeof TIPOS_DOCUMENTO_PROVEEDOR)[number]['value'];

export const REGIMENES_PROVEEDOR = [
  { value: 'comun', label: 'Común (obligado a facturar)' },
  { value: 'simple', label: 'Simple' },
  { value: 'no_responsable', label: 'No responsable (documento soporte)' },
] as const;
export type RegimenProveedor = (typeof REGIMENES_PROVEEDOR)[number]['value'];

export interface Proveedor {
  id: number;
  tipo_documento: string;
  numero_documento: string;
  nombre: string;
  email: string | null;
  telefono: string | null;
  regimen: string | null;
}

export interface NuevoProveedor {
  tipo_documento: TipoDocumentoProveedor;
  numero_documento: string;
  nombre: string;
  regimen: RegimenProveedor;
  email?: string;
  telefono?: string;
}

export const FALTAN_DATOS_PROVEEDOR = 'Faltan el nombre y el número de documento del proveedor.';

export async function listarProveedores(h: DbHandle, empresaId: number): Promise<Proveedor[]> {
  return h.select<Proveedor>(
    `SELECT id, tipo_documento, numero_documento, nombre, email, telefono, regimen
       FROM proveedor
      WHERE activo = 1 AND empresa_id = $1
      ORDER BY nombre`,
    [empresaId],
  );
}

export async function insertarProveedor(h: DbHandle, empresaId: number, p: NuevoProveedor): Promise<number> {
  const { lastInsertId } = await h.execute(
    `INSERT INTO proveedor (tipo_documento, numero_documento, nombre, email, telefono, regimen, responsable_iva, activo, empresa_id)
     VALUES ($1, $2, $3, $4, $5, $6, $7, 1, $8)`,
    [
      p.tipo_documento,
      p.numero_documento.trim(),
      p.nombre.trim(),
      textoONulo(p.email),
      textoONulo(p.telefono),
      p.regimen,
      p.regimen === 'comun' ? 1 : 0,
      empresaId,
    ],
  );
  return Number(lastInsertId);
}

/** Adds a supplier; a document already used in the company fails with the database's message. */
export async function crearProveedor(ctx: Contexto, p: NuevoProveedor): Promise<number> {
  return comando(ctx, 'gastos', async (tx) => {
    const empresaId = exigirEmpresa(ctx);
    if (p.nombre.trim() === '' || p.numero_documento.trim() === '') throw new Error(FALTAN_DATOS_PROVEEDOR);
    return insertarProveedor(tx, empresaId, p);
  });
}

export const consultarProveedores = (ctx: Contexto) =>
  consulta(ctx, 'gastos', (h) => listarProveedores(h, exigirEmpresa(ctx)));
