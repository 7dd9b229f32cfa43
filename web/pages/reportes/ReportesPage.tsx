import { useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Download, ShieldCheck, TrendingDown, TrendingUp, Wallet } from 'lucide-react';
import { ClayButton, ClayCard, useToast } from '../../components';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayHelper } from '../../components/ClayHelper';
import { ClayStat } from '../../components/ClayStat';
import { BloqueEnEspera } from '../../components/Leido';
import { estadoResultados, flujoCaja } from '../../domain/reportes/cierre';
import {
  armarPaqueteContador,
  clavesReportes,
  consultarFinanciero,
  consultarIvaBimestral,
  consultarResumenMes,
  consultarTopClientes,
  consultarTopProductos,
  consultarVentasDiarias,
} from '../../domain/reportes/consultas';
import { nombrePaquete } from '../../domain/reportes/contador';
import { mensajeDeError } from '../../domain/errores';
import { csvDeFilas } from '../../domain/reportes/csv';
import { cantidad, conteoConAnuladas, numeroCO } from '../../domain/reportes/numeros';
import { etiquetaMes } from '../../domain/reportes/periodos';
import { capitalizar } from '../../domain/valores';
import { mesActual } from '../../domain/tiempo';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP, formatCOPConMenos, pesosEnteros } from '../../components/format';
import { descargarBlob, descargarCsv } from './descargas';
import { SeccionExogena } from './Exogena';
import { SeccionPresupuesto } from './Presupuesto';

/** Pesos of the period, a negative amount in coral. */
function Monto({ valor, className }: { valor: number; className?: string }) {
  const negativo = pesosEnteros(valor) < 0;
  return <span className={cn(negativo && 'text-accent-coral', className)}>{formatCOPConMenos(valor)}</span>;
}

function Tarjeta({ titulo, children, accion }: { titulo: ReactNode; children: ReactNode; accion?: ReactNode }) {
  return (
    <ClayCard padding="lg" className="space-y-3">
      <div className="flex items-center justify-between gap-2">
        <h2 className="text-h2 font-semibold text-clay-ink">{titulo}</h2>
        {accion}
      </div>
      {children}
    </ClayCard>
  );
}

function Renglon(props: { label: string; valor: number; fuerte?: boolean; sangria?: boolean; pista?: string }) {
  return (
    <div className={cn('flex items-baseline justify-between gap-3 py-1.5', props.sangria && 'pl-5')}>
      <span className={cn('text-body', props.fuerte ? 'font-semibold text-clay-ink' : 'text-clay-muted')}>
        {props.label}
        {props.pista && <span className="ml-2 text-caption font-normal text-clay-soft">{props.pista}</span>}
      </span>
      <Monto valor={props.valor} className={cn('text-body', props.fuerte && 'font-semibold')} />
    </div>
  );
}

/** The month's close: sales, spending, VAT, daily sales, rankings, results, cash and budget. */
export default function ReportesPage() {
  const ctx = useContexto();
  const activa = ctx.empresaId != null;
  const [mes, setMes] = useState(() => mesActual());
  const [armando, setArmando] = useState(false);
  const etiqueta = capitalizar(etiquetaMes(mes));

  const toast = useToast();
  const q = <T,>(clave: readonly unknown[], leer: () => Promise<T>) => ({ queryKey: clave, queryFn: leer, enabled: activa });
  const resumenQ = useQuery(q(clavesReportes.mes(ctx.empresaId, mes), () => consultarResumenMes(ctx, mes)));
  const productosQ = useQuery(q(clavesReportes.productos(ctx.empresaId, mes), () => consultarTopProductos(ctx, mes)));
  const clientesQ = useQuery(q(clavesReportes.clientes(ctx.empresaId, mes), () => consultarTopClientes(ctx, mes)));
  const diarioQ = useQuery(q(clavesReportes.diario(ctx.empresaId, mes), () => consultarVentasDiarias(ctx, mes)));
  const ivaQ = useQuery(q(clavesReportes.ivaBimestral(ctx.empresaId, mes), () => consultarIvaBimestral(ctx, mes)));
  const financieroQ = useQuery(q(clavesReportes.financiero(ctx.empresaId, mes), () => consultarFinanciero(ctx, mes)));
  const resumen = resumenQ.data;
  const productos = productosQ.data;
  const clientes = clientesQ.data;
  const diario = diarioQ.data;
  const iva = ivaQ.data;
  const financiero = financieroQ.data;
  // A read that failed is said to have failed: an empty month is only what a read that worked found.
  // A refresh that failed keeps what is on show, said to be the last read.
  const fallidas = [resumenQ, productosQ, clientesQ, diarioQ, ivaQ, financieroQ].filter((r) => r.isError);
  const soloRefresco = fallidas.every((r) => r.data !== undefined);
  const reintentar = () => fallidas.forEach((r) => void r.refetch());

  async function descargarPaquete() {
    if (!activa) return;
    setArmando(true);
    try {
      descargarBlob(await armarPaqueteContador(contextoActual(), mes), nombrePaquete(mes));
    } catch (error) {
      toast.error('No se pudo armar el paquete', error);
    } finally {
      setArmando(false);
    }
  }

  // A month of credit notes alone still has its close and its package: the notes go in it.
  const vacio = resumen !== undefined && resumen.facturas === 0 && resumen.gastos_count === 0 && resumen.notas === 0;
  const ganancia = resumen ? resumen.ventas_bruto - resumen.gastos_subtotal : 0;
  // A day of credit notes may sell less than nothing: its bar is empty, its amount negative.
  const maxDia = Math.max(0, ...(diario ?? []).map((d) => d.ventas)) || 1;
  const er = financiero ? estadoResultados(financiero) : null;
  const flujo = financiero ? flujoCaja(financiero) : null;

  return (
    <div className="space-y-5">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="hidden lg:block">
          <h1 className="text-h1 font-bold text-clay-ink">Cierre del mes</h1>
          <p className="text-body text-clay-muted">{etiqueta} · todo listo para tu contador</p>
        </div>
        <input
          type="month"
          aria-label="Mes"
          value={mes}
          onChange={(e) => {
            if (/^\d{4}-\d{2}$/.test(e.target.value)) setMes(e.target.value);
          }}
          className="h-11 rounded-clay-md border border-clay-line bg-clay-surface px-3 text-body text-clay-ink"
        />
      </div>

      {fallidas.length > 0 && (
        <div role="alert">
          <ClayHelper tone="warn" title={soloRefresco ? 'No se pudo actualizar el cierre del mes' : 'No se pudo cargar el cierre del mes'}>
            <p>{mensajeDeError(fallidas[0].error)}</p>
            {soloRefresco && <p>Lo que ves es lo último que se pudo leer.</p>}
            <ClayButton type="button" size="sm" variant="outline" className="mt-2" onClick={reintentar}>
              Reintentar
            </ClayButton>
          </ClayHelper>
        </div>
      )}

      {!resumen ? (
        !resumenQ.isError && (
          <p role="status" className="text-body text-clay-muted">
            Cargando el cierre…
          </p>
        )
      ) : vacio ? (
        <ClayCard padding="lg">
          <ClayEmptyState
            title="Sin movimientos este mes"
            description="Cuando empieces a vender y registrar gastos, acá te armamos el cierre automático con IVA, utilidad y todo listo para el contador."
          />
        </ClayCard>
      ) : (
        <>
          <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
            <ClayStat
              label="Cuánto vendiste"
              value={formatCOPConMenos(resumen.ventas_bruto)}
              hint={conteoConAnuladas(resumen.facturas, resumen.anuladas_antes, 'factura', 'facturas')}
              icon={<TrendingUp className="h-5 w-5" aria-hidden="true" />}
              accent="brand"
            />
            <ClayStat
              label="Cuánto gastaste"
              value={formatCOP(resumen.gastos_total)}
              hint={cantidad(resumen.gastos_count, 'registro', 'registros')}
              icon={<TrendingDown className="h-5 w-5" aria-hidden="true" />}
              accent="coral"
            />
            <ClayStat
              label="Ganancia bruta"
              value={formatCOPConMenos(ganancia)}
              hint={ganancia >= 0 ? 'en verde 🎉' : 'en rojo'}
              icon={<Wallet className="h-5 w-5" aria-hidden="true" />}
              accent={ganancia >= 0 ? 'brand' : 'coral'}
            />
            <ClayStat
              label="IVA que debes pagar"
              value={iva && formatCOP(iva.iva_a_pagar)}
              hint={iva?.etiqueta}
              icon={<ShieldCheck className="h-5 w-5" aria-hidden="true" />}
              accent="amber"
            />
          </div>

          <ClayCard padding="lg" variant="brand" className="flex flex-col gap-3 sm:flex-row sm:items-center">
            <div className="flex-1">
              <h2 className="text-h2 font-semibold">Mandalo a tu contador en un click</h2>
              <p className="text-body opacity-90">Un ZIP con todo: facturas, gastos, notas y el IVA a pagar. Listo para declarar.</p>
            </div>
            <ClayButton type="button" variant="soft" size="lg" loading={armando} onClick={() => void descargarPaquete()}>
              <Download className="h-5 w-5" aria-hidden="true" />
              {armando ? 'Armando…' : 'Descargar'}
            </ClayButton>
          </ClayCard>

          <Tarjeta
            titulo="Cómo te fue cada día"
            accion={
              diario && diario.length > 0 && (
                <ClayButton
                  type="button"
                  size="sm"
                  variant="outline"
                  onClick={() => descargarCsv(csvDeFilas(diario), `ventas-diarias-${mes}.csv`)}
                >
                  <Download className="h-4 w-4" aria-hidden="true" /> CSV
                </ClayButton>
              )
            }
          >
            {!diario ? (
              <BloqueEnEspera />
            ) : diario.length === 0 ? (
              <p className="py-4 text-center text-caption text-clay-muted">Sin ventas en este mes</p>
            ) : (
              <ul aria-label="Ventas por día" className="space-y-1.5">
                {diario.map((d) => (
                  <li key={d.dia} className="flex items-center gap-3 text-caption">
                    <span className="w-24 font-mono text-clay-muted">{d.dia}</span>
                    <span className="h-2 flex-1 rounded-full bg-clay-sunken">
                      <span className="block h-2 rounded-full bg-brand-500" style={{ width: `${(Math.max(0, d.ventas) / maxDia) * 100}%` }} />
                    </span>
                    <Monto valor={d.ventas} className={cn('w-28 text-right font-semibold', d.ventas >= 0 && 'text-clay-ink')} />
                    <span className="w-14 text-right text-clay-soft">{numeroCO(d.facturas)} fact.</span>
                  </li>
                ))}
              </ul>
            )}
          </Tarjeta>

          <div className="grid gap-5 lg:grid-cols-2">
            <Tarjeta titulo="Lo más vendido">
              {!productos ? (
                <BloqueEnEspera />
              ) : productos.length === 0 ? (
                <p className="py-4 text-center text-caption text-clay-muted">Sin datos</p>
              ) : (
                <ol className="space-y-2">
                  {productos.map((p, i) => (
                    <li key={p.nombre} className="flex items-center gap-3 text-body">
                      <span className="w-5 text-caption font-bold text-clay-soft">{i + 1}</span>
                      <span className="min-w-0 flex-1 truncate text-clay-ink">{p.nombre}</span>
                      <span className="text-caption text-clay-muted">{numeroCO(p.cantidad)} und</span>
                      <span className="font-semibold text-clay-ink">{formatCOPConMenos(p.total)}</span>
                    </li>
                  ))}
                </ol>
              )}
            </Tarjeta>
            <Tarjeta titulo="Quién te compra más">
              {!clientes ? (
                <BloqueEnEspera />
              ) : clientes.length === 0 ? (
                <p className="py-4 text-center text-caption text-clay-muted">Sin datos</p>
              ) : (
                <ol className="space-y-2">
                  {clientes.map((c, i) => (
                    <li key={c.nombre} className="flex items-center gap-3 text-body">
                      <span className="w-5 text-caption font-bold text-clay-soft">{i + 1}</span>
                      <span className="min-w-0 flex-1 truncate text-clay-ink">{c.nombre}</span>
                      <span className="text-caption text-clay-muted">{cantidad(c.facturas, 'factura', 'facturas')}</span>
                      <span className="font-semibold text-clay-ink">{formatCOPConMenos(c.total)}</span>
                    </li>
                  ))}
                </ol>
              )}
            </Tarjeta>
          </div>

          {iva && (
            <Tarjeta titulo={`IVA del bimestre · ${iva.etiqueta}`}>
              <ClayHelper tone="info">
                <strong>¿Qué es esto?</strong> Cada 2 meses tienes que pagar IVA a la DIAN. Se calcula como IVA que cobraste en
                ventas menos el IVA que pagaste en compras. Este resumen es la base del formulario 300 que presenta tu contador.
              </ClayHelper>
              <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
                <Cifra label="IVA cobrado" valor={iva.iva_generado} />
                <Cifra label="IVA pagado (compras)" valor={iva.iva_descontable} />
                {iva.iva_a_pagar > 0 ? (
                  <Cifra label="A pagar a DIAN" valor={iva.iva_a_pagar} destacada />
                ) : (
                  <Cifra label="Saldo a favor" valor={iva.saldo_favor} destacada />
                )}
                <Cifra label="Ventas gravadas" valor={iva.ventas_gravadas} />
              </div>
            </Tarjeta>
          )}

          {er && (
            <Tarjeta titulo={`Estado de resultados · ${etiqueta}`}>
              <ClayHelper tone="help">
                <strong>¿Cuánto ganó el negocio?</strong> A las ventas se les resta el costo de lo vendido y los gastos del mes.
                Las compras de inventario no cuentan como gasto acá (entran como costo cuando se venden).
              </ClayHelper>
              <div className="divide-y divide-clay-line">
                <Renglon label="Ventas netas (sin IVA)" valor={er.ventas_netas} />
                <Renglon label="(−) Costo de lo vendido" valor={-er.costo_ventas} />
                <Renglon label="= Utilidad bruta" valor={er.utilidad_bruta} fuerte pista={`margen ${numeroCO(er.margen_bruto)}%`} />
                {er.gastos_por_categoria.map((g) => (
                  <Renglon key={g.categoria} label={`(−) ${g.categoria}`} valor={-g.total} sangria />
                ))}
                <Renglon label="= Utilidad operativa" valor={er.utilidad_operativa} fuerte />
                {/* A note that took back an earlier month's invoice gives its withholding back: drawn too, so the rows add up. */}
                {er.retenciones !== 0 && <Renglon label="(−) Retenciones" valor={-er.retenciones} />}
              </div>
              <div className="flex items-baseline justify-between rounded-clay-md bg-clay-sunken p-4">
                <span className="text-body-lg font-bold text-clay-ink">
                  Utilidad neta del mes
                  <span className="ml-2 text-caption font-normal text-clay-soft">margen {numeroCO(er.margen_neto)}%</span>
                </span>
                <Monto valor={er.utilidad_neta} className="text-h2 font-bold" />
              </div>
            </Tarjeta>
          )}

          {flujo && (
            <Tarjeta titulo={`Flujo de caja · ${etiqueta}`}>
              <ClayHelper tone="info">
                <strong>¿Cuánta plata entró y salió de verdad?</strong> Solo cuenta lo cobrado (ventas de contado + abonos) menos
                lo que pagaste. Distinto de la ganancia: una venta a crédito da utilidad pero todavía no es caja.
              </ClayHelper>
              <div className="grid grid-cols-3 gap-3">
                {(
                  [
                    ['Entró', flujo.entradas],
                    ['Salió', flujo.salidas],
                    ['Quedó', flujo.flujo_neto],
                  ] as const
                ).map(([label, valor]) => (
                  <div
                    key={label}
                    role="group"
                    aria-label={label}
                    className={cn(
                      'rounded-clay-md p-4',
                      flujo.flujo_neto >= 0 ? 'bg-brand-50 text-brand-700' : 'bg-red-50 text-red-700',
                    )}
                  >
                    <p className="text-caption font-medium">{label}</p>
                    <Monto valor={valor} className="text-h2 font-bold" />
                  </div>
                ))}
              </div>
            </Tarjeta>
          )}

          <SeccionPresupuesto mes={mes} />
          <SeccionExogena />
        </>
      )}
    </div>
  );
}

function Cifra({ label, valor, destacada }: { label: string; valor: number; destacada?: boolean }) {
  return (
    <div className={cn('rounded-clay-md p-3', destacada ? 'bg-amber-100 text-amber-800' : 'bg-clay-sunken')}>
      <p className="text-caption">{label}</p>
      <p className="text-h2 font-bold">{formatCOPConMenos(valor)}</p>
    </div>
  );
}
