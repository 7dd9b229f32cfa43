import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import {
  ArrowDownToLine,
  ArrowUpFromLine,
  Calculator,
  CircleDollarSign,
  HandCoins,
  Lock,
  LockOpen,
  ReceiptText,
  TrendingDown,
  TrendingUp,
  Wallet,
  type LucideIcon,
} from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, ClayModal, ClaySelect, Skeleton, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayChip } from '../../components/ClayChip';
import { DonutChart, Sparkline } from '../../components/charts';
import { BloqueEnEspera, CifraEnEspera, Leido } from '../../components/Leido';
import { claves } from '../../domain/claves';
import {
  abrirTurno,
  cerrarTurno,
  consultasCaja,
  registrarComprobante,
  type TipoComprobante,
  type TurnoCaja,
} from '../../domain/caja/caja';
import { useAuth } from '../../state/auth-store';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP, formatCOPConSigno, pesosEnteros } from '../../components/format';
import { formatFechaHora } from '../../domain/tiempo';
import { textoParticipacion } from '../../domain/reportes/numeros';
import { duracionJornada, medioCaja, pesosDeTexto } from './presentacion';

const k = claves('caja');
const REFRESCO_MS = 30_000;
const HISTORIAL_LIMITE = 6;
const MOVIMIENTOS_VISIBLES = 8;

type Filtro = 'todos' | TipoComprobante;

const MEDIOS_COMPROBANTE = [
  ['efectivo', 'Efectivo'],
  ['transferencia', 'Transferencia'],
  ['nequi', 'Nequi'],
  ['daviplata', 'Daviplata'],
] as const;

/** A money field that keeps only the digits typed and shows the amount in pesos. */
function CampoPesos({
  id,
  label,
  valor,
  onCambio,
}: {
  id: string;
  label: string;
  valor: number;
  onCambio: (pesos: number) => void;
}) {
  return (
    <ClayInput
      id={id}
      label={label}
      inputMode="numeric"
      autoComplete="off"
      placeholder="$ 0"
      value={valor > 0 ? formatCOP(valor) : ''}
      onChange={(e) => onCambio(pesosDeTexto(e.target.value))}
    />
  );
}

function Tile({
  label,
  valor,
  sub,
  serie,
  color,
  icon: Icon,
}: {
  label: string;
  /** Undefined while its read has not answered. */
  valor: ReactNode;
  sub: ReactNode;
  serie: readonly number[];
  color: string;
  icon: LucideIcon;
}) {
  return (
    <ClayCard padding="md" className="flex flex-col gap-2" aria-label={label} role="group">
      <div className="flex items-center gap-3">
        <span
          className="flex h-10 w-10 flex-shrink-0 items-center justify-center rounded-clay-md text-white"
          style={{ backgroundColor: color }}
        >
          <Icon className="h-5 w-5" aria-hidden="true" />
        </span>
        <p className="text-caption font-medium text-clay-muted">{label}</p>
      </div>
      <p className="truncate text-h1 font-bold text-clay-ink">
        <Leido de={valor} cargando={<CifraEnEspera className="h-8 w-28" />}>
          {(v) => v}
        </Leido>
      </p>
      <div className="flex items-end justify-between gap-2">
        <p className="text-caption text-clay-soft">{sub}</p>
        <Sparkline values={serie} color={color} className="h-8 w-24" />
      </div>
    </ClayCard>
  );
}

function Fila({ etiqueta, children }: { etiqueta: string; children: ReactNode }) {
  return (
    <div className="flex items-start justify-between gap-3 py-2">
      <span className="text-caption text-clay-muted">{etiqueta}</span>
      <span className="text-right text-body font-medium text-clay-ink">{children}</span>
    </div>
  );
}

function Accion({
  label,
  icon: Icon,
  disabled,
  onClick,
}: {
  label: string;
  icon: LucideIcon;
  disabled: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className="flex flex-col items-center gap-2 rounded-clay-md bg-clay-sunken p-3 text-caption font-medium text-clay-ink transition-all hover:bg-clay-line disabled:cursor-not-allowed disabled:opacity-50 tap-safe"
    >
      <Icon className="h-5 w-5 text-brand-600" aria-hidden="true" />
      {label}
    </button>
  );
}

/** The day's money in and out, the cash shift and its close, and the last closes. */
export default function CajaPage() {
  const ctx = useContexto();
  const empresaId = ctx.empresaId;
  const hayEmpresa = empresaId != null;
  const usuario = useAuth((s) => s.usuario);
  const nombreUsuario = usuario?.nombre || 'Administrador';
  const queryClient = useQueryClient();
  const toast = useToast();

  const [base, setBase] = useState(0);
  const [nota, setNota] = useState('');
  const [abriendo, setAbriendo] = useState(false);
  const [dialogo, setDialogo] = useState<TipoComprobante | null>(null);
  const [concepto, setConcepto] = useState('');
  const [monto, setMonto] = useState(0);
  const [medio, setMedio] = useState('efectivo');
  const [contado, setContado] = useState(0);
  const [cerrando, setCerrando] = useState(false);
  const [filtro, setFiltro] = useState<Filtro>('todos');
  const [ahora, setAhora] = useState(() => Date.now());

  useEffect(() => {
    const reloj = setInterval(() => setAhora(Date.now()), REFRESCO_MS);
    return () => clearInterval(reloj);
  }, []);

  // Null once read with no shift open; undefined until then.
  const { data: turno } = useQuery({
    queryKey: k(empresaId, 'turno'),
    queryFn: () => consultasCaja.turno(ctx),
    enabled: hayEmpresa,
  });
  const { data: estado } = useQuery({
    queryKey: k(empresaId, 'estado', turno?.id ?? null),
    queryFn: () => consultasCaja.estado(ctx, turno as TurnoCaja),
    enabled: hayEmpresa && turno != null,
    refetchInterval: REFRESCO_MS,
  });
  const { data: resumen } = useQuery({
    queryKey: k(empresaId, 'resumen'),
    queryFn: () => consultasCaja.resumen(ctx),
    enabled: hayEmpresa,
    refetchInterval: REFRESCO_MS,
  });
  const desde = turno?.apertura ?? null;
  // Since the shift's opening: asked once the shift is known, not first for the whole day.
  const { data: movimientos } = useQuery({
    queryKey: k(empresaId, 'movimientos', desde),
    queryFn: () => consultasCaja.movimientos(ctx, desde),
    enabled: hayEmpresa && turno !== undefined,
    refetchInterval: REFRESCO_MS,
  });
  const { data: historial } = useQuery({
    queryKey: k(empresaId, 'historial'),
    queryFn: () => consultasCaja.historial(ctx, HISTORIAL_LIMITE),
    enabled: hayEmpresa,
  });

  // The estado query is keyed by the shift it was computed for; a stale one never shows.
  const estadoDelTurno = estado && turno && estado.turno.id === turno.id ? estado : undefined;
  // The cash the drawer should hold: nothing without an open shift; with one, known once its state is read.
  const esperado = turno === null ? 0 : estadoDelTurno?.esperado;
  // Money that came in: what the day's payment rows brought (a sale on credit only through its
  // instalments) and the income vouchers.
  const totalIngresos = resumen && resumen.cobrosTotal + resumen.ingresosExtra;
  const diferenciaViva = esperado === undefined ? undefined : contado - esperado;
  // The difference is shown in the pesos of its size, rounded as the expected cash above it is.
  const pesosDiferencia = pesosEnteros(diferenciaViva ?? 0);
  const filtrados = movimientos && (filtro === 'todos' ? movimientos : movimientos.filter((m) => m.tipo === filtro));

  const refrescar = () =>
    void queryClient.invalidateQueries({ predicate: (q) => q.queryKey[1] === 'caja' });

  async function abrir(e?: FormEvent) {
    e?.preventDefault();
    const c = contextoActual();
    if (c.empresaId == null) return;
    setAbriendo(true);
    try {
      const notaLimpia = nota.trim();
      await abrirTurno(c, base, notaLimpia === '' ? undefined : notaLimpia);
      toast.success('Caja abierta', `Base: ${formatCOP(base)}`);
      setBase(0);
      setNota('');
      refrescar();
    } catch (error) {
      toast.error('No se pudo abrir', error);
    } finally {
      setAbriendo(false);
    }
  }

  function abrirDialogo(tipo: TipoComprobante) {
    setDialogo(tipo);
  }

  async function guardarComprobante(e?: FormEvent) {
    e?.preventDefault();
    const c = contextoActual();
    if (c.empresaId == null || dialogo === null) return;
    try {
      await registrarComprobante(c, { turno_id: turno?.id ?? null, tipo: dialogo, concepto, monto, medio });
      toast.success(dialogo === 'ingreso' ? 'Ingreso registrado' : 'Egreso registrado', formatCOP(monto));
      setDialogo(null);
      setConcepto('');
      setMonto(0);
      setMedio('efectivo');
      refrescar();
    } catch (error) {
      toast.error('No se pudo registrar', error);
    }
  }

  async function cerrar(e?: FormEvent) {
    e?.preventDefault();
    const c = contextoActual();
    if (c.empresaId == null || !turno) return;
    setCerrando(true);
    try {
      const { diferencia = 0 } = await cerrarTurno(c, turno.id, contado);
      // Judged on the pesos shown, as the card's "Diferencia" is.
      const pesos = pesosEnteros(diferencia);
      const texto =
        pesos === 0
          ? 'Cuadre perfecto 🎉'
          : pesos > 0
            ? `Sobrante ${formatCOP(pesos)}`
            : `Faltante ${formatCOP(-pesos)}`;
      toast.celebrate('Caja cerrada', texto);
      setContado(0);
      refrescar();
    } catch (error) {
      toast.error('No se pudo cerrar', error);
    } finally {
      setCerrando(false);
    }
  }

  const apertura = turno ? formatFechaHora(turno.apertura) : null;

  return (
    <div className="space-y-5">
      <div>
        <h1 className="flex items-center gap-2 text-h1 font-bold text-clay-ink">
          <Wallet className="h-7 w-7 text-brand-600" aria-hidden="true" />
          Caja
        </h1>
        <p className="text-body text-clay-muted">Controlá tus ingresos, egresos y movimientos de caja</p>
      </div>

      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 xl:grid-cols-4">
        <Tile
          label="Saldo actual en caja"
          valor={resumen && esperado !== undefined ? formatCOP(esperado) : undefined}
          sub="Efectivo disponible"
          serie={resumen?.sparkVentas ?? []}
          color="#10b981"
          icon={Wallet}
        />
        <Tile
          label="Ventas del día"
          valor={resumen && formatCOP(resumen.ventasTotal)}
          sub={resumen && `${resumen.ventasCount} facturas`}
          serie={resumen?.sparkVentas ?? []}
          color="#0ea5e9"
          icon={ReceiptText}
        />
        <Tile
          label="Ingresos"
          valor={totalIngresos === undefined ? undefined : formatCOP(totalIngresos)}
          sub="Efectivo + otros métodos"
          serie={resumen?.sparkVentas ?? []}
          color="#8b5cf6"
          icon={TrendingUp}
        />
        <Tile
          label="Egresos"
          valor={resumen && formatCOP(resumen.egresosTotal)}
          sub="Movimientos de salida"
          serie={resumen?.sparkEgresos ?? []}
          color="#f97316"
          icon={TrendingDown}
        />
      </div>

      <div className="grid grid-cols-1 gap-5 lg:grid-cols-3">
        <div className="space-y-5 lg:col-span-2">
          <ClayCard padding="lg">
            <h2 className="text-h2 font-semibold text-clay-ink">Resumen de medios de pago</h2>
            {!resumen ? (
              <Skeleton className="mt-4 h-36 w-full" />
            ) : resumen.medios.length === 0 && resumen.creditoTotal === 0 ? (
              <p className="py-8 text-center text-caption text-clay-muted">Sin ventas hoy</p>
            ) : (
              <div className="mt-4 flex flex-col items-center gap-6 sm:flex-row">
                {resumen.medios.length > 0 ? (
                  <DonutChart
                    size={150}
                    thickness={22}
                    segments={resumen.medios.map((m) => ({ value: m.total, color: medioCaja(m.medio).color }))}
                  >
                    <span className="text-micro text-clay-muted">Total ingresos</span>
                    <span className="text-body font-bold text-clay-ink">{formatCOP(resumen.cobrosTotal)}</span>
                  </DonutChart>
                ) : (
                  <p className="w-[150px] text-center text-caption text-clay-muted">Sin cobros hoy</p>
                )}
                <div className="w-full flex-1">
                  <p className="mb-2 text-caption font-semibold text-clay-muted">Total ingresos</p>
                  <ul aria-label="Medios de pago" className="space-y-2">
                    {resumen.medios.map((m) => {
                      const info = medioCaja(m.medio);
                      return (
                        <li key={m.medio} className="flex items-center gap-3 text-body">
                          <span
                            aria-hidden="true"
                            className="h-2.5 w-2.5 rounded-full"
                            style={{ backgroundColor: info.color }}
                          />
                          <span className="flex-1 text-clay-ink">{info.label}</span>
                          <span className="font-semibold text-clay-ink">{formatCOP(m.total)}</span>
                          <span className="w-14 text-right text-caption text-clay-muted">{textoParticipacion(m.pct)}</span>
                        </li>
                      );
                    })}
                  </ul>
                  {/* Sold today but not received: outside the income, which its instalments join when paid. */}
                  {resumen.creditoTotal > 0 && (
                    <p
                      aria-label="Ventas a crédito"
                      className="mt-3 flex items-center gap-3 border-t border-clay-line pt-3 text-body text-clay-muted"
                    >
                      <HandCoins className="h-4 w-4" aria-hidden="true" />
                      <span className="flex-1">Ventas a crédito (entran con sus abonos)</span>
                      <span className="font-semibold">{formatCOP(resumen.creditoTotal)}</span>
                    </p>
                  )}
                </div>
              </div>
            )}
          </ClayCard>

          <ClayCard padding="lg">
            <div className="flex flex-wrap items-center justify-between gap-3">
              <h2 className="text-h2 font-semibold text-clay-ink">Movimientos de caja</h2>
              <div className="flex gap-2">
                <ClayChip active={filtro === 'todos'} onSelect={() => setFiltro('todos')}>
                  Todos
                </ClayChip>
                <ClayChip
                  active={filtro === 'ingreso'}
                  onSelect={() => setFiltro('ingreso')}
                  className={cn(filtro === 'ingreso' && 'bg-emerald-500 shadow-none')}
                >
                  Ingresos
                </ClayChip>
                <ClayChip
                  active={filtro === 'egreso'}
                  onSelect={() => setFiltro('egreso')}
                  className={cn(filtro === 'egreso' && 'bg-rose-500 shadow-none')}
                >
                  Egresos
                </ClayChip>
              </div>
            </div>
            {!filtrados ? (
              <BloqueEnEspera className="mt-4" />
            ) : filtrados.length === 0 ? (
              <p className="py-8 text-center text-caption text-clay-muted">Sin movimientos</p>
            ) : (
              <div className="mt-4 overflow-x-auto">
                <table className="w-full text-left text-body" aria-label="Movimientos de caja">
                  <thead className="border-b border-clay-line text-caption text-clay-muted">
                    <tr>
                      <th className="px-2 py-2 font-medium">Fecha</th>
                      <th className="px-2 py-2 font-medium">Tipo</th>
                      <th className="px-2 py-2 font-medium">Descripción</th>
                      <th className="px-2 py-2 font-medium">Método</th>
                      {/* Beside the shift card the table has about 600 px up to 1536 px of window: the
                          reference gives way so the amount and who recorded it stay in view. */}
                      <th className="hidden px-2 py-2 font-medium 2xl:table-cell">Referencia</th>
                      <th className="px-2 py-2 text-right font-medium">Monto</th>
                      <th className="px-2 py-2 font-medium">Usuario</th>
                    </tr>
                  </thead>
                  <tbody className="divide-y divide-clay-line">
                    {filtrados.slice(0, MOVIMIENTOS_VISIBLES).map((m, i) => {
                      const cuando = formatFechaHora(m.fecha);
                      const info = medioCaja(m.metodo);
                      const MedioIcon = info.icon;
                      const entra = m.tipo === 'ingreso';
                      // A sale on credit is listed without money: its instalments are the income.
                      const aCredito = m.tipo === 'credito';
                      return (
                        <tr key={`${m.fecha}-${m.referencia}-${i}`}>
                          <td className="whitespace-nowrap px-2 py-2 text-caption">
                            <span className="block text-clay-ink">{cuando.fecha}</span>
                            <span className="block text-clay-soft">{cuando.hora}</span>
                          </td>
                          <td className="px-2 py-2">
                            {entra ? (
                              <ClayBadge size="sm" className="bg-emerald-100 text-emerald-700">
                                <ArrowDownToLine className="h-3 w-3" aria-hidden="true" />
                                Ingreso
                              </ClayBadge>
                            ) : aCredito ? (
                              <ClayBadge size="sm" className="bg-amber-100 text-amber-800">
                                <HandCoins className="h-3 w-3" aria-hidden="true" />
                                Crédito
                              </ClayBadge>
                            ) : (
                              <ClayBadge size="sm" className="bg-rose-100 text-rose-700">
                                <ArrowUpFromLine className="h-3 w-3" aria-hidden="true" />
                                Egreso
                              </ClayBadge>
                            )}
                          </td>
                          <td className="px-2 py-2 text-clay-ink">{m.descripcion}</td>
                          <td className="whitespace-nowrap px-2 py-2 text-caption text-clay-muted">
                            <span className="inline-flex items-center gap-1.5">
                              <MedioIcon className="h-4 w-4" style={{ color: info.color }} aria-hidden="true" />
                              {info.label}
                            </span>
                          </td>
                          <td className="hidden px-2 py-2 font-mono text-caption text-clay-muted 2xl:table-cell">{m.referencia}</td>
                          <td
                            className={cn(
                              'whitespace-nowrap px-2 py-2 text-right font-semibold',
                              entra ? 'text-emerald-600' : aCredito ? 'text-clay-muted' : 'text-rose-600',
                            )}
                          >
                            {`${entra || aCredito ? '' : '−'}${formatCOP(m.monto)}`}
                          </td>
                          <td className="px-2 py-2 text-caption text-clay-muted">{nombreUsuario}</td>
                        </tr>
                      );
                    })}
                  </tbody>
                </table>
              </div>
            )}
          </ClayCard>
        </div>

        <div className="space-y-5">
          {turno === undefined ? (
            // Whether a shift is open is not known yet: neither its card nor the form to open one.
            <ClayCard padding="lg">
              <BloqueEnEspera />
            </ClayCard>
          ) : turno ? (
            <ClayCard padding="lg">
              <div className="flex items-center justify-between gap-2">
                <h2 className="text-h2 font-semibold text-clay-ink">Apertura de caja</h2>
                <ClayBadge tone="success" dot>
                  Caja abierta
                </ClayBadge>
              </div>
              <div className="mt-3 divide-y divide-clay-line">
                <Fila etiqueta="Fecha de apertura">
                  {`${apertura?.fecha ?? ''} · ${apertura?.hora ?? ''}`}
                  <span className="block text-caption font-normal text-clay-muted">{nombreUsuario}</span>
                </Fila>
                <Fila etiqueta="Saldo inicial">{formatCOP(turno.base_inicial)}</Fila>
                <Fila etiqueta="Observación">{turno.notas || 'Sin observaciones'}</Fila>
                <Fila etiqueta="Duración de la jornada">{duracionJornada(turno.apertura, ahora)}</Fila>
              </div>
            </ClayCard>
          ) : (
            <ClayCard padding="lg">
              <form onSubmit={(e) => void abrir(e)} className="space-y-4">
                <h2 className="flex items-center gap-2 text-h2 font-semibold text-clay-ink">
                  <LockOpen className="h-5 w-5 text-brand-600" aria-hidden="true" />
                  Abrir caja
                </h2>
                <p className="text-caption text-clay-muted">Ingresá la base en efectivo con la que arrancás el turno.</p>
                <CampoPesos id="caja-base" label="Base inicial (efectivo)" valor={base} onCambio={setBase} />
                <ClayInput
                  id="caja-nota"
                  label="Observación (opcional)"
                  placeholder="Ej. Apertura turno mañana"
                  value={nota}
                  onChange={(e) => setNota(e.target.value)}
                />
                <ClayButton type="submit" fullWidth disabled={abriendo}>
                  {abriendo ? 'Abriendo…' : 'Abrir caja'}
                </ClayButton>
              </form>
            </ClayCard>
          )}

          {turno && (
            <ClayCard padding="lg" className="bg-slate-900 text-white">
              <form onSubmit={(e) => void cerrar(e)} className="space-y-3">
                <h2 className="flex items-center gap-2 text-h2 font-semibold">
                  <Lock className="h-5 w-5" aria-hidden="true" />
                  Cierre de caja
                </h2>
                <p className="text-caption text-white/70">Cerrá la caja al finalizar tu jornada y generá el resumen.</p>
                <dl className="space-y-1 text-body" aria-label="Resumen del cierre">
                  <div className="flex justify-between">
                    <dt>Base inicial</dt>
                    <dd>{formatCOP(turno.base_inicial)}</dd>
                  </div>
                  <div className="flex justify-between">
                    {/* Every payment received in cash during the shift: cash sales, the cash share of
                        split ones, cash instalments and tips; card and transfer shares are not here. */}
                    <dt>+ Cobros en efectivo</dt>
                    <dd>
                      <Leido de={estadoDelTurno}>{(e) => formatCOP(e.ventas_efectivo)}</Leido>
                    </dd>
                  </div>
                  {(estadoDelTurno?.ingresos ?? 0) > 0 && (
                    <div className="flex justify-between">
                      <dt>+ Ingresos</dt>
                      <dd>{formatCOP(estadoDelTurno?.ingresos)}</dd>
                    </div>
                  )}
                  <div className="flex justify-between">
                    <dt>− Egresos</dt>
                    <dd>
                      <Leido de={estadoDelTurno}>{(e) => formatCOP(e.egresos)}</Leido>
                    </dd>
                  </div>
                  <div className="flex justify-between border-t border-white/20 pt-2 font-semibold">
                    <dt>Saldo final esperado</dt>
                    <dd>
                      <Leido de={esperado}>{formatCOP}</Leido>
                    </dd>
                  </div>
                </dl>
                <div className="rounded-clay-md bg-white p-2 text-clay-ink">
                  <CampoPesos id="caja-conteo" label="Saldo contado" valor={contado} onCambio={setContado} />
                </div>
                <p className="flex justify-between font-semibold" aria-live="polite">
                  <span>Diferencia</span>
                  <span
                    data-testid="caja-diferencia"
                    className={cn(
                      pesosDiferencia === 0 && 'text-white',
                      pesosDiferencia > 0 && 'text-emerald-300',
                      pesosDiferencia < 0 && 'text-rose-300',
                    )}
                  >
                    <Leido de={diferenciaViva}>{(d) => formatCOPConSigno(d, { positivo: '+' })}</Leido>
                  </span>
                </p>
                <ClayButton type="submit" fullWidth variant="danger" disabled={cerrando}>
                  {cerrando ? 'Cerrando…' : 'Cerrar caja'}
                </ClayButton>
              </form>
            </ClayCard>
          )}

          <ClayCard padding="lg">
            <h2 className="text-h2 font-semibold text-clay-ink">Acciones de caja</h2>
            <div className="mt-3 grid grid-cols-3 gap-2">
              <Accion
                label="Ingreso de dinero"
                icon={ArrowDownToLine}
                disabled={!turno}
                onClick={() => abrirDialogo('ingreso')}
              />
              <Accion
                label="Retiro de dinero"
                icon={ArrowUpFromLine}
                disabled={!turno}
                onClick={() => abrirDialogo('egreso')}
              />
              <Accion
                label="Cierre de caja"
                icon={Calculator}
                disabled={!turno}
                onClick={() => document.getElementById('caja-conteo')?.focus()}
              />
            </div>
          </ClayCard>

          <ClayCard padding="lg">
            <h2 className="text-h2 font-semibold text-clay-ink">Historial de cierres</h2>
            {!historial ? (
              <BloqueEnEspera />
            ) : historial.length === 0 ? (
              <p className="py-6 text-center text-caption text-clay-muted">Sin cierres aún</p>
            ) : (
              <ul aria-label="Historial de cierres" className="mt-3 divide-y divide-clay-line">
                {historial.map((t) => {
                  const cierre = t.cierre ? formatFechaHora(t.cierre) : null;
                  const dif = pesosEnteros(Number(t.diferencia ?? 0));
                  return (
                    <li key={t.id} className="flex items-center justify-between gap-3 py-2">
                      <div>
                        <p className="text-body text-clay-ink">{cierre ? `${cierre.fecha} ${cierre.hora}` : '—'}</p>
                        <p className="text-caption text-clay-muted">{nombreUsuario}</p>
                      </div>
                      <div className="text-right">
                        <p className="text-body font-semibold text-clay-ink">{formatCOP(t.efectivo_contado ?? 0)}</p>
                        <p className={cn('text-caption', dif === 0 ? 'text-emerald-600' : 'text-rose-600')}>
                          {dif === 0 ? 'Sin diferencia' : formatCOPConSigno(dif, { positivo: '+' })}
                        </p>
                      </div>
                    </li>
                  );
                })}
              </ul>
            )}
          </ClayCard>
        </div>
      </div>

      <ClayModal
        open={dialogo !== null}
        onClose={() => setDialogo(null)}
        title={dialogo === 'egreso' ? 'Retiro de dinero' : 'Ingreso de dinero'}
        footer={
          <div className="flex justify-end gap-2">
            <ClayButton type="button" variant="ghost" onClick={() => setDialogo(null)}>
              Cancelar
            </ClayButton>
            <ClayButton
              type="submit"
              form="caja-comprobante"
              disabled={!(monto > 0) || concepto.trim() === ''}
            >
              Guardar
            </ClayButton>
          </div>
        }
      >
        <form id="caja-comprobante" onSubmit={(e) => void guardarComprobante(e)} className="space-y-4">
          <ClayInput
            id="caja-concepto"
            label="Concepto"
            placeholder={dialogo === 'egreso' ? 'Pago domicilio, retiro…' : 'Préstamo, aporte…'}
            value={concepto}
            onChange={(e) => setConcepto(e.target.value)}
          />
          <ClayInput
            id="caja-monto"
            label="Monto"
            type="number"
            min={0}
            value={monto === 0 ? '' : String(monto)}
            onChange={(e) => setMonto(Number(e.target.value) || 0)}
          />
          <ClaySelect id="caja-medio" label="Medio" value={medio} onChange={(e) => setMedio(e.target.value)}>
            {MEDIOS_COMPROBANTE.map(([valor, etiqueta]) => (
              <option key={valor} value={valor}>
                {etiqueta}
              </option>
            ))}
          </ClaySelect>
          <p className="flex items-center gap-2 text-caption text-clay-muted">
            <CircleDollarSign className="h-4 w-4" aria-hidden="true" />
            <span>
              Solo los movimientos en <strong>efectivo</strong> afectan el cuadre de caja.
            </span>
          </p>
        </form>
      </ClayModal>
    </div>
  );
}
