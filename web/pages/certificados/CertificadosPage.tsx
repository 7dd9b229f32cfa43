import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { ArrowLeft, FileBadge, Printer } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, useToast } from '../../components';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import {
  anioPorDefecto,
  clavesCertificados,
  consultarRetenciones,
  generarCertificado,
  textoTarifa,
  type CertificadoRetencion,
} from '../../domain/proveedores/certificados';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';

const conDv = (numero: string, dv: string | null) => (dv ? `${numero}-${dv}` : numero);

/** The printable certificate sheet; only it is printed (print-invoice). */
export function CertificadoVista({ certificado }: { certificado: CertificadoRetencion }) {
  const { agente, proveedor, anio } = certificado;
  const nitAgente = conDv(agente.nit, agente.dv);
  return (
    <article
      aria-label="Certificado de retención"
      className="print-invoice mx-auto w-full max-w-[800px] rounded-clay-lg bg-white p-10 text-slate-900 shadow-clay"
    >
      <header className="text-center">
        <p className="text-h1 font-bold">{agente.razon_social}</p>
        <p className="mt-1 text-caption text-slate-600">
          NIT {nitAgente}
          {agente.direccion ? ` · ${agente.direccion}` : ''}
        </p>
        <h2 className="mt-6 text-body-lg font-bold uppercase tracking-wide">Certificado de retención en la fuente</h2>
        <p className="mt-1 text-body">Año gravable {anio}</p>
      </header>

      <p className="mt-8 text-body leading-relaxed">
        El agente retenedor <strong>{agente.razon_social}</strong> identificado con NIT <strong>{nitAgente}</strong> certifica
        que durante el año gravable <strong>{anio}</strong> practicó retención en la fuente a:
      </p>

      <div className="mt-5 grid grid-cols-2 gap-4 rounded-clay-md border border-slate-300 p-4">
        <div>
          <p className="text-caption text-slate-500">Beneficiario</p>
          <p className="font-semibold">{proveedor.nombre}</p>
        </div>
        <div>
          <p className="text-caption text-slate-500">Identificación</p>
          <p className="font-semibold">
            {proveedor.tipo_documento} {conDv(proveedor.numero_documento, proveedor.dv)}
          </p>
        </div>
      </div>

      <table className="mt-6 w-full text-body">
        <tbody className="divide-y divide-slate-200">
          <tr>
            <td className="py-2">Base sometida a retención</td>
            <td className="py-2 text-right">{formatCOP(proveedor.base)}</td>
          </tr>
          <tr>
            <td className="py-2">Tarifa efectiva</td>
            <td className="py-2 text-right">{textoTarifa(certificado.tarifa_efectiva)}</td>
          </tr>
          <tr>
            <td className="py-2 font-semibold">Retención practicada</td>
            <td className="py-2 text-right text-h2 font-bold">{formatCOP(proveedor.retencion)}</td>
          </tr>
          <tr>
            <td className="py-2">Documentos / pagos</td>
            <td className="py-2 text-right">{proveedor.documentos}</td>
          </tr>
        </tbody>
      </table>

      <p className="mt-8 text-caption text-slate-500">
        Se expide el presente certificado conforme al artículo 381 del Estatuto Tributario. Documento generado por QELO
        App; constituye soporte de la retención practicada.
      </p>

      <div className="mt-16 w-72 border-t border-slate-400 pt-2 text-caption">{agente.razon_social} · Agente retenedor</div>
    </article>
  );
}

/**
 * The certificates for a taxable year: one line per supplier with withholding, and the sheet of
 * one of them. Shown by its own route and inside the settings page.
 */
export function CertificadosPanel() {
  const ctx = useContexto();
  const toast = useToast();
  const [anio, setAnio] = useState(() => String(anioPorDefecto()));
  const [certificado, setCertificado] = useState<CertificadoRetencion | null>(null);
  const { data: filas } = useQuery({
    queryKey: clavesCertificados.retenciones(ctx.empresaId, anio),
    queryFn: () => consultarRetenciones(ctx, anio),
    enabled: ctx.empresaId != null,
  });

  if (certificado) {
    return (
      <div className="space-y-4">
        <div className="flex items-center justify-between gap-3 print:hidden">
          <ClayButton type="button" variant="ghost" onClick={() => setCertificado(null)}>
            <ArrowLeft className="h-4 w-4" aria-hidden="true" />
            Volver
          </ClayButton>
          <ClayButton type="button" onClick={() => window.print()}>
            <Printer className="h-4 w-4" aria-hidden="true" />
            Imprimir / PDF
          </ClayButton>
        </div>
        <CertificadoVista certificado={certificado} />
      </div>
    );
  }

  return (
    <div className="space-y-5">
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div className="hidden lg:block">
          <h1 className="text-h1 font-bold text-clay-ink">Certificados de retención</h1>
          <p className="text-body text-clay-muted">Retención en la fuente practicada a tus proveedores.</p>
        </div>
        <div className="w-36">
          <ClayInput
            name="certificados_anio"
            label="Año gravable"
            type="number"
            inputMode="numeric"
            value={anio}
            onChange={(e) => setAnio(e.target.value)}
          />
        </div>
      </div>

      <ClayCard padding="none" className="overflow-x-auto">
        {!filas ? (
          <ClayTableSkeleton rows={4} cols={5} />
        ) : filas.length === 0 ? (
          <ClayEmptyState
            title={`Sin retenciones en ${anio}`}
            description="Cuando registres gastos con retención practicada a un proveedor, acá podrás generar su certificado."
          />
        ) : (
          <table className="w-full text-left text-body">
            <thead className="border-b border-clay-line text-caption text-clay-muted">
              <tr>
                <th className="px-4 py-3 font-medium">Proveedor</th>
                <th className="px-4 py-3 text-right font-medium">Base</th>
                <th className="px-4 py-3 text-right font-medium">Retención</th>
                <th className="px-4 py-3 text-right font-medium">Docs</th>
                <th className="px-4 py-3 text-right font-medium">Certificado</th>
              </tr>
            </thead>
            <tbody className="divide-y divide-clay-line">
              {filas.map((f) => (
                <tr key={f.proveedor_id ?? 'sin-proveedor'}>
                  <td className="px-4 py-3">
                    <p className="font-semibold text-clay-ink">{f.nombre}</p>
                    <p className="text-caption text-clay-muted">
                      {f.tipo_documento} {f.numero_documento}
                    </p>
                  </td>
                  <td className="px-4 py-3 text-right text-clay-ink">{formatCOP(f.base)}</td>
                  <td className="px-4 py-3 text-right font-semibold text-clay-ink">{formatCOP(f.retencion)}</td>
                  <td className="px-4 py-3 text-right text-clay-ink">{f.documentos}</td>
                  <td className="px-4 py-3 text-right">
                    <ClayButton
                      type="button"
                      size="sm"
                      variant="soft"
                      onClick={() => {
                        const actual = contextoActual();
                        if (actual.empresaId == null) return;
                        generarCertificado(actual, anio, f).then(setCertificado, (error: unknown) =>
                          toast.error('No se pudo generar', error),
                        );
                      }}
                    >
                      <FileBadge className="h-4 w-4" aria-hidden="true" />
                      Generar
                    </ClayButton>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </ClayCard>
    </div>
  );
}

export default function CertificadosPage() {
  return <CertificadosPanel />;
}
