import { useCallback, useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { CircleCheck, FileDigit, Play, Plus, TriangleAlert } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, ClayModal, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayHelper } from '../../components/ClayHelper';
import { ClayProgress } from '../../components/ClayProgress';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import { claves } from '../../domain/claves';
import { consulta } from '../../domain/contexto';
import {
  activarResolucion,
  consumoResolucion,
  crearResolucion,
  listarResoluciones,
  vigenciaResolucion,
  type NuevaResolucion,
  type Resolucion,
} from '../../domain/ventas/resolucion';
import { hoy } from '../../domain/tiempo';
import { cn } from '../../components/cn';
import { formatDate } from '../../components/format';
import { useContexto } from '../../state/contexto';
import { mensajeDeError } from '../../domain/errores';

/** Resolutions belong to the whole database, not to a company: the key carries no company. */
export const CLAVE_RESOLUCIONES = claves('ventas')(null, 'resoluciones');

const PORTAL_DIAN = 'https://www.dian.gov.co';

function formInicial(): NuevaResolucion {
  return {
    prefijo: 'SETP',
    numero_resolucion: '',
    fecha_resolucion: hoy(),
    desde: 1,
    hasta: 5000,
    vigencia_meses: 24,
    activa: true,
  };
}

/** The first rule the form breaks, in the order the cashier reads them, or null. */
export function validarResolucion(form: NuevaResolucion): string | null {
  if (!form.numero_resolucion.trim()) return 'Número de resolución requerido';
  if (!(form.desde < form.hasta)) return 'Rango inválido: desde debe ser menor que hasta';
  if (form.desde < 1) return 'Desde debe ser mayor o igual a 1';
  return null;
}

const mensaje = mensajeDeError;
const numero = (texto: string) => Number(texto) || 0;

function TarjetaResolucion({ r, hoyTienda, onActivar }: { r: Resolucion; hoyTienda: string; onActivar: () => void }) {
  const activa = r.activa === 1;
  const { porcentaje, porAgotarse } = consumoResolucion(r);
  // An expired range says so instead of "activa": the DIAN validates no invoice numbered from it.
  const vigencia = vigenciaResolucion(r, hoyTienda);
  return (
    <ClayCard padding="lg" role="group" aria-label={`Resolución ${r.prefijo} ${r.numero_resolucion}`}>
      <div className="flex items-start gap-3">
        <span
          className={cn(
            'flex h-11 w-11 flex-shrink-0 items-center justify-center rounded-clay-md',
            activa ? 'bg-brand-100 text-brand-700' : 'bg-clay-sunken text-clay-soft',
          )}
        >
          <FileDigit className="h-5 w-5" aria-hidden="true" />
        </span>
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <span className="font-mono text-body-lg font-bold text-clay-ink">{r.prefijo}</span>
            {vigencia?.vencida ? (
              <ClayBadge tone="danger" dot>
                vencida
              </ClayBadge>
            ) : activa ? (
              <ClayBadge tone="brand" dot>
                <CircleCheck className="h-3.5 w-3.5" aria-hidden="true" />
                activa
              </ClayBadge>
            ) : (
              <ClayBadge tone="neutral">inactiva</ClayBadge>
            )}
            {activa && porAgotarse && (
              <ClayBadge tone="warn" dot>
                por agotarse
              </ClayBadge>
            )}
          </div>
          <p className="mt-1 text-caption text-clay-muted">
            {`Resolución ${r.numero_resolucion} · Rango ${r.desde}–${r.hasta}`}
          </p>
          {vigencia?.vencida && (
            <p className="mt-0.5 text-caption font-medium text-accent-coral">{`Venció el ${formatDate(vigencia.vence)}`}</p>
          )}
        </div>
        {!activa && (
          <ClayButton variant="soft" size="sm" onClick={onActivar}>
            <Play className="h-4 w-4" aria-hidden="true" />
            Activar
          </ClayButton>
        )}
      </div>
      <ClayProgress
        className="mt-4"
        label={`Consumo ${r.consecutivo_actual} / ${r.hasta}`}
        value={porcentaje}
        showValue
        tone={porAgotarse ? 'amber' : 'brand'}
      />
    </ClayCard>
  );
}

function FormResolucion({
  form,
  error,
  guardando,
  onCambiar,
  onGuardar,
  onCerrar,
}: {
  form: NuevaResolucion;
  error: string | null;
  guardando: boolean;
  onCambiar: (cambios: Partial<NuevaResolucion>) => void;
  onGuardar: () => void;
  onCerrar: () => void;
}) {
  function enviar(e: FormEvent) {
    e.preventDefault();
    onGuardar();
  }
  return (
    <ClayModal
      open
      onClose={onCerrar}
      title="Nueva resolución DIAN"
      description="Los datos vienen en el PDF que te da la DIAN"
    >
      <form className="space-y-4" noValidate onSubmit={enviar}>
        <div className="grid grid-cols-[7rem_1fr] gap-3">
          <ClayInput
            name="prefijo"
            label="Prefijo"
            placeholder="SETP"
            maxLength={4}
            value={form.prefijo}
            onChange={(e) => onCambiar({ prefijo: e.target.value.toUpperCase() })}
          />
          <ClayInput
            name="numero_resolucion"
            label="Nº resolución DIAN"
            placeholder="18760000001"
            value={form.numero_resolucion}
            onChange={(e) => onCambiar({ numero_resolucion: e.target.value })}
          />
        </div>
        <ClayInput
          name="fecha_resolucion"
          label="Fecha resolución"
          type="date"
          value={form.fecha_resolucion}
          onChange={(e) => onCambiar({ fecha_resolucion: e.target.value })}
        />
        <div className="grid grid-cols-2 gap-3">
          <ClayInput
            name="desde"
            label="Desde"
            type="number"
            value={String(form.desde)}
            onChange={(e) => onCambiar({ desde: numero(e.target.value) })}
          />
          <ClayInput
            name="hasta"
            label="Hasta"
            type="number"
            value={String(form.hasta)}
            onChange={(e) => onCambiar({ hasta: numero(e.target.value) })}
          />
        </div>
        <ClayInput
          name="vigencia_meses"
          label="Vigencia (meses)"
          type="number"
          hint="Usualmente 24 meses"
          value={String(form.vigencia_meses)}
          onChange={(e) => onCambiar({ vigencia_meses: numero(e.target.value) })}
        />
        <label className="flex items-start gap-3 rounded-clay-md bg-clay-sunken p-3">
          <input
            type="checkbox"
            name="activa"
            className="mt-1 h-4 w-4 accent-brand-500"
            checked={form.activa}
            onChange={(e) => onCambiar({ activa: e.target.checked })}
          />
          <span>
            <span className="block text-body font-medium text-clay-ink">Activar al guardar</span>
            <span className="block text-caption text-clay-muted">La usaremos para numerar desde la próxima factura</span>
          </span>
        </label>
        {error && (
          <p role="alert" className="flex items-center gap-2 text-caption font-medium text-accent-coral">
            <TriangleAlert className="h-4 w-4 flex-shrink-0" aria-hidden="true" />
            {error}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <ClayButton type="button" variant="ghost" onClick={onCerrar}>
            Cancelar
          </ClayButton>
          <ClayButton type="submit" loading={guardando}>
            Guardar
          </ClayButton>
        </div>
      </form>
    </ClayModal>
  );
}

/** The DIAN numbering ranges: their consumption, a new one, and which one numbers the invoices. */
export default function ResolucionesPage() {
  const ctx = useContexto();
  const toast = useToast();
  const queryClient = useQueryClient();
  const { data: resoluciones } = useQuery({
    queryKey: CLAVE_RESOLUCIONES,
    queryFn: () => consulta(ctx, null, listarResoluciones),
  });
  const [abierto, setAbierto] = useState(false);
  const hoyTienda = hoy();
  const [form, setForm] = useState<NuevaResolucion>(formInicial);
  const [error, setError] = useState<string | null>(null);
  const [guardando, setGuardando] = useState(false);

  const refrescar = () => void queryClient.invalidateQueries({ queryKey: CLAVE_RESOLUCIONES });
  const cerrar = useCallback(() => {
    setAbierto(false);
    setError(null);
  }, []);

  async function guardar() {
    setError(null);
    const invalido = validarResolucion(form);
    if (invalido) {
      setError(invalido);
      return;
    }
    setGuardando(true);
    try {
      await crearResolucion(ctx, form);
      toast.success(
        'Resolución cargada',
        form.activa ? 'Ya está activa, vas a usarla al emitir' : 'Activala cuando la quieras usar',
      );
      setAbierto(false);
      setForm(formInicial());
      refrescar();
    } catch (e) {
      setError(mensaje(e));
    } finally {
      setGuardando(false);
    }
  }

  async function activar(id: number) {
    try {
      await activarResolucion(ctx, id);
      toast.success('Resolución activada');
      refrescar();
    } catch (e) {
      toast.error('No se pudo activar', e);
    }
  }

  const botonNueva = (
    <ClayButton size="lg" onClick={() => setAbierto(true)} aria-label="Nueva">
      <Plus className="h-5 w-5" aria-hidden="true" />
      <span className="hidden sm:inline">Nueva</span>
    </ClayButton>
  );

  return (
    <div className="space-y-5">
      <header className="flex items-center justify-between gap-4">
        <div className="hidden lg:block">
          <h1 className="text-h1 font-semibold text-clay-ink">Numeración DIAN</h1>
          <p className="text-caption text-clay-muted">Rangos de factura autorizados por la DIAN</p>
        </div>
        <div className="ml-auto">{botonNueva}</div>
      </header>

      {!resoluciones ? (
        <ClayCard padding="lg">
          <ClayTableSkeleton rows={5} cols={5} />
        </ClayCard>
      ) : resoluciones.length === 0 ? (
        <>
          <ClayCard padding="lg">
            <ClayEmptyState
              title="Necesitás una resolución DIAN"
              description="Sin esto no podés emitir facturas electrónicas. La DIAN te autoriza un rango de números (ej. del 1 al 5000) con un prefijo."
              action={
                <ClayButton size="lg" onClick={() => setAbierto(true)}>
                  <Plus className="h-5 w-5" aria-hidden="true" />
                  Cargar resolución
                </ClayButton>
              }
            />
          </ClayCard>
          <ClayHelper tone="help" title="¿Cómo la consigo?">
            Entrá a{' '}
            <a href={PORTAL_DIAN} target="_blank" rel="noreferrer" className="font-semibold underline">
              www.dian.gov.co
            </a>{' '}
            → “Factura Electrónica” → “Solicitar rangos”. La DIAN te genera un documento PDF con el número de
            resolución, el prefijo y el rango autorizado. Todo eso lo cargás acá.
          </ClayHelper>
        </>
      ) : (
        <>
          <div className="space-y-3">
            {resoluciones.map((r) => (
              <TarjetaResolucion key={r.id} r={r} hoyTienda={hoyTienda} onActivar={() => void activar(r.id)} />
            ))}
          </div>
          <ClayHelper tone="info">
            <strong>Solo una resolución activa a la vez.</strong> El POS usa la que esté activa para numerar
            automáticamente cada factura. Cuando se agote, pedí otra a la DIAN y cargala acá.
          </ClayHelper>
        </>
      )}

      {abierto && (
        <FormResolucion
          form={form}
          error={error}
          guardando={guardando}
          onCambiar={(cambios) => setForm((f) => ({ ...f, ...cambios }))}
          onGuardar={() => void guardar()}
          onCerrar={cerrar}
        />
      )}
    </div>
  );
}
