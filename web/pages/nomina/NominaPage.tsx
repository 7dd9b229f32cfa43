import { useMemo, useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { CalendarPlus, Check, Lightbulb, Send, UserPlus, Users } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, ClayModal, ClaySelect, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { DetalleProveedor } from '../../components/DetalleProveedor';
import { BloqueEnEspera, Leido } from '../../components/Leido';
import { claves } from '../../domain/claves';
import { explicarErrorProveedor, mensajeDeErrorFactus } from '../../domain/errores';
import {
  consultarEmpleados,
  guardarEmpleado,
  type Empleado,
  type NuevoEmpleado,
  type TipoContrato,
  type TipoDocumentoEmpleado,
} from '../../domain/nomina/empleados';
import { calcularNominaEmpleado, liquidarEmpleados } from '../../domain/nomina/nomina';
import {
  consultarPeriodos,
  crearPeriodoNomina,
  DOCUMENTO_NOMINA,
  enviarPeriodoDian,
  totalesLiquidacion,
  type LineaEnDuda,
  type PeriodoNomina,
  type TipoPeriodo,
} from '../../domain/nomina/periodos';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP, formatDate } from '../../components/format';
import { invocarNativo } from '../../state/nativo';
import { diasDelMes, mesActual } from '../../domain/tiempo';

const k = claves('nomina');
const SIN_EMPLEADOS: Empleado[] = [];

const TIPOS_DOC: readonly [TipoDocumentoEmpleado, string][] = [
  ['CC', 'Cédula'],
  ['CE', 'C. Extranjería'],
  ['TI', 'T. Identidad'],
  ['PAS', 'Pasaporte'],
  ['PEP', 'PEP'],
];

const CONTRATOS: readonly [TipoContrato, string][] = [
  ['indefinido', 'Término indefinido'],
  ['fijo', 'Término fijo'],
  ['obra_labor', 'Obra o labor'],
  ['aprendizaje', 'Aprendizaje'],
  ['prestacion_servicios', 'Prestación de servicios'],
];

const TIPOS_PERIODO: readonly [TipoPeriodo, string][] = [
  ['mensual', 'Mensual'],
  ['quincenal', 'Quincenal'],
  ['semanal', 'Semanal'],
];

const EMPLEADO_INICIAL: NuevoEmpleado = {
  tipo_documento: 'CC',
  numero_documento: '',
  nombres: '',
  apellidos: '',
  tipo_contrato: 'indefinido',
  cargo: '',
  salario_base: 1423500,
  salario_integral: false,
  auxilio_transporte: 200000,
};

/** First and last day of the shop's current month. */
function diasMesActual(): { inicio: string; fin: string } {
  return diasDelMes(mesActual());
}

/** Net pay of a full month for an employee, with the allowance when the employee has one. */
function netoMensual(e: Empleado): number {
  const aux = Number(e.auxilio_transporte);
  return calcularNominaEmpleado(
    { dias_trabajados: 30, salario: Number(e.salario_base), auxilio_transporte: aux },
    { salario_integral: Number(e.salario_integral) === 1, aplica_aux_transporte: aux > 0 },
  ).neto_pagar;
}

function CampoPesos({
  id,
  label,
  hint,
  valor,
  onCambio,
}: {
  id: string;
  label: string;
  hint?: string;
  valor: number;
  onCambio: (pesos: number) => void;
}) {
  return (
    <ClayInput
      id={id}
      label={label}
      hint={hint}
      inputMode="numeric"
      autoComplete="off"
      placeholder="$ 0"
      value={valor > 0 ? formatCOP(valor) : ''}
      onChange={(e) => {
        const digitos = e.target.value.replace(/\D/g, '');
        onCambio(digitos === '' ? 0 : Number(digitos));
      }}
    />
  );
}

/** Why a line of the period is not accepted, in a sentence; the provider's full answer beneath. */
function MotivoPeriodo({ error }: { error: string }) {
  const { frase, detalle } = explicarErrorProveedor(error, DOCUMENTO_NOMINA);
  return (
    <div className="text-caption text-accent-coral">
      <p>{frase}</p>
      <DetalleProveedor detalle={detalle} />
    </div>
  );
}

function FilaPeriodo({
  periodo,
  enviando,
  onEnviar,
}: {
  periodo: PeriodoNomina;
  enviando: boolean;
  onEnviar: () => void;
}) {
  const cerrado = periodo.estado === 'cerrado';
  const rechazadas = Number(periodo.rechazadas);
  return (
    <li className="flex items-center gap-3 py-3" aria-label={`Período ${periodo.fecha_inicio} a ${periodo.fecha_fin}`}>
      <div className="min-w-0 flex-1">
        <p className="flex flex-wrap items-center gap-2 text-body font-semibold text-clay-ink">
          {`${formatDate(periodo.fecha_inicio)} → ${formatDate(periodo.fecha_fin)}`}
          {cerrado ? (
            <ClayBadge size="sm" tone="brand">
              enviada
            </ClayBadge>
          ) : (
            <ClayBadge size="sm" tone="warn">
              pendiente
            </ClayBadge>
          )}
          {!cerrado && rechazadas > 0 && (
            <ClayBadge size="sm" tone="danger">
              {rechazadas === 1 ? '1 rechazado' : `${rechazadas} rechazados`}
            </ClayBadge>
          )}
        </p>
        <p className="text-caption text-clay-muted">{`Pago el ${periodo.fecha_pago} · Neto ${formatCOP(periodo.total_neto)}`}</p>
        {!cerrado && periodo.ultimo_error && <MotivoPeriodo error={periodo.ultimo_error} />}
      </div>
      {cerrado ? (
        <Check className="h-5 w-5 text-brand-600" aria-label="Enviada" />
      ) : (
        <ClayButton type="button" size="sm" loading={enviando} onClick={onEnviar}>
          <Send className="h-4 w-4" aria-hidden="true" />
          Enviar DIAN
        </ClayButton>
      )}
    </li>
  );
}

/** Employees, the month's payroll run and the sending of payroll documents to the DIAN. */
export default function NominaPage() {
  const ctx = useContexto();
  const empresaId = ctx.empresaId;
  const hayEmpresa = empresaId != null;
  const queryClient = useQueryClient();
  const toast = useToast();

  const [tab, setTab] = useState<'periodos' | 'empleados'>('periodos');
  const [empleadoAbierto, setEmpleadoAbierto] = useState(false);
  const [form, setForm] = useState<NuevoEmpleado>(EMPLEADO_INICIAL);
  const [corridaAbierta, setCorridaAbierta] = useState(false);
  const [tipo, setTipo] = useState<TipoPeriodo>('mensual');
  const [inicio, setInicio] = useState(() => diasMesActual().inicio);
  const [fin, setFin] = useState(() => diasMesActual().fin);
  const [dias, setDias] = useState('30');
  const [creando, setCreando] = useState(false);
  const [enviandoId, setEnviandoId] = useState<number | null>(null);
  // Lines whose earlier sending may have reached the provider: sent again only if the user says so.
  const [duda, setDuda] = useState<{ periodo: PeriodoNomina; lineas: LineaEnDuda[] } | null>(null);

  const { data: empleadosLeidos } = useQuery({
    queryKey: k(empresaId, 'empleados'),
    queryFn: () => consultarEmpleados(ctx),
    enabled: hayEmpresa,
  });
  const { data: periodos } = useQuery({
    queryKey: k(empresaId, 'periodos'),
    queryFn: () => consultarPeriodos(ctx),
    enabled: hayEmpresa,
  });

  const empleados = empleadosLeidos ?? SIN_EMPLEADOS;
  const activos = useMemo(() => empleados.filter((e) => Number(e.activo) === 1), [empleados]);
  const diasNumero = Number(dias) || 0;
  const vista = useMemo(() => liquidarEmpleados(activos, diasNumero), [activos, diasNumero]);
  const totales = totalesLiquidacion(vista);
  const n = activos.length;
  const plural = n > 1 ? 's' : '';

  const cambiar = <K extends keyof NuevoEmpleado>(clave: K, valor: NuevoEmpleado[K]) =>
    setForm((f) => ({ ...f, [clave]: valor }));
  const puedeGuardar = form.nombres.trim() !== '' && form.apellidos.trim() !== '' && form.numero_documento.trim() !== '';

  async function guardar(e?: FormEvent) {
    e?.preventDefault();
    if (!puedeGuardar) return;
    try {
      await guardarEmpleado(contextoActual(), form);
      toast.success(`${form.nombres.trim()} ${form.apellidos.trim()} agregado`);
      setEmpleadoAbierto(false);
      void queryClient.invalidateQueries({ queryKey: k(empresaId, 'empleados') });
    } catch (error) {
      toast.error('No se pudo guardar', error);
    }
  }

  async function crearPeriodo(e?: FormEvent) {
    e?.preventDefault();
    if (n === 0) return;
    setCreando(true);
    try {
      const creado = await crearPeriodoNomina(contextoActual(), {
        tipo,
        fecha_inicio: inicio,
        fecha_fin: fin,
        fecha_pago: diasMesActual().fin,
        dias_trabajados: dias.trim() === '' ? Number.NaN : Number(dias),
      });
      if (!creado) return;
      toast.celebrate('Período creado', `${creado.lineas} empleados listos para enviar a DIAN`);
      setCorridaAbierta(false);
      void queryClient.invalidateQueries({ queryKey: k(empresaId, 'periodos') });
    } catch (error) {
      toast.error('No se pudo crear', error);
    } finally {
      setCreando(false);
    }
  }

  async function enviar(periodo: PeriodoNomina, reenviar: readonly number[] = []) {
    setEnviandoId(periodo.id);
    setDuda(null);
    try {
      const r = await enviarPeriodoDian(contextoActual(), periodo.id, invocarNativo(), { reenviar });
      if (r.aceptadas > 0 || (r.enDuda.length === 0 && r.enCurso === 0)) {
        toast.celebrate('Nómina enviada a DIAN', `${r.aceptadas} comprobante(s) aceptados`);
      }
      if (r.enCurso > 0) {
        toast.info('Enviándose desde otra ventana', `${r.enCurso} comprobante(s) los está enviando otra ventana; revisalos en un momento.`);
      }
      if (r.enDuda.length > 0) setDuda({ periodo, lineas: r.enDuda });
    } catch (error) {
      toast.error('Falló el envío a DIAN', mensajeDeErrorFactus(error, DOCUMENTO_NOMINA));
    } finally {
      setEnviandoId(null);
      void queryClient.invalidateQueries({ queryKey: k(empresaId, 'periodos') });
    }
  }

  return (
    <div className="space-y-5">
      <div className="flex items-center justify-between gap-3">
        <div>
          <h1 className="text-h1 font-bold text-clay-ink">Nómina</h1>
          <p className="text-body text-clay-muted">Pagos a empleados con aportes y envío a DIAN</p>
        </div>
        {tab === 'empleados' ? (
          <ClayButton type="button" onClick={() => setEmpleadoAbierto(true)}>
            <UserPlus className="h-5 w-5" aria-hidden="true" />
            Empleado
          </ClayButton>
        ) : (
          n > 0 && (
            <ClayButton type="button" onClick={() => setCorridaAbierta(true)}>
              <CalendarPlus className="h-5 w-5" aria-hidden="true" />
              Pagar mes
            </ClayButton>
          )
        )}
      </div>

      <div role="tablist" aria-label="Secciones de nómina" className="flex gap-2">
        {(
          [
            ['periodos', 'Pagos del mes'],
            ['empleados', <>Empleados (<Leido de={empleadosLeidos}>{(e) => e.length}</Leido>)</>],
          ] as const
        ).map(([valor, etiqueta]) => (
          <button
            key={valor}
            type="button"
            role="tab"
            aria-selected={tab === valor}
            onClick={() => setTab(valor)}
            className={cn(
              'rounded-clay-md px-4 py-2 text-body font-medium transition-all tap-safe',
              tab === valor ? 'bg-brand-500 text-white shadow-clay-brand' : 'bg-clay-sunken text-clay-muted hover:bg-clay-line',
            )}
          >
            {etiqueta}
          </button>
        ))}
      </div>

      {tab === 'periodos' ? (
        <ClayCard padding="lg" role="tabpanel" aria-label="Pagos del mes">
          {!empleadosLeidos || !periodos ? (
            <BloqueEnEspera />
          ) : n === 0 ? (
            <ClayEmptyState
              title="Primero agregá empleados"
              description="Antes de generar nómina necesitás registrar al menos un empleado activo."
              action={
                <ClayButton type="button" onClick={() => setTab('empleados')}>
                  Ir a empleados
                </ClayButton>
              }
            />
          ) : periodos.length === 0 ? (
            <ClayEmptyState
              title="Ningún pago generado aún"
              description={`Tenés ${n} empleado${plural} listo${plural} para pagar. Generá el primer período de nómina.`}
              action={
                <ClayButton type="button" onClick={() => setCorridaAbierta(true)}>
                  Generar primer pago
                </ClayButton>
              }
            />
          ) : (
            <ul aria-label="Períodos de nómina" className="divide-y divide-clay-line">
              {periodos.map((p) => (
                <FilaPeriodo key={p.id} periodo={p} enviando={enviandoId === p.id} onEnviar={() => void enviar(p)} />
              ))}
            </ul>
          )}
        </ClayCard>
      ) : (
        <ClayCard padding="lg" role="tabpanel" aria-label="Empleados">
          {!empleadosLeidos ? (
            <BloqueEnEspera />
          ) : empleados.length === 0 ? (
            <ClayEmptyState
              title="Sin empleados registrados"
              description="Agregá los datos de tus trabajadores para generar nómina mensual con aportes y retenciones."
              action={
                <ClayButton type="button" onClick={() => setEmpleadoAbierto(true)}>
                  Agregar primer empleado
                </ClayButton>
              }
            />
          ) : (
            <ul aria-label="Empleados" className="divide-y divide-clay-line">
              {empleados.map((e) => (
                <li key={e.id} className={cn('flex items-center gap-3 py-3', Number(e.activo) !== 1 && 'opacity-50')}>
                  <span className="flex h-10 w-10 flex-shrink-0 items-center justify-center rounded-clay-md bg-brand-100 text-brand-700">
                    <Users className="h-5 w-5" aria-hidden="true" />
                  </span>
                  <div className="min-w-0 flex-1">
                    <p className="text-body font-semibold text-clay-ink">{`${e.nombres} ${e.apellidos}`}</p>
                    <p className="text-caption text-clay-muted">
                      {`${e.cargo || 'Sin cargo'} · ${e.tipo_documento} ${e.numero_documento}`}
                    </p>
                  </div>
                  <div className="text-right">
                    <p className="text-body font-semibold text-clay-ink">{formatCOP(netoMensual(e))}</p>
                    <p className="text-caption text-clay-muted">neto/mes</p>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </ClayCard>
      )}

      <ClayModal
        open={duda != null}
        onClose={() => setDuda(null)}
        title="Puede que el proveedor ya los tenga"
        description="El envío anterior de estos comprobantes no tuvo respuesta, así que pudieron llegarle al proveedor. Revisalos en su portal: si ya están y los reenviás, quedan duplicados."
        footer={
          <div className="flex justify-end gap-2">
            <ClayButton type="button" variant="ghost" onClick={() => setDuda(null)}>
              Dejar pendientes
            </ClayButton>
            <ClayButton
              type="button"
              variant="danger"
              onClick={() => duda && void enviar(duda.periodo, duda.lineas.map((l) => l.id))}
            >
              Reenviar de todos modos
            </ClayButton>
          </div>
        }
      >
        <ul aria-label="Comprobantes en duda" className="list-disc pl-5 text-body text-clay-ink">
          {duda?.lineas.map((l) => <li key={l.id}>{l.empleado}</li>)}
        </ul>
      </ClayModal>

      <ClayModal
        open={empleadoAbierto}
        onClose={() => setEmpleadoAbierto(false)}
        title="Nuevo empleado"
        description="Datos básicos. El resto de afiliaciones se pueden completar luego."
        footer={
          <div className="flex justify-end gap-2">
            <ClayButton type="button" variant="ghost" onClick={() => setEmpleadoAbierto(false)}>
              Cancelar
            </ClayButton>
            <ClayButton type="submit" form="nomina-empleado" disabled={!puedeGuardar}>
              Guardar
            </ClayButton>
          </div>
        }
      >
        <form id="nomina-empleado" onSubmit={(e) => void guardar(e)} className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <ClaySelect
            id="emp-tipo-doc"
            label="Tipo doc."
            value={form.tipo_documento}
            onChange={(e) => cambiar('tipo_documento', e.target.value as TipoDocumentoEmpleado)}
          >
            {TIPOS_DOC.map(([valor, etiqueta]) => (
              <option key={valor} value={valor}>
                {etiqueta}
              </option>
            ))}
          </ClaySelect>
          <ClayInput
            id="emp-numero"
            label="Número"
            value={form.numero_documento}
            onChange={(e) => cambiar('numero_documento', e.target.value)}
          />
          <ClayInput id="emp-nombres" label="Nombres" value={form.nombres} onChange={(e) => cambiar('nombres', e.target.value)} />
          <ClayInput
            id="emp-apellidos"
            label="Apellidos"
            value={form.apellidos}
            onChange={(e) => cambiar('apellidos', e.target.value)}
          />
          <ClayInput
            id="emp-cargo"
            label="Cargo"
            placeholder="Ej. Vendedor, Cajero, Contador"
            value={form.cargo}
            onChange={(e) => cambiar('cargo', e.target.value)}
          />
          <ClaySelect
            id="emp-contrato"
            label="Tipo de contrato"
            value={form.tipo_contrato}
            onChange={(e) => cambiar('tipo_contrato', e.target.value as TipoContrato)}
          >
            {CONTRATOS.map(([valor, etiqueta]) => (
              <option key={valor} value={valor}>
                {etiqueta}
              </option>
            ))}
          </ClaySelect>
          <CampoPesos
            id="emp-salario"
            label="Salario mensual"
            valor={form.salario_base}
            onCambio={(v) => cambiar('salario_base', v)}
          />
          <CampoPesos
            id="emp-auxilio"
            label="Auxilio transporte"
            hint="Pone 0 si no aplica"
            valor={form.auxilio_transporte}
            onCambio={(v) => cambiar('auxilio_transporte', v)}
          />
          <label className="flex items-start gap-3 sm:col-span-2">
            <input
              type="checkbox"
              className="mt-1 h-4 w-4 accent-brand-500"
              checked={form.salario_integral}
              onChange={(e) => cambiar('salario_integral', e.target.checked)}
            />
            <span>
              <span className="block text-body font-medium text-clay-ink">Salario integral</span>
              <span className="block text-caption text-clay-muted">Usar solo si el salario supera 10 SMMLV</span>
            </span>
          </label>
        </form>
      </ClayModal>

      <ClayModal
        open={corridaAbierta}
        onClose={() => setCorridaAbierta(false)}
        title="Generar nómina del mes"
        description="Calculamos aportes de salud, pensión y retenciones automáticamente"
        footer={
          <div className="flex justify-end gap-2">
            <ClayButton type="button" variant="ghost" onClick={() => setCorridaAbierta(false)}>
              Cancelar
            </ClayButton>
            <ClayButton type="submit" form="nomina-corrida" loading={creando}>
              Crear período
            </ClayButton>
          </div>
        }
      >
        <form id="nomina-corrida" onSubmit={(e) => void crearPeriodo(e)} className="space-y-4">
          <p className="flex items-start gap-2 rounded-clay-md bg-amber-50 p-3 text-caption text-amber-800">
            <Lightbulb className="mt-0.5 h-4 w-4 flex-shrink-0" aria-hidden="true" />
            <span>
              Vamos a generar nómina para <strong>{`${n} empleado(s)`}</strong> activo(s). Después podrás enviar cada uno
              a la DIAN con un click.
            </span>
          </p>
          <div className="grid grid-cols-2 gap-4">
            <ClaySelect id="corrida-tipo" label="Tipo" value={tipo} onChange={(e) => setTipo(e.target.value as TipoPeriodo)}>
              {TIPOS_PERIODO.map(([valor, etiqueta]) => (
                <option key={valor} value={valor}>
                  {etiqueta}
                </option>
              ))}
            </ClaySelect>
            <ClayInput
              id="corrida-dias"
              label="Días"
              type="number"
              min={0}
              value={dias}
              onChange={(e) => setDias(e.target.value)}
            />
            <ClayInput id="corrida-inicio" label="Inicio" type="date" value={inicio} onChange={(e) => setInicio(e.target.value)} />
            <ClayInput id="corrida-fin" label="Fin" type="date" value={fin} onChange={(e) => setFin(e.target.value)} />
          </div>
          <div className="grid grid-cols-3 gap-3" aria-label="Vista previa">
            {(
              [
                ['Van a ganar', formatCOP(totales.devengado)],
                ['Descuentos', `−${formatCOP(totales.deducciones)}`],
                ['Les das', formatCOP(totales.neto)],
              ] as const
            ).map(([etiqueta, valor]) => (
              <div key={etiqueta} role="group" aria-label={etiqueta} className="rounded-clay-md bg-clay-sunken p-3 text-center">
                <p className="text-caption text-clay-muted">{etiqueta}</p>
                <p className="text-body font-bold text-clay-ink">{valor}</p>
              </div>
            ))}
          </div>
        </form>
      </ClayModal>
    </div>
  );
}
