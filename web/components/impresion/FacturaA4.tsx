// The A4 invoice: the document the customer receives, also the invoice view's preview.
import { QRCodeSVG } from 'qrcode.react';
import { esCufeSimulado } from '../../domain/ventas/factus';
import { AVISO_SIN_VALIDACION, etiquetaEstadoDian, validacionDian, valorQr, type FacturaImprimible } from '../../domain/ventas/facturas';
import { formatCOP, formatDate } from '../format';

const CONSUMIDOR_FINAL = { nombre: 'Consumidor Final', tipo_documento: 'CC', numero_documento: '222222222222' };

const capitalizar = (texto: string) => texto.replace(/(^|\s)(\S)/g, (_, espacio: string, letra: string) => espacio + letra.toUpperCase());

function colorEstado(estado: string): string {
  if (estado === 'aceptada') return 'bg-green-100 text-green-800';
  if (estado === 'rechazada') return 'bg-red-100 text-red-800';
  return 'bg-amber-100 text-amber-800';
}

export function FacturaA4({ data }: { data: FacturaImprimible }) {
  const e = data.empresa;
  const c = data.cliente;
  const estado = etiquetaEstadoDian(data);
  const contacto = [e.telefono, e.email].filter(Boolean).join(' · ');
  const simulado = data.cufe != null && esCufeSimulado(data.cufe);
  const validacion = validacionDian(data);
  return (
    <article
      className="print-invoice mx-auto w-full max-w-[800px] bg-white p-10 text-[14px] text-gray-900"
      aria-label={`Factura ${data.numero}`}
    >
      <header className="flex items-start justify-between gap-6 border-b border-gray-300 pb-5">
        <div className="min-w-0">
          <p className="text-[22px] font-bold">{e.razon_social}</p>
          {e.nombre_comercial && <p>{e.nombre_comercial}</p>}
          <p className="text-[12px] text-gray-600">
            NIT {e.nit}
            {e.dv ? `-${e.dv}` : ''} · Régimen {e.regimen}
          </p>
          {e.direccion && <p className="text-[12px] text-gray-600">{e.direccion}</p>}
          {contacto && <p className="text-[12px] text-gray-600">{contacto}</p>}
        </div>
        <div className="text-right">
          <p className="text-[11px] uppercase tracking-wide text-gray-500">
            {validacion === 'validada' ? 'Factura electrónica de venta' : validacion === 'local' ? 'Registro local de venta' : 'Factura de venta'}
          </p>
          <p className="text-[24px] font-bold" data-testid="factura-numero">
            {data.numero}
          </p>
          <p>{formatDate(data.fecha)}</p>
          <span className={`mt-1 inline-block rounded-full px-2.5 py-0.5 text-[11px] font-semibold ${colorEstado(estado)}`}>
            {estado.toUpperCase()}
          </span>
        </div>
      </header>

      <section className="mt-5 flex justify-between gap-6">
        <div>
          <p className="text-[11px] uppercase tracking-wide text-gray-500">Cliente</p>
          <p className="font-semibold">{c?.nombre ?? CONSUMIDOR_FINAL.nombre}</p>
          <p>
            {c?.tipo_documento ?? CONSUMIDOR_FINAL.tipo_documento} {c ? c.numero_documento : CONSUMIDOR_FINAL.numero_documento}
          </p>
          {c?.direccion && <p>{c.direccion}</p>}
          {c?.email && <p>{c.email}</p>}
          {c?.telefono && <p>{c.telefono}</p>}
        </div>
        <div className="text-right">
          <p className="text-[11px] uppercase tracking-wide text-gray-500">Medio de pago</p>
          <p>{data.medio_pago ? capitalizar(data.medio_pago) : '—'}</p>
        </div>
      </section>

      <table className="mt-6 w-full border-collapse">
        <thead>
          <tr className="border-b border-gray-300 text-[11px] uppercase tracking-wide text-gray-500">
            <th className="py-2 text-left font-medium">Descripción</th>
            <th className="py-2 text-right font-medium">Cant.</th>
            <th className="py-2 text-right font-medium">Vr. unit.</th>
            <th className="py-2 text-right font-medium">IVA</th>
            <th className="py-2 text-right font-medium">Total</th>
          </tr>
        </thead>
        <tbody>
          {data.items.map((l, i) => (
            <tr key={i} className="border-b border-gray-100 align-top">
              <td className="py-2">{l.descripcion}</td>
              <td className="py-2 text-right">{String(Number(l.cantidad))}</td>
              <td className="py-2 text-right">{formatCOP(l.precio_unitario)}</td>
              <td className="py-2 text-right">
                {String(Number(l.iva_tarifa))}%
                <span className="block text-[11px] text-gray-500">{formatCOP(l.iva_valor)}</span>
              </td>
              <td className="py-2 text-right">{formatCOP(l.total)}</td>
            </tr>
          ))}
        </tbody>
      </table>

      <section className="mt-6 flex items-start justify-between gap-6">
        <div className="flex-1 rounded-lg border border-gray-200 p-3 text-[12px]">
          <p className="text-[11px] uppercase tracking-wide text-gray-500">Información DIAN</p>
          <p className="break-all">
            <b>CUFE: </b>
            {data.cufe ?? '—'}
            {simulado && ' (registro local, sin validación DIAN)'}
          </p>
          {validacion === 'validada' ? (
            <p className="mt-1 text-[11px] text-gray-500">
              Documento emitido a través de proveedor tecnológico autorizado por la DIAN. Valida este documento escaneando el
              código QR.
            </p>
          ) : (
            <p className="mt-1 text-[11px] font-semibold text-gray-700">{AVISO_SIN_VALIDACION[validacion]}</p>
          )}
        </div>
        <dl className="w-64 flex-shrink-0">
          <div className="flex justify-between py-1">
            <dt>Subtotal</dt>
            <dd>{formatCOP(data.subtotal)}</dd>
          </div>
          <div className="flex justify-between py-1">
            <dt>IVA</dt>
            <dd>{formatCOP(data.iva)}</dd>
          </div>
          <div className="flex justify-between border-t border-gray-300 py-1 text-[16px] font-bold">
            <dt>TOTAL</dt>
            <dd>{formatCOP(data.total)}</dd>
          </div>
        </dl>
      </section>

      {validacion === 'validada' && (
        <div className="mt-6 flex justify-center">
          <QRCodeSVG value={valorQr(data)} size={130} level="M" marginSize={0} bgColor="#ffffff" fgColor="#000000" data-qr={valorQr(data)} />
        </div>
      )}

      <footer className="mt-6 border-t border-gray-200 pt-3 text-center text-[10px] text-gray-400">
        Generado por QELO App · {formatDate(new Date())}
      </footer>
    </article>
  );
}
