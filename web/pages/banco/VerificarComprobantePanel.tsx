// A customer's payment screenshot read with OCR, matched to an invoice, optionally confirmed
// against the bank's alert mails, and recorded as a payment.
import { useEffect, useRef, useState } from 'react';
import { ScanText, Upload } from 'lucide-react';
import { ClayButton, ClayCard, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayHelper } from '../../components/ClayHelper';
import { consultarConciliacion, type CandidatoFactura } from '../../domain/banco/extracto';
import { buscarAbonosEnGmail, leerConfigGmail, serviciosGoogle, tokenGmailVigente } from '../../domain/banco/gmail-cuenta';
import { ArchivoElegido } from '../../domain/archivos';
import { leerPantallazo } from '../../domain/banco/ocr';
import {
  evidenciaAMovimiento,
  registrarPagoVerificado,
  textoExcedente,
  verificarPago,
  type EvidenciaPago,
  type ResultadoVerificacion,
} from '../../domain/banco/pagos';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP, formatDate } from '../../components/format';

type Estado = 'vacio' | 'leyendo' | 'leido' | 'verificando';

const SIN_REMITENTE = 'Elegí en Ajustes → Cobros el remitente de las alertas de tu banco para verificar con el correo.';

function Dato({ label, valor }: { label: string; valor: string }) {
  return (
    <div>
      <dt className="text-micro uppercase tracking-wide text-clay-muted">{label}</dt>
      <dd className="font-semibold text-clay-ink" data-campo={label}>
        {valor}
      </dd>
    </div>
  );
}

export function VerificarComprobantePanel({ empresaId }: { empresaId: number | null }) {
  const ctx = useContexto();
  const toast = useToast();
  const entrada = useRef<HTMLInputElement>(null);
  const [estado, setEstado] = useState<Estado>('vacio');
  const [progreso, setProgreso] = useState(0);
  const [evidencia, setEvidencia] = useState<EvidenciaPago | null>(null);
  const [match, setMatch] = useState<{ factura: CandidatoFactura; confianza: number } | null>(null);
  const [verificacion, setVerificacion] = useState<ResultadoVerificacion | null>(null);
  const [gmail, setGmail] = useState(false);
  const [remitente, setRemitente] = useState('');
  // Every screenshot chosen is counted. What is read, matched or verified for one lands only while
  // it is still the one on show: a late answer about the last one never goes with the next.
  const pantallazo = useRef(0);

  useEffect(() => {
    let vivo = true;
    ctx.datos
      .db()
      .then(leerConfigGmail)
      .then((c) => {
        if (!vivo) return;
        setGmail(c.conectado);
        setRemitente(c.remitente);
      })
      .catch(() => vivo && setGmail(false));
    return () => {
      vivo = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const leer = async (archivo: ArchivoElegido) => {
    const este = ++pantallazo.current;
    const vigente = () => pantallazo.current === este;
    setEstado('leyendo');
    setProgreso(0);
    setEvidencia(null);
    setMatch(null);
    setVerificacion(null);
    try {
      const e = await leerPantallazo(archivo, (f) => vigente() && setProgreso(f));
      if (!vigente()) return;
      setEvidencia(e);
      setEstado('leido');
      const movimiento = evidenciaAMovimiento(e);
      if (empresaId != null && movimiento) {
        const [r] = await consultarConciliacion(contextoActual(), [movimiento], { porSaldo: true });
        if (vigente() && r?.tipo_match === 'factura') setMatch({ factura: r.candidato, confianza: r.confianza });
      }
    } catch (error) {
      if (!vigente()) return;
      setEstado('vacio');
      toast.error('No se pudo leer el pantallazo', error);
    }
  };

  const verificar = async () => {
    if (!evidencia) return;
    const este = pantallazo.current;
    const vigente = () => pantallazo.current === este;
    setEstado('verificando');
    try {
      const h = await contextoActual().datos.db();
      const config = await leerConfigGmail(h);
      // A mail is searched only from a sender that was set: any mail can claim to be a bank alert.
      if (!config.remitente) throw new Error(SIN_REMITENTE);
      const token = await tokenGmailVigente(h);
      const abonos = await buscarAbonosEnGmail(token, { remitente: config.remitente, dias: 15 }, (await serviciosGoogle(h)).gmail);
      if (!vigente()) return;
      const r = verificarPago(evidencia, abonos);
      setVerificacion(r);
      if (r.verificado) toast.success('Pago confirmado por el banco', 'Coincide un abono real en tu correo.');
      else toast.info('Sin confirmación', 'No hallé un abono real que coincida. Revisá manualmente.');
    } catch (error) {
      if (vigente()) toast.error('No se pudo verificar con Gmail', error);
    } finally {
      if (vigente()) setEstado('leido');
    }
  };

  const registrar = async () => {
    if (!evidencia || !match) return;
    const este = pantallazo.current;
    const verificado = verificacion?.verificado === true;
    try {
      const r = await registrarPagoVerificado(contextoActual(), {
        facturaId: match.factura.id,
        monto: evidencia.monto ?? 0,
        medio: evidencia.origen === 'desconocido' ? 'transferencia' : evidencia.origen,
        referencia: evidencia.referencia ?? '',
        nota: verificado ? 'Verificado por correo del banco' : 'Pantallazo (sin verificar)',
      });
      if (r.creado) toast.success('Pago registrado', r.excedente > 0 ? `${formatCOP(r.monto)} · ${textoExcedente(r.excedente)}` : formatCOP(r.monto));
      else toast.info('Ya estaba registrado', formatCOP(r.monto));
      // Done with this screenshot; another one chosen meanwhile stays.
      if (pantallazo.current !== este) return;
      setEstado('vacio');
      setEvidencia(null);
      setMatch(null);
      setVerificacion(null);
    } catch (error) {
      toast.error('No se pudo registrar', error);
    }
  };

  const verificado = verificacion?.verificado === true;

  return (
    <ClayCard padding="md" aria-label="Verificar comprobante (pantallazo)" className="flex flex-col gap-3">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="flex items-start gap-3">
          <span className="flex h-10 w-10 items-center justify-center rounded-clay-md bg-violet-100 text-violet-700">
            <ScanText className="h-5 w-5" aria-hidden="true" />
          </span>
          <div>
            <h2 className="text-h3 font-semibold text-clay-ink">Verificar comprobante (pantallazo)</h2>
            <p className="text-caption text-clay-muted">Leé el pantallazo de WhatsApp y confirmalo contra el correo del banco.</p>
          </div>
        </div>
        <ClayButton size="sm" variant="soft" disabled={estado === 'leyendo'} onClick={() => entrada.current?.click()}>
          <Upload className="h-4 w-4" aria-hidden="true" />
          Subir
        </ClayButton>
        <input
          ref={entrada}
          type="file"
          accept="image/*"
          aria-label="Pantallazo del pago"
          className="hidden"
          onChange={(e) => {
            const archivo = e.target.files?.[0];
            e.target.value = '';
            if (archivo) void leer(new ArchivoElegido(archivo));
          }}
        />
      </div>

      {estado === 'leyendo' && <p className="text-body text-clay-muted">Leyendo imagen… {Math.round(progreso * 100)}%</p>}

      {evidencia && estado !== 'leyendo' && (
        <div className="flex flex-col gap-3" aria-label="Comprobante leído">
          <div className="flex flex-wrap gap-2">
            <ClayBadge tone="info">{evidencia.origen}</ClayBadge>
            <ClayBadge tone={evidencia.sentido === 'recibido' ? 'brand' : 'warn'}>{evidencia.sentido}</ClayBadge>
            <ClayBadge tone={verificado ? 'brand' : 'warn'}>{verificado ? 'verificado' : 'sin verificar'}</ClayBadge>
          </div>
          <dl className="grid grid-cols-2 gap-3 sm:grid-cols-4">
            <Dato label="Monto" valor={evidencia.monto != null ? formatCOP(evidencia.monto) : '—'} />
            <Dato label="Fecha" valor={evidencia.fecha ? formatDate(evidencia.fecha) : '—'} />
            <Dato label="Referencia" valor={evidencia.referencia ?? '—'} />
            <Dato label="Contraparte" valor={evidencia.contraparte ?? '—'} />
          </dl>
          {match && (
            <p className="text-body text-clay-ink">
              Coincide con la factura <b>{match.factura.numero}</b> · confianza {Math.round(match.confianza * 100)}%.
            </p>
          )}
          <div className="flex flex-wrap items-center gap-2">
            {gmail ? (
              <ClayButton size="sm" variant="soft" loading={estado === 'verificando'} onClick={() => void verificar()}>
                Verificar con Gmail
              </ClayButton>
            ) : (
              <p className="text-caption text-clay-muted">Conectá Gmail en Ajustes → Cobros para verificar automáticamente.</p>
            )}
            <ClayButton size="sm" disabled={!match} onClick={() => void registrar()}>
              Registrar pago
            </ClayButton>
          </div>
          {!verificado && (
            <ClayHelper tone="warn">Un pantallazo no prueba el pago. Registralo sin verificar solo si confiás en el cliente.</ClayHelper>
          )}
          {gmail && (
            <p className="text-caption text-clay-muted">
              {remitente === ''
                ? SIN_REMITENTE
                : 'Un correo tampoco prueba el pago por sí solo: solo cuenta el que llega del remitente de las alertas de tu banco.'}
            </p>
          )}
        </div>
      )}
    </ClayCard>
  );
}
