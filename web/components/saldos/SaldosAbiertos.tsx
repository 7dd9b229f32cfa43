// The page of open balances on credit, what customers owe and what the business owes its
// suppliers alike: title, the five ageing cards, the figure card and the table of open documents.
import type { ReactNode } from 'react';
import { ClayCard } from '../index';
import { ClayEmptyState } from '../ClayEmptyState';
import { ClayTableSkeleton } from '../ClayTableSkeleton';
import { Leido } from '../Leido';
import { Paginador } from '../Paginador';
import type { Bucket, ResumenVencimientos } from '../../domain/clientes/cartera';
import { cn } from '../cn';
import { formatCOP, formatDate } from '../format';
import { BadgeMora, TarjetasVencimiento } from './Vencimientos';

/** Open documents shown at a time: years of unpaid credit sales are thousands of rows. */
export const SALDOS_POR_PAGINA = 25;

/** One open document as the table shows it. */
export interface SaldoAbierto {
  clave: number;
  /** The document's number (a link where there is a page to open). */
  documento: ReactNode;
  /** Who owes or is owed. */
  tercero: string;
  /** The day it falls due (or the document's day). */
  vence: string;
  bucket: Bucket;
  dias: number;
  saldo: number;
  /** The row's buttons and links. */
  acciones: ReactNode;
}

const TONOS = {
  brand: { tarjeta: 'bg-brand-50', etiqueta: 'text-clay-muted' },
  amber: { tarjeta: 'bg-amber-50', etiqueta: 'text-amber-700' },
} as const;

export function SaldosAbiertos({
  titulo,
  descripcion,
  resumen,
  total,
  tono,
  tercero,
  vacio,
  filas,
  paginacion,
  children,
}: {
  titulo: string;
  descripcion: string;
  resumen: ResumenVencimientos | undefined;
  /** The figure card: the total's label, and the label and number of the count beside it. */
  total: { etiqueta: string; cuenta: string; valorCuenta: number | undefined };
  tono: keyof typeof TONOS;
  /** The heading of the column that names who owes or is owed. */
  tercero: string;
  vacio: { title: string; description: string };
  /** The rows of the page on show; undefined until their read answered. */
  filas: readonly SaldoAbierto[] | undefined;
  /** Which page of how many open documents (`nombre` in plural) is on show, and how to turn it. */
  paginacion: { pagina: number; total: number; nombre: string; onPagina: (pagina: number) => void };
  /** The dialogs the rows open. */
  children?: ReactNode;
}) {
  const colores = TONOS[tono];
  return (
    <div className="space-y-5">
      <div className="hidden lg:block">
        <h1 className="text-h1 font-bold text-clay-ink">{titulo}</h1>
        <p className="text-body text-clay-muted">{descripcion}</p>
      </div>

      <TarjetasVencimiento resumen={resumen} />

      <ClayCard padding="md" className={cn('flex flex-wrap items-center gap-x-10 gap-y-2', colores.tarjeta)}>
        <div>
          <p className={cn('text-caption font-medium', colores.etiqueta)}>{total.etiqueta}</p>
          <p className="text-display font-bold text-clay-ink">
            <Leido de={resumen}>{(r) => formatCOP(r.total)}</Leido>
          </p>
        </div>
        <div>
          <p className={cn('text-caption font-medium', colores.etiqueta)}>{total.cuenta}</p>
          <p className="text-h1 font-bold text-clay-ink">
            <Leido de={total.valorCuenta}>{(n) => n}</Leido>
          </p>
        </div>
      </ClayCard>

      <ClayCard padding="none" className="overflow-x-auto">
        {!filas ? (
          <ClayTableSkeleton rows={5} cols={5} />
        ) : filas.length === 0 ? (
          <ClayEmptyState title={vacio.title} description={vacio.description} />
        ) : (
          <>
            <table className="w-full text-left text-body">
              <thead className="border-b border-clay-line text-caption text-clay-muted">
                <tr>
                  <th className="px-4 py-3 font-medium">Factura</th>
                  <th className="px-4 py-3 font-medium">{tercero}</th>
                  <th className="px-4 py-3 font-medium">Vence</th>
                  <th className="px-4 py-3 font-medium">Mora</th>
                  <th className="px-4 py-3 text-right font-medium">Saldo</th>
                  <th className="px-4 py-3 text-right font-medium">Acción</th>
                </tr>
              </thead>
              <tbody className="divide-y divide-clay-line">
                {filas.map((f) => (
                  <tr key={f.clave}>
                    <td className="px-4 py-3">{f.documento}</td>
                    <td className="px-4 py-3 text-clay-ink">{f.tercero}</td>
                    <td className="px-4 py-3 text-caption text-clay-muted">{formatDate(f.vence)}</td>
                    <td className="px-4 py-3">
                      <BadgeMora bucket={f.bucket} dias={f.dias} />
                    </td>
                    <td className="px-4 py-3 text-right font-semibold text-clay-ink">{formatCOP(f.saldo)}</td>
                    <td className="px-4 py-3">
                      <div className="flex items-center justify-end gap-2">{f.acciones}</div>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
            <Paginador porPagina={SALDOS_POR_PAGINA} {...paginacion} />
          </>
        )}
      </ClayCard>

      {children}
    </div>
  );
}
