import { useState, type FormEvent } from 'react';
import { Link } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { Building2, Check, ExternalLink, Plus, Trash2 } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, ClaySelect, useConfirm, useToast } from '../../components';
import { CamposNitDv } from '../../components/CamposNitDv';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayHelper } from '../../components/ClayHelper';
import { AVISO_BORRAR_EMPRESA, borrarEmpresa, crearEmpresa, type Empresa } from '../../domain/empresas/empresas';
import { esDuplicado } from '../../domain/errores';
import { cn } from '../../components/cn';
import { contextoActual } from '../../state/contexto';
import { useEmpresa, useEmpresaActiva, useEmpresasList } from '../../state/empresa';

interface FormEmpresa {
  nit: string;
  dv: string;
  razon_social: string;
  nombre_comercial: string;
  regimen: string;
  responsable_iva: string;
}

const FORM_INICIAL: FormEmpresa = {
  nit: '',
  dv: '',
  razon_social: '',
  nombre_comercial: '',
  regimen: 'simple',
  responsable_iva: '0',
};

function textoRegimen(e: Empresa): string {
  const regimen = e.regimen === 'simple' ? 'Régimen simple' : e.regimen === 'comun' ? 'Régimen común' : 'No responsable de IVA';
  return e.responsable_iva !== 0 ? `${regimen} · Responsable IVA` : regimen;
}

function NuevaEmpresaForm({
  form,
  creando,
  onCambiar,
  onCrear,
  onCancelar,
}: {
  form: FormEmpresa;
  creando: boolean;
  onCambiar: (cambios: Partial<FormEmpresa>) => void;
  onCrear: () => void;
  onCancelar: () => void;
}) {
  function enviar(e: FormEvent) {
    e.preventDefault();
    onCrear();
  }
  return (
    <ClayCard padding="lg">
      <h2 className="text-h2 font-semibold text-clay-ink">Nueva empresa</h2>
      <p className="mt-0.5 text-caption text-clay-muted">
        Podés editarla después desde{' '}
        <Link to="/empresa" className="font-semibold text-brand-700 hover:underline">
          Datos de la empresa
        </Link>
        .
      </p>
      <form className="mt-4 space-y-4" noValidate onSubmit={enviar}>
        <CamposNitDv
          prefijoNombre="nueva_"
          placeholderDv="7"
          nit={form.nit}
          dv={form.dv}
          onNit={(nit) => onCambiar({ nit })}
          onDv={(dv) => onCambiar({ dv })}
        />
        <ClayInput
          name="nueva_razon_social"
          label="Razón social *"
          placeholder="Comercializadora Andina SAS"
          value={form.razon_social}
          onChange={(e) => onCambiar({ razon_social: e.target.value })}
        />
        <ClayInput
          name="nueva_nombre_comercial"
          label="Nombre comercial (opcional)"
          placeholder="Andina Express"
          value={form.nombre_comercial}
          onChange={(e) => onCambiar({ nombre_comercial: e.target.value })}
        />
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          <ClaySelect
            name="nueva_regimen"
            label="Régimen"
            value={form.regimen}
            onChange={(e) => onCambiar({ regimen: e.target.value })}
          >
            <option value="simple">Régimen simple</option>
            <option value="comun">Régimen común</option>
            <option value="no_responsable">No responsable de IVA</option>
          </ClaySelect>
          <ClaySelect
            name="nueva_responsable_iva"
            label="Responsable de IVA"
            value={form.responsable_iva}
            onChange={(e) => onCambiar({ responsable_iva: e.target.value })}
          >
            <option value="0">No</option>
            <option value="1">Sí</option>
          </ClaySelect>
        </div>
        <div className="flex justify-end gap-2">
          <ClayButton type="button" variant="ghost" onClick={onCancelar}>
            Cancelar
          </ClayButton>
          <ClayButton type="submit" disabled={creando}>
            {creando ? 'Creando…' : 'Crear empresa'}
          </ClayButton>
        </div>
      </form>
    </ClayCard>
  );
}

function TarjetaEmpresa({
  empresa,
  activa,
  unica,
  onUsar,
  onBorrar,
}: {
  empresa: Empresa;
  activa: boolean;
  unica: boolean;
  onUsar: () => void;
  onBorrar: () => void;
}) {
  const nombre = empresa.nombre_comercial || empresa.razon_social;
  const nit = empresa.dv ? `${empresa.nit}-${empresa.dv}` : empresa.nit;
  return (
    <ClayCard padding="lg" aria-label={nombre} role="group" className={cn(activa && 'ring-2 ring-brand-500')}>
      <div className="flex items-start gap-3">
        <span className="flex h-11 w-11 flex-shrink-0 items-center justify-center rounded-clay-md bg-brand-100 text-brand-700">
          <Building2 className="h-5 w-5" aria-hidden="true" />
        </span>
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <h3 className="truncate text-body-lg font-bold text-clay-ink">{nombre}</h3>
            {activa && (
              <ClayBadge tone="brand" dot>
                activa
              </ClayBadge>
            )}
          </div>
          <p className="mt-0.5 text-caption text-clay-muted">
            NIT {nit} · {empresa.razon_social}
          </p>
          <p className="text-caption text-clay-soft">{textoRegimen(empresa)}</p>
        </div>
      </div>
      <div className="mt-4 flex justify-end gap-2">
        {activa ? (
          <Link
            to="/empresa"
            className="inline-flex h-9 items-center gap-1.5 rounded-clay-sm px-3 text-caption font-semibold text-clay-ink hover:bg-clay-sunken"
          >
            <ExternalLink className="h-4 w-4" aria-hidden="true" />
            Editar datos
          </Link>
        ) : (
          <ClayButton type="button" variant="soft" size="sm" onClick={onUsar}>
            <Check className="h-4 w-4" aria-hidden="true" />
            Usar esta
          </ClayButton>
        )}
        <ClayButton
          type="button"
          variant="outline"
          size="sm"
          aria-label="Eliminar"
          title={unica ? 'No podés eliminar la única empresa' : 'Eliminar'}
          disabled={unica}
          onClick={onBorrar}
          className="border-accent-coral/40 text-accent-coral hover:border-accent-coral"
        >
          <Trash2 className="h-4 w-4" aria-hidden="true" />
        </ClayButton>
      </div>
    </ClayCard>
  );
}

/** Every company of this database: create, switch and delete. */
export default function EmpresasPage() {
  const queryClient = useQueryClient();
  const toast = useToast();
  const confirm = useConfirm();
  const { empresaId, cambiar } = useEmpresa();
  const { data: empresas } = useEmpresasList();
  const [abierto, setAbierto] = useState(false);
  const [form, setForm] = useState<FormEmpresa>(FORM_INICIAL);
  const [creando, setCreando] = useState(false);

  async function crear() {
    if (!form.nit.trim() || !form.razon_social.trim()) {
      toast.error('Faltan datos', 'NIT y razón social son obligatorios');
      return;
    }
    setCreando(true);
    try {
      const id = await crearEmpresa(contextoActual(), {
        nit: form.nit.trim(),
        dv: form.dv.trim() || null,
        razon_social: form.razon_social.trim(),
        nombre_comercial: form.nombre_comercial.trim() || null,
        regimen: form.regimen,
        responsable_iva: form.responsable_iva === '1' ? 1 : 0,
      });
      useEmpresaActiva.getState().anotar(id);
      toast.celebrate('Empresa creada', 'Ya es la empresa activa');
      setAbierto(false);
      setForm(FORM_INICIAL);
      void queryClient.invalidateQueries();
    } catch (error) {
      if (esDuplicado(error)) toast.error('NIT duplicado', 'Ya existe una empresa con ese NIT');
      else toast.error('No se pudo crear', error);
    } finally {
      setCreando(false);
    }
  }

  async function usar(empresa: Empresa) {
    try {
      await cambiar(contextoActual(), empresa.id);
      toast.info('Cambiaste de empresa', empresa.razon_social);
    } catch (error) {
      toast.error('No se pudo cambiar de empresa', error);
    }
  }

  async function borrar(empresa: Empresa) {
    const si = await confirm({
      title: `¿Eliminar ${empresa.razon_social}?`,
      description: AVISO_BORRAR_EMPRESA,
      tone: 'danger',
      confirmLabel: 'Sí, eliminar',
    });
    if (!si) return;
    try {
      useEmpresaActiva.getState().anotar(await borrarEmpresa(contextoActual(), empresa.id));
      toast.success('Empresa eliminada');
      void queryClient.invalidateQueries();
    } catch (error) {
      toast.error('No se pudo eliminar', error);
    }
  }

  return (
    <div className="space-y-5">
      <div className="flex items-center justify-between gap-3">
        <div className="hidden lg:block">
          <h1 className="text-h1 font-bold text-clay-ink">Empresas</h1>
          <p className="text-body text-clay-muted">Gestioná varias empresas desde una sola instalación.</p>
        </div>
        <ClayButton type="button" className="ml-auto" onClick={() => setAbierto((a) => !a)}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          {abierto ? 'Cancelar' : 'Nueva empresa'}
        </ClayButton>
      </div>

      {empresas && empresas.length <= 1 && (
        <ClayHelper tone="tip" title="¿Para qué sirve esto?">
          Si sos contador público o llevás la contabilidad de varios negocios, podés tener una empresa por cliente y
          cambiar entre ellas desde el selector del sidebar. Cada empresa tiene sus propios clientes, productos,
          facturas y reportes.
        </ClayHelper>
      )}

      {abierto && (
        <NuevaEmpresaForm
          form={form}
          creando={creando}
          onCambiar={(cambios) => setForm((f) => ({ ...f, ...cambios }))}
          onCrear={() => void crear()}
          onCancelar={() => setAbierto(false)}
        />
      )}

      {!empresas ? (
        <p className="text-body text-clay-muted">Cargando empresas…</p>
      ) : (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
          {empresas.map((empresa) => (
            <TarjetaEmpresa
              key={empresa.id}
              empresa={empresa}
              activa={empresa.id === empresaId}
              unica={empresas.length <= 1}
              onUsar={() => void usar(empresa)}
              onBorrar={() => void borrar(empresa)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
