import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useConfirm, type ConfirmOptions } from '../Confirm';
import { useToast } from '../Toast';
import { prefijo } from '../../domain/claves';
import {
  desenlaceEmision,
  REGISTRO_LOCAL,
  sinPuntoFinal,
  type FacturaLanzada,
  type ResultadoEmision,
} from '../../domain/ventas/cola-dian';
import { useContexto } from '../../state/contexto';

/** What the user reads after an invoice made from another document (a quote, a template). */
export interface TextosEmision {
  /** Accepted: the title, over its CUFE (or the invoice's number when there is none). */
  emitida: string;
  sinCufe: (facturaId: number) => string;
  /** Written but not accepted: the title, over the reason and where to try again. */
  noEnviada: string;
  /** Written and on its way to the provider: the title, told before the outcome arrives. */
  enviando: string;
  /** Nothing written. */
  fallo: string;
}

const FACTURA_LOCAL = 'Factura registrada localmente';

/**
 * Invoices made from a row of a list after the user confirms: `emitiendo` is the row under way,
 * until the invoice is written (the provider is not waited for); the result is told in a toast,
 * and again when an emission still on its way ends; every list of the company is read again each
 * time (the invoices, the DIAN queue, the dashboard and the stock change with it).
 */
export function useEmitirFactura() {
  const ctx = useContexto();
  const toast = useToast();
  const confirm = useConfirm();
  const queryClient = useQueryClient();
  const [emitiendo, setEmitiendo] = useState<number | null>(null);

  async function emitir(id: number, pregunta: ConfirmOptions, facturar: () => Promise<FacturaLanzada>, textos: TextosEmision) {
    const empresaId = ctx.empresaId;
    if (empresaId == null) return;
    if (!(await confirm(pregunta))) return;
    const refrescar = () => void queryClient.invalidateQueries({ queryKey: prefijo(empresaId) });
    // Worded from what was stored: a local record (e-invoicing off) is never shown as a DIAN emission.
    const contar = (facturaId: number, r: ResultadoEmision) => {
      switch (desenlaceEmision(r)) {
        case 'local':
          toast.success(FACTURA_LOCAL, REGISTRO_LOCAL);
          break;
        case 'emitida':
          toast.celebrate(textos.emitida, r.cufe ? `CUFE: ${r.cufe}` : textos.sinCufe(facturaId));
          break;
        case 'no-enviada':
          toast.error(textos.noEnviada, `${sinPuntoFinal(r.msg)}. Reintentá desde Facturas.`);
      }
    };
    setEmitiendo(id);
    try {
      const { facturaId, numero, emision } = await facturar();
      if (!emision.enviando) {
        contar(facturaId, emision.resultado);
      } else {
        toast.success(textos.enviando, `Factura ${numero}: enviando a la DIAN… El resultado llega a Facturas.`);
        void emision.resultado.then((r) => {
          contar(facturaId, r);
          refrescar();
        });
      }
    } catch (error) {
      toast.error(textos.fallo, error);
    } finally {
      setEmitiendo(null);
      refrescar();
    }
  }

  return { emitiendo, emitir };
}
