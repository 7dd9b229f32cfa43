import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useConfirm, type ConfirmOptions } from '../Confirm';
import { useToast } from '../Toast';
import { prefijo } from '../../domain/claves';
import { REGISTRO_LOCAL, type ResultadoEmision } from '../../domain/ventas/cola-dian';
import { useContexto } from '../../lib/contexto';

/** What the user reads after an invoice made from another document (a quote, a template). */
export interface TextosEmision {
  /** Accepted: the title, over its CUFE (or the invoice's number when there is none). */
  emitida: string;
  sinCufe: (facturaId: number) => string;
  /** Written but not accepted: the title, over the reason and where to try again. */
  noEnviada: string;
  /** Nothing written. */
  fallo: string;
}

const FACTURA_LOCAL = 'Factura registrada localmente';

/** A message followed by more text: its own closing full stop is not doubled. */
const sinPuntoFinal = (texto: string) => texto.replace(/\.\s*$/, '');

/**
 * Invoices made from a row of a list after the user confirms: `emitiendo` is the row under way,
 * the result is told in a toast, and every list of the company is read again afterwards (the
 * invoices, the DIAN queue, the dashboard and the stock change with it).
 */
export function useEmitirFactura() {
  const ctx = useContexto();
  const toast = useToast();
  const confirm = useConfirm();
  const queryClient = useQueryClient();
  const [emitiendo, setEmitiendo] = useState<number | null>(null);

  async function emitir(
    id: number,
    pregunta: ConfirmOptions,
    facturar: () => Promise<ResultadoEmision & { facturaId: number }>,
    textos: TextosEmision,
  ) {
    if (ctx.empresaId == null) return;
    if (!(await confirm(pregunta))) return;
    setEmitiendo(id);
    try {
      const r = await facturar();
      // A local record (e-invoicing off) is said to be one, never shown as a DIAN emission.
      if (r.ok && r.local) toast.success(FACTURA_LOCAL, REGISTRO_LOCAL);
      else if (r.ok) toast.celebrate(textos.emitida, r.cufe ? `CUFE: ${r.cufe}` : textos.sinCufe(r.facturaId));
      else toast.error(textos.noEnviada, `${sinPuntoFinal(r.msg)}. Reintentá desde Facturas.`);
    } catch (error) {
      toast.error(textos.fallo, error);
    } finally {
      setEmitiendo(null);
      void queryClient.invalidateQueries({ queryKey: prefijo(ctx.empresaId) });
    }
  }

  return { emitiendo, emitir };
}
