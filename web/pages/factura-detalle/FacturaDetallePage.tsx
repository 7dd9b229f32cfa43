import { useDeferredValue, useEffect, useMemo, useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowLeft, Copy, CreditCard, FileMinus, FileText, Mail, MessageCircle, Printer, Receipt, RefreshCw } from 'lucide-react';
import { ClayButton, ClayCard, useToast } from '../../components';
import { ClayBadge, type ClayBadgeTone } from '../../components/ClayBadge';
import { ClayHelper } from '../../components/ClayHelper';
import { DetalleProveedor } from '../../components/DetalleProveedor';
import { FacturaA4, TicketFactura, imprimirTicket } from '../../components/impresion';
import { WHATSAPP_CHAT } from '../../domain/clientes/whatsapp';
import { explicarErrorProveedor } from '../../domain/errores';
import {
  clavesFacturas,
  consultasFacturas,
  reintentarEmision,
  telefonoWhatsapp,
  variablesFactura,
  type FacturaImprimible,
} from '../../domain/ventas/facturas';
import { esCufeSimulado } from '../../domain/ventas/factus';
import { consultarBloqueoNota, notaSinCufe, notaSinCufeAun, pedirCufeNota } from '../../domain/ventas/notas';
import { puede } from '../../domain/contexto';
import {
  aplicarPlantilla,
  cargarTextosCompartir,
  construirLinkPago,
  mensajeLinkPago,
  referenciaPago,
  type TextosCompartir,
} from '../../domain/ventas/plantillas';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP, formatDate } from '../../components/format';
import { invocarNativo } from '../../state/nativo';
import { DIALOGO_NOTA_INICIAL, NotaCreditoDialog, type EstadoDialogoNota } from './NotaCreditoDialog';

/** What is shared with when the shop's texts could not be read: the built-in words, no payment link. */
const SIN_TEXTOS: TextosCompartir = {
  wa: '',
  asunto: '',
  cuerpo: '',
  pago: { gateway: null, base_url: '', incluir_saludo: true },
};

const TONO_NOTA: Record<string, ClayBadgeTone> = { aceptada: 'brand', pendiente: 'warn', rechazada: 'danger' };

const linkWhatsapp = (telefono: string, texto: string) => `${WHATSAPP_CHAT}${telefono}?text=${encodeURIComponent(texto)}`;

/** Everything the action bar shares: the filled texts and the links. */
export function enlacesFactura(f: FacturaImprimible, textos: TextosCompartir) {
  const variables = variablesFactura(f, formatDate);
  const wa = aplicarPlantilla(textos.wa || 'Factura {numero} por {total}', variables);
  const asunto = aplicarPlantilla(textos.asunto || 'Factura {numero}', variables);
  const cuerpo = textos.cuerpo ? aplicarPlantilla(textos.cuerpo, variables) : wa;
  const telefono = telefonoWhatsapp(f.cliente?.telefono);
  const link = construirLinkPago(textos.pago, {
    monto: f.total,
    referencia: referenciaPago(f.id, f.numero),
    descripcion: `Factura ${f.numero}`,
  });
  const pago = link?.link ?? null;
  const mensajePago = pago
    ? mensajeLinkPago(pago, { factura: f.numero, monto: f.total, incluir_saludo: textos.pago.incluir_saludo })
    : null;
  return {
    whatsapp: f.cliente?.telefono ? linkWhatsapp(telefono, wa) : null,
    email: f.cliente?.email
      ? `mailto:${encodeURIComponent(f.cliente.email)}?subject=${encodeURIComponent(asunto)}&body=${encodeURIComponent(cuerpo)}`
      : null,
    pago,
    /** Why the stored payment settings give no link, when they are on but their base address is not valid. */
    pagoNoValido: link?.error ?? null,
    mensajePago,
    pagoWhatsapp: pago && mensajePago && f.cliente?.telefono ? linkWhatsapp(telefono, mensajePago) : null,
  };
}

const enlaceBoton = (primario = false, esperando = false) =>
  cn(
    'inline-flex h-9 items-center gap-1.5 rounded-clay-sm px-3 text-caption font-semibold',
    primario ? 'bg-brand-500 text-white hover:bg-brand-600' : 'bg-clay-sunken text-clay-ink hover:bg-clay-line',
    esperando && 'pointer-events-none opacity-50',
  );

/** Why a note is not accepted yet, in a sentence; the provider's full answer beneath. */
function MotivoNota({ error }: { error: string }) {
  const { frase, detalle } = explicarErrorProveedor(error, 'la nota crédito');
  return (
    <div className="text-caption text-accent-coral">
      <p>{frase}</p>
      <DetalleProveedor detalle={detalle} />
    </div>
  );
}

/**
 * A note the provider holds whose CUFE has not come back: what that means, the provider's last
 * answer beneath, and the way to ask for the CUFE again.
 */
function NotaSinCufe({
  numero,
  error,
  pidiendo,
  onPedir,
}: {
  numero: string;
  error: string | null;
  pidiendo: boolean;
  onPedir: (() => void) | null;
}) {
  const detalle = error ? explicarErrorProveedor(error, 'la nota crédito').detalle : null;
  return (
    <div className="flex flex-col items-start gap-1 text-caption text-clay-muted">
      <p>{notaSinCufe(numero)}</p>
      <DetalleProveedor detalle={detalle} />
      {onPedir && (
        <ClayButton size="sm" variant="soft" disabled={pidiendo} onClick={onPedir}>
          <RefreshCw className={cn('h-4 w-4', pidiendo && 'animate-spin')} aria-hidden="true" />
          {pidiendo ? 'Pidiendo…' : 'Pedir CUFE'}
        </ClayButton>
      )}
    </div>
  );
}

export default function FacturaDetallePage() {
  const { id: param } = useParams();
  const facturaId = Number(param);
  const valido = Number.isInteger(facturaId) && facturaId > 0;
  const ctx = useContexto();
  const toast = useToast();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  // Undefined until read: a message shared before would go with the built-in words, not the shop's.
  const [textos, setTextos] = useState<TextosCompartir>();
  const [reintentando, setReintentando] = useState(false);
  const [pidiendoCufe, setPidiendoCufe] = useState<number | null>(null);
  const [dialogo, setDialogo] = useState(false);
  const [estadoNota, setEstadoNota] = useState<EstadoDialogoNota>(DIALOGO_NOTA_INICIAL);

  useEffect(() => {
    let vivo = true;
    ctx.datos
      .db()
      .then(cargarTextosCompartir)
      .then((t) => vivo && setTextos(t))
      .catch(() => vivo && setTextos(SIN_TEXTOS));
    return () => {
      vivo = false;
    };
    // Read once per visit: a change made in the settings reaches this page when it opens again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Every read of the invoice is the active company's: they wait for it, as the other screens' do.
  const leer = valido && ctx.empresaId != null;
  const { data: factura, isPending } = useQuery({
    queryKey: clavesFacturas.imprimible(ctx.empresaId, facturaId),
    queryFn: () => consultasFacturas.imprimible(ctx, facturaId),
    enabled: leer,
  });
  const { data: notas = [] } = useQuery({
    queryKey: clavesFacturas.notas(ctx.empresaId, facturaId),
    queryFn: () => consultasFacturas.notas(ctx, facturaId),
    enabled: leer,
  });

  const { data: motivo = null } = useQuery({
    queryKey: clavesFacturas.motivoDian(ctx.empresaId, facturaId),
    queryFn: () => consultasFacturas.motivoDian(ctx, facturaId),
    enabled: leer,
  });

  const { data: bloqueoNota = null } = useQuery({
    queryKey: clavesFacturas.bloqueoNota(ctx.empresaId, facturaId),
    queryFn: () => consultarBloqueoNota(ctx, facturaId),
    enabled: leer,
  });

  const enlaces = useMemo(() => (factura && textos ? enlacesFactura(factura, textos) : null), [factura, textos]);
  // The preview and the print-only ticket draw the invoice twice and encode its QR code twice, the
  // most of the page's work on a modest computer: they come in a render of their own once the rest
  // is on screen, one the browser can break up, so that opening an invoice never holds the page's
  // thread for all of it at once. (Another invoice's, while the route's changes, is not shown.)
  const diferida = useDeferredValue(factura);
  const impresa = diferida && diferida.id === factura?.id ? diferida : null;

  const invalidar = () =>
    Promise.all([
      queryClient.invalidateQueries({ queryKey: clavesFacturas.imprimible(ctx.empresaId, facturaId) }),
      queryClient.invalidateQueries({ queryKey: clavesFacturas.notas(ctx.empresaId, facturaId) }),
      queryClient.invalidateQueries({ queryKey: clavesFacturas.panel(ctx.empresaId) }),
    ]);

  if (valido && isPending) {
    return <p className="py-16 text-center text-body text-clay-muted">Cargando factura…</p>;
  }
  if (!factura) {
    return (
      <div className="flex flex-col items-start gap-3">
        <ClayButton variant="ghost" size="sm" onClick={() => navigate(-1)}>
          <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          Volver
        </ClayButton>
        <ClayCard padding="lg" className="w-full text-center text-body text-clay-muted">
          Factura no encontrada.
        </ClayCard>
      </div>
    );
  }

  const anulada = factura.estado_dian === 'anulada';
  const reintentable = factura.estado_dian === 'pendiente' || factura.estado_dian === 'rechazada';
  const notaPendiente = notas.find((n) => n.tipo === 'credito' && n.estado_dian === 'pendiente')?.numero ?? null;

  const copiarPago = async () => {
    const texto = enlaces?.mensajePago ?? '';
    try {
      await navigator.clipboard.writeText(texto);
      toast.success('Link copiado', 'Pegalo en WhatsApp o email');
    } catch {
      toast.error('No se pudo copiar', 'Copialo manualmente desde la consola');
      console.info(texto);
    }
  };

  const pedirCufe = async (notaId: number) => {
    setPidiendoCufe(notaId);
    try {
      const r = await pedirCufeNota(contextoActual(), notaId, invocarNativo());
      if (r.cufe) toast.success('CUFE recibido', r.mensaje);
      else toast.info('Todavía sin CUFE', r.mensaje);
      await invalidar();
    } catch (error) {
      toast.error('No se pudo pedir el CUFE', error);
    } finally {
      setPidiendoCufe(null);
    }
  };

  const reintentar = async () => {
    setReintentando(true);
    try {
      const r = await reintentarEmision(contextoActual(), facturaId, invocarNativo());
      // Said as it happened: only an invoice this retry sent is "enviada".
      if (r.ok && r.local) toast.success('Factura registrada localmente', r.msg);
      else if (r.ok && r.encontrada) toast.success('Factura encontrada en el proveedor', r.msg);
      else if (r.ok && r.ajena) toast.info('La factura ya estaba emitida', r.cufe ? `CUFE: ${r.cufe}` : undefined);
      else if (r.ok) toast.success('Factura enviada a la DIAN', r.cufe ? `CUFE: ${r.cufe}` : undefined);
      else if (r.enCurso) toast.info('Ya se está enviando', r.msg);
      else toast.error('Aún no se pudo enviar', r.msg);
      await invalidar();
    } catch (error) {
      toast.error('Error al reintentar', error);
    } finally {
      setReintentando(false);
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2 print:hidden">
        <Link to="/facturas" className="mr-auto inline-flex items-center gap-1.5 text-caption font-semibold text-brand-700 hover:underline">
          <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          Volver a facturas
        </Link>
        {/* Whom the invoice can be sent to is known with it; the links wait for the shop's texts. */}
        {factura.cliente?.telefono && (
          <a
            href={enlaces?.whatsapp ?? undefined}
            aria-disabled={enlaces ? undefined : true}
            target="_blank"
            rel="noopener noreferrer"
            className={enlaceBoton(false, !enlaces)}
          >
            <MessageCircle className="h-4 w-4" aria-hidden="true" />
            WhatsApp
          </a>
        )}
        {factura.cliente?.email && (
          <a href={enlaces?.email ?? undefined} aria-disabled={enlaces ? undefined : true} className={enlaceBoton(false, !enlaces)}>
            <Mail className="h-4 w-4" aria-hidden="true" />
            Email
          </a>
        )}
        {enlaces?.pago && !anulada && (
          <ClayButton size="sm" variant="soft" onClick={() => void copiarPago()}>
            <Copy className="h-4 w-4" aria-hidden="true" />
            Copiar link de pago
          </ClayButton>
        )}
        {enlaces?.pagoWhatsapp && !anulada && (
          <a href={enlaces.pagoWhatsapp} target="_blank" rel="noopener noreferrer" className={enlaceBoton(true)}>
            <CreditCard className="h-4 w-4" aria-hidden="true" />
            Cobrar por WhatsApp
          </a>
        )}
        {reintentable && (
          <ClayButton size="sm" variant="soft" disabled={reintentando} onClick={() => void reintentar()}>
            <RefreshCw className={cn('h-4 w-4', reintentando && 'animate-spin')} aria-hidden="true" />
            {reintentando ? 'Enviando…' : 'Reintentar envío DIAN'}
          </ClayButton>
        )}
        {!anulada && (
          <ClayButton size="sm" variant="outline" className="border-red-200 text-accent-coral" onClick={() => setDialogo(true)}>
            <FileMinus className="h-4 w-4" aria-hidden="true" />
            Nota crédito
          </ClayButton>
        )}
        <ClayButton size="sm" variant="soft" onClick={() => imprimirTicket('80mm')}>
          <Receipt className="h-4 w-4" aria-hidden="true" />
          Ticket
        </ClayButton>
        <ClayButton size="sm" onClick={() => window.print()}>
          <Printer className="h-4 w-4" aria-hidden="true" />
          Imprimir / PDF
        </ClayButton>
      </div>

      {enlaces?.pagoNoValido && !anulada && (
        <ClayHelper tone="warn" title="Sin link de pago" className="print:hidden">
          <p>{enlaces.pagoNoValido}</p>
        </ClayHelper>
      )}

      {reintentable && motivo && (
        // Why the invoice is not validated yet, in a sentence; the provider's full answer beneath.
        <ClayHelper tone="warn" title="Aún sin validar por la DIAN" className="print:hidden">
          <p>{motivo.frase}</p>
          <DetalleProveedor detalle={motivo.detalle} />
        </ClayHelper>
      )}

      {notas.length > 0 && (
        <ClayCard padding="md" className="print:hidden" aria-label="Notas asociadas">
          <h2 className="mb-3 flex items-center gap-2 text-h3 font-semibold text-clay-ink">
            <FileMinus className="h-5 w-5" aria-hidden="true" />
            Notas asociadas
          </h2>
          <ul className="flex flex-col gap-2">
            {notas.map((n) => (
              <li key={n.id} className="flex items-center gap-3">
                <span
                  className={cn(
                    'flex h-9 w-9 flex-shrink-0 items-center justify-center rounded-clay-sm',
                    n.tipo === 'credito' ? 'bg-red-100 text-red-600' : 'bg-sky-100 text-sky-600',
                  )}
                >
                  <FileMinus className="h-4 w-4" aria-hidden="true" />
                </span>
                <div className="min-w-0 flex-1">
                  <p className="flex items-center gap-2">
                    <span className="font-mono font-semibold">{n.numero}</span>
                    {notaSinCufeAun(n) ? (
                      <ClayBadge tone="warn" size="sm" dot>
                        en el proveedor · sin CUFE
                      </ClayBadge>
                    ) : n.estado_dian === 'aceptada' && esCufeSimulado(n.cufe) ? (
                      <ClayBadge tone="neutral" size="sm" dot>
                        registro local (sin DIAN)
                      </ClayBadge>
                    ) : (
                      <ClayBadge tone={TONO_NOTA[n.estado_dian] ?? 'neutral'} size="sm" dot>
                        {n.estado_dian}
                      </ClayBadge>
                    )}
                  </p>
                  <p className="truncate text-caption text-clay-muted">
                    {formatDate(n.fecha)} · {n.motivo_descripcion || '—'}
                  </p>
                  {n.estado_dian !== 'aceptada' && n.error_dian && <MotivoNota error={n.error_dian} />}
                  {n.tipo === 'credito' && notaSinCufeAun(n) && (
                    <NotaSinCufe
                      numero={n.numero}
                      error={n.error_dian}
                      pidiendo={pidiendoCufe === n.id}
                      onPedir={puede(ctx, 'anular') ? () => void pedirCufe(n.id) : null}
                    />
                  )}
                </div>
                <span className="font-bold">{formatCOP(n.total)}</span>
              </li>
            ))}
          </ul>
        </ClayCard>
      )}

      <ClayCard padding="none" className="overflow-hidden print:border-0 print:shadow-none">
        <p className="flex items-center gap-2 border-b border-clay-line px-5 py-3 text-caption font-semibold text-clay-muted print:hidden">
          <FileText className="h-4 w-4" aria-hidden="true" />
          Vista previa
        </p>
        {impresa && <FacturaA4 data={impresa} />}
      </ClayCard>
      {impresa && <TicketFactura data={impresa} ancho="80mm" />}

      <NotaCreditoDialog
        open={dialogo}
        onClose={() => setDialogo(false)}
        facturaId={factura.id}
        numero={factura.numero}
        notaPendiente={notaPendiente}
        bloqueo={bloqueoNota}
        estado={estadoNota}
        onEstado={setEstadoNota}
        onTerminado={() => void invalidar()}
      />
    </div>
  );
}
