// The 80 mm sale ticket for receipt printers. Never shown on screen: only `imprimirTicket`
// brings it to paper.
import type { CSSProperties, ReactNode } from 'react';
import { QRCodeSVG } from 'qrcode.react';
import { AVISO_SIN_VALIDACION, validacionDian, valorQr, type FacturaImprimible } from '../../domain/ventas/facturas';
import { formatCOP, formatDate } from '../format';

const regla: CSSProperties = { borderTop: '1px dashed #000', margin: '4px 0' };

function Fila({ label, children, estilo }: { label: string; children: ReactNode; estilo?: CSSProperties }) {
  return (
    <div style={{ display: 'flex', justifyContent: 'space-between', gap: 6, ...estilo }}>
      <span style={{ whiteSpace: 'pre' }}>{label}</span>
      <span style={{ textAlign: 'right' }}>{children}</span>
    </div>
  );
}

export function TicketFactura({ data, ancho = '80mm' }: { data: FacturaImprimible; ancho?: '80mm' }) {
  const validacion = validacionDian(data);
  const e = data.empresa;
  const c = data.cliente;
  const fecha = formatDate(data.fecha);
  return (
    <div
      className="print-ticket"
      data-ancho={ancho}
      style={{
        width: '78mm',
        padding: '2mm',
        boxSizing: 'border-box',
        background: '#fff',
        color: '#000',
        fontFamily: "'Courier New', monospace",
        fontSize: 11,
        lineHeight: 1.35,
      }}
    >
      <div style={{ textAlign: 'center' }}>
        <div style={{ fontWeight: 700, fontSize: 13 }}>{e.nombre_comercial ? e.nombre_comercial : e.razon_social}</div>
        <div>
          NIT {e.nit}
          {e.dv ? `-${e.dv}` : ''}
        </div>
        {e.direccion && <div>{e.direccion}</div>}
        {e.telefono && <div>Tel: {e.telefono}</div>}
      </div>
      <div style={regla} />
      <div style={{ textAlign: 'center', fontWeight: 700 }}>
        {validacion === 'validada' ? 'FACTURA ELECTRÓNICA' : validacion === 'local' ? 'REGISTRO LOCAL DE VENTA' : 'FACTURA DE VENTA'}
      </div>
      <Fila label="No.">{data.numero}</Fila>
      <Fila label="Fecha">{fecha}</Fila>
      <Fila label="Cliente">{c ? c.nombre : 'Consumidor Final'}</Fila>
      {c && <Fila label="Doc">{`${c.tipo_documento} ${c.numero_documento}`}</Fila>}
      <Fila label="Pago">{data.medio_pago ? data.medio_pago.toUpperCase() : '—'}</Fila>
      <div style={regla} />
      {data.items.map((l, i) => (
        <div key={i} style={{ marginBottom: 2 }}>
          <div>{l.descripcion}</div>
          <Fila label={`  ${String(Number(l.cantidad))} x ${formatCOP(l.precio_unitario)}`}>{formatCOP(l.total)}</Fila>
        </div>
      ))}
      <div style={regla} />
      <Fila label="Subtotal">{formatCOP(data.subtotal)}</Fila>
      <Fila label="IVA">{formatCOP(data.iva)}</Fila>
      <Fila label="TOTAL" estilo={{ fontWeight: 700, fontSize: 13 }}>
        {formatCOP(data.total)}
      </Fila>
      <div style={regla} />
      {validacion === 'validada' ? (
        <>
          <div style={{ fontSize: 8, wordBreak: 'break-all' }}>CUFE: {data.cufe ?? '—'}</div>
          <div style={{ display: 'flex', justifyContent: 'center', margin: '6px 0' }}>
            <QRCodeSVG value={valorQr(data)} size={96} level="M" marginSize={0} bgColor="#ffffff" fgColor="#000000" />
          </div>
          <div style={{ textAlign: 'center', fontSize: 9 }}>Validá este documento escaneando el QR.</div>
        </>
      ) : (
        // No QR that would pass for a validation: the ticket says what it is.
        <div style={{ textAlign: 'center', fontSize: 9, fontWeight: 700, margin: '4px 0' }}>{AVISO_SIN_VALIDACION[validacion]}</div>
      )}
      <div style={{ textAlign: 'center', fontSize: 9, marginTop: 4 }}>¡Gracias por tu compra!</div>
    </div>
  );
}
