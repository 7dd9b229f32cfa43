import { useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Plus, Truck } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, ClaySelect, useToast } from '../../components';
import { DialogoFormulario } from '../../components/DialogoFormulario';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { ClayTableSkeleton } from '../../components/ClayTableSkeleton';
import {
  REGIMENES_PROVEEDOR,
  TIPOS_DOCUMENTO_PROVEEDOR,
  clavesProveedores,
  consultarProveedores,
  crearProveedor,
  type NuevoProveedor,
  type Proveedor,
} from '../../domain/proveedores/proveedores';
import { contextoActual, useContexto } from '../../state/contexto';

const FORM_INICIAL: Required<NuevoProveedor> = {
  tipo_documento: 'NIT',
  numero_documento: '',
  nombre: '',
  regimen: 'comun',
  email: '',
  telefono: '',
};

const claveLista = (empresaId: number | null) => clavesProveedores(empresaId, 'proveedores');

export function NuevoProveedorDialog({
  open,
  form,
  onCambiar,
  onClose,
  onGuardado,
}: {
  open: boolean;
  form: Required<NuevoProveedor>;
  onCambiar: (cambios: Partial<NuevoProveedor>) => void;
  onClose: () => void;
  onGuardado: () => void;
}) {
  const toast = useToast();
  const queryClient = useQueryClient();
  const [guardando, setGuardando] = useState(false);
  const completo = form.nombre.trim() !== '' && form.numero_documento.trim() !== '';

  async function guardar(e?: FormEvent) {
    e?.preventDefault();
    if (!completo || guardando) return;
    const ctx = contextoActual();
    setGuardando(true);
    try {
      await crearProveedor(ctx, form);
      toast.success(`"${form.nombre}" guardado`);
      onGuardado();
      void queryClient.invalidateQueries({ queryKey: claveLista(ctx.empresaId) });
    } catch (error) {
      toast.error('No se pudo guardar', error);
    } finally {
      setGuardando(false);
    }
  }

  return (
    <DialogoFormulario
      open={open}
      onClose={onClose}
      title="Nuevo proveedor"
      formId="nuevo-proveedor"
      accion="Guardar"
      deshabilitado={!completo}
      guardando={guardando}
      onSubmit={guardar}
      alinear="inicio"
    >
      <div className="grid grid-cols-[10rem_1fr] gap-3">
        <ClaySelect
          name="proveedor_tipo"
          label="Tipo"
          value={form.tipo_documento}
          onChange={(e) => onCambiar({ tipo_documento: e.target.value as NuevoProveedor['tipo_documento'] })}
        >
          {TIPOS_DOCUMENTO_PROVEEDOR.map((t) => (
            <option key={t.value} value={t.value}>
              {t.label}
            </option>
          ))}
        </ClaySelect>
        <ClayInput
          name="proveedor_numero"
          label="Número"
          inputMode="numeric"
          value={form.numero_documento}
          onChange={(e) => onCambiar({ numero_documento: e.target.value })}
        />
      </div>
      <ClayInput
        name="proveedor_nombre"
        label="Nombre o razón social"
        value={form.nombre}
        onChange={(e) => onCambiar({ nombre: e.target.value })}
      />
      <ClaySelect
        name="proveedor_regimen"
        label="Régimen"
        value={form.regimen}
        onChange={(e) => onCambiar({ regimen: e.target.value as NuevoProveedor['regimen'] })}
      >
        {REGIMENES_PROVEEDOR.map((r) => (
          <option key={r.value} value={r.value}>
            {r.label}
          </option>
        ))}
      </ClaySelect>
      <ClayInput
        name="proveedor_correo"
        label="Correo"
        type="email"
        value={form.email}
        onChange={(e) => onCambiar({ email: e.target.value })}
      />
      <ClayInput
        name="proveedor_telefono"
        label="Teléfono"
        type="tel"
        inputMode="tel"
        value={form.telefono}
        onChange={(e) => onCambiar({ telefono: e.target.value })}
      />
    </DialogoFormulario>
  );
}

function TarjetaProveedor({ p }: { p: Proveedor }) {
  return (
    <ClayCard padding="md" className="flex items-center gap-3" role="group" aria-label={p.nombre}>
      <span className="flex h-11 w-11 flex-shrink-0 items-center justify-center rounded-clay-md bg-amber-100 text-amber-700">
        <Truck className="h-5 w-5" aria-hidden="true" />
      </span>
      <div className="min-w-0">
        <p className="truncate font-semibold text-clay-ink">{p.nombre}</p>
        <p className="truncate text-caption text-clay-muted">
          {p.tipo_documento} {p.numero_documento}
          {p.regimen ? ` · ${p.regimen}` : ''}
          {p.telefono ? ` · ${p.telefono}` : ''}
        </p>
      </div>
    </ClayCard>
  );
}

/** The active company's suppliers, to tie expenses to a tax id and a regime. */
export default function ProveedoresPage() {
  const ctx = useContexto();
  const { data: proveedores } = useQuery({
    queryKey: claveLista(ctx.empresaId),
    queryFn: () => consultarProveedores(ctx),
    enabled: ctx.empresaId != null,
  });
  const [abierto, setAbierto] = useState(false);
  // Kept while the dialog is closed: only a successful save starts it afresh.
  const [form, setForm] = useState(FORM_INICIAL);

  return (
    <div className="space-y-5">
      <div className="flex items-center justify-between gap-3">
        <div className="hidden lg:block">
          <h1 className="text-h1 font-bold text-clay-ink">Proveedores</h1>
          <p className="text-body text-clay-muted">Quiénes te venden — para gastos con NIT</p>
        </div>
        <ClayButton type="button" size="lg" className="ml-auto" aria-label="Nuevo" onClick={() => setAbierto(true)}>
          <Plus className="h-5 w-5" aria-hidden="true" />
          <span className="hidden sm:inline">Nuevo</span>
        </ClayButton>
      </div>

      {!proveedores ? (
        <ClayCard padding="none">
          <ClayTableSkeleton rows={5} cols={4} />
        </ClayCard>
      ) : proveedores.length === 0 ? (
        <ClayCard>
          <ClayEmptyState
            title="Sin proveedores registrados"
            description="Opcional. Cargalos si querés asociar los gastos a un proveedor específico con NIT y régimen."
            action={
              <ClayButton type="button" onClick={() => setAbierto(true)}>
                <Plus className="h-4 w-4" aria-hidden="true" />
                Agregar primer proveedor
              </ClayButton>
            }
          />
        </ClayCard>
      ) : (
        <div className="grid gap-3 md:grid-cols-2 xl:grid-cols-3">
          {proveedores.map((p) => (
            <TarjetaProveedor key={p.id} p={p} />
          ))}
        </div>
      )}

      <NuevoProveedorDialog
        open={abierto}
        form={form}
        onCambiar={(cambios) => setForm((f) => ({ ...f, ...cambios }))}
        onClose={() => setAbierto(false)}
        onGuardado={() => {
          setForm(FORM_INICIAL);
          setAbierto(false);
        }}
      />
    </div>
  );
}
