import { useRef, useState, type ChangeEvent, type ReactNode } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ImageIcon } from 'lucide-react';
import { ClayButton, ClayCard, ClayInput, ClaySelect, useToast } from '../../components';
import { CamposNitDv } from '../../components/CamposNitDv';
import { ClayHelper } from '../../components/ClayHelper';
import { useEdicionLeida } from '../../components/formularioDialogo';
import { ArchivoElegido, dataUrlDeArchivo } from '../../domain/archivos';
import { consulta } from '../../domain/contexto';
import { detalleDeError, FalloExplicado, FalloNube, mensajeDeError } from '../../domain/errores';
import {
  LOGO_MAX_BYTES,
  claveEmpresa,
  claveEmpresas,
  guardarDatosEmpresa,
  leerEmpresa,
  type Empresa,
} from '../../domain/empresas/empresas';
import { contextoActual, useContexto } from '../../state/contexto';
import { useEmpresaActiva } from '../../state/empresa';
import { PRODUCT_WEB_URL } from '../../state/marca';
import { cloudPushEmpresa, isOnline, RechazoNube } from '../../state/nube/sync';

function Tarjeta({ titulo, linea, children }: { titulo: string; linea?: string; children: ReactNode }) {
  return (
    <ClayCard padding="lg">
      <h2 className="text-h2 font-semibold text-clay-ink">{titulo}</h2>
      {linea && <p className="mt-0.5 text-caption text-clay-muted">{linea}</p>}
      <div className="mt-4 space-y-4">{children}</div>
    </ClayCard>
  );
}

/** The active company's fiscal and contact data, as printed on its invoices. */
export default function EmpresaPage() {
  const activaId = useEmpresaActiva((s) => s.activaId);
  // Each company's form is its own: another active company starts it again from that company's row.
  return <FormularioEmpresa key={activaId ?? 'ninguna'} activaId={activaId} />;
}

function FormularioEmpresa({ activaId }: { activaId: number | null }) {
  const ctx = useContexto();
  const queryClient = useQueryClient();
  const toast = useToast();
  const picker = useRef<HTMLInputElement>(null);
  const [guardando, setGuardando] = useState(false);
  // Read afresh each time the page opens (a read that fails is said and tried again by the frame);
  // the form starts from it, and refreshes after writes never throw away what is being edited.
  // The row as read (`leida`) goes beside the working copy: a save writes only what differs.
  const { data: fila } = useQuery({
    queryKey: [...claveEmpresa(activaId), 'edicion'],
    queryFn: () => consulta(ctx, 'empresas', (h) => leerEmpresa(h, activaId as number)),
    enabled: activaId !== null,
    gcTime: 0,
  });
  const { form: copia, antes: leida, cambiar, guardado } = useEdicionLeida(fila ?? undefined);

  if (!copia) {
    return <p className="py-16 text-center text-body text-clay-muted">Cargando empresa…</p>;
  }

  async function elegirLogo(e: ChangeEvent<HTMLInputElement>) {
    const input = e.currentTarget;
    const archivo = input.files?.[0];
    // Cleared every time, so choosing the same file again is noticed.
    input.value = '';
    if (!archivo) return;
    const elegido = new ArchivoElegido(archivo);
    if (elegido.tamano > LOGO_MAX_BYTES) {
      toast.error('Logo muy grande', 'Usá una imagen de menos de 300 KB');
      return;
    }
    try {
      const dataUrl = await dataUrlDeArchivo(elegido);
      cambiar({ logo_base64: dataUrl });
      toast.info('Logo cargado', 'Guardá los cambios para que se aplique');
    } catch (error) {
      toast.error('No se pudo leer el logo', error);
    }
  }

  async function guardar() {
    if (!copia) return;
    setGuardando(true);
    try {
      try {
        await guardarDatosEmpresa(contextoActual(), copia.id, { antes: leida, ahora: copia });
        // What was saved is what the next save starts from.
        guardado(copia);
        toast.success('Empresa actualizada', 'Los cambios aparecen en las próximas facturas');
        void queryClient.invalidateQueries({ queryKey: claveEmpresa(copia.id) });
        void queryClient.invalidateQueries({ queryKey: claveEmpresas() });
      } catch (error) {
        toast.error('No se pudo guardar', error);
        return;
      }
      try {
        if (await cloudPushEmpresa(copia.id)) {
          toast.info('Sincronizado con la nube', `Los datos también se guardaron en ${PRODUCT_WEB_URL}.`);
        }
      } catch (error) {
        if (error instanceof RechazoNube) {
          // A refusal does not go away by itself: retrying later would fail the same way.
          toast.error('Guardado local', `${error.message} Los cambios quedaron solo en este equipo.`);
        } else if (!isOnline() || (error instanceof FalloNube && error.sinConexion)) {
          // The periodic cloud sync sends the company later.
          toast.info('Guardado local', 'Sin conexión ahora; se sincronizará cuando vuelva.');
        } else {
          // The cloud answered with a failure: said as such, its own words under "Detalle".
          toast.error(
            'La nube no guardó los cambios',
            new FalloExplicado(
              `${mensajeDeError(error)} Los cambios quedaron guardados en este equipo y se vuelven a enviar en la próxima sincronización.`,
              detalleDeError(error),
            ),
          );
        }
      }
    } finally {
      setGuardando(false);
    }
  }

  return (
    <div className="mx-auto max-w-3xl space-y-5">
      <div className="hidden lg:block">
        <h1 className="text-h1 font-bold text-clay-ink">Datos de tu empresa</h1>
        <p className="text-body text-clay-muted">Lo que aparece en tus facturas electrónicas</p>
      </div>

      <Tarjeta titulo="Logo" linea="Aparece arriba de tus facturas">
        <div className="flex flex-wrap items-center gap-4">
          <div className="flex h-24 w-24 items-center justify-center overflow-hidden rounded-clay-md bg-clay-sunken shadow-clay-inset-sm">
            {copia.logo_base64 ? (
              <img src={copia.logo_base64} alt="Logo de la empresa" className="h-full w-full object-contain" />
            ) : (
              <ImageIcon className="h-8 w-8 text-clay-soft" aria-hidden="true" />
            )}
          </div>
          <input
            ref={picker}
            type="file"
            accept="image/*"
            className="hidden"
            aria-label="Archivo del logo"
            onChange={(e) => void elegirLogo(e)}
          />
          <div className="flex flex-col gap-2">
            <div className="flex gap-2">
              <ClayButton type="button" variant="soft" size="sm" onClick={() => picker.current?.click()}>
                {copia.logo_base64 ? 'Cambiar' : 'Subir logo'}
              </ClayButton>
              {copia.logo_base64 && (
                <ClayButton type="button" variant="ghost" size="sm" onClick={() => cambiar({ logo_base64: null })}>
                  Quitar
                </ClayButton>
              )}
            </div>
            <p className="text-caption text-clay-soft">Máximo 300 KB. PNG o JPG con fondo transparente o blanco.</p>
          </div>
        </div>
      </Tarjeta>

      <Tarjeta titulo="Datos fiscales">
        <CamposNitDv
          nit={copia.nit}
          dv={copia.dv ?? ''}
          onNit={(nit) => cambiar({ nit })}
          onDv={(dv) => cambiar({ dv })}
        />
        <ClayInput
          name="razon_social"
          label="Razón social *"
          value={copia.razon_social}
          onChange={(e) => cambiar({ razon_social: e.target.value })}
        />
        <ClayInput
          name="nombre_comercial"
          label="Nombre comercial"
          placeholder="Lo que aparece en el letrero"
          value={copia.nombre_comercial ?? ''}
          onChange={(e) => cambiar({ nombre_comercial: e.target.value })}
        />
        <ClaySelect
          name="regimen"
          label="Régimen"
          value={copia.regimen}
          onChange={(e) => cambiar({ regimen: e.target.value as Empresa['regimen'] })}
        >
          <option value="simple">Régimen Simple</option>
          <option value="comun">Régimen Común</option>
          <option value="no_responsable">No responsable de IVA</option>
        </ClaySelect>
        <ClayInput
          name="actividad_ciiu"
          label="Actividad CIIU"
          placeholder="Ej. 4711"
          hint="Código de tu actividad económica"
          value={copia.actividad_ciiu ?? ''}
          onChange={(e) => cambiar({ actividad_ciiu: e.target.value })}
        />
        <label className="flex cursor-pointer items-center gap-3 text-body text-clay-ink">
          <input
            type="checkbox"
            className="h-4 w-4 accent-brand-500"
            checked={copia.responsable_iva === 1}
            onChange={(e) => cambiar({ responsable_iva: e.target.checked ? 1 : 0 })}
          />
          Soy responsable de IVA
        </label>
      </Tarjeta>

      <Tarjeta titulo="Ubicación y contacto">
        <ClayInput
          name="direccion"
          label="Dirección"
          placeholder="Calle 10 # 5-32, Barrio"
          value={copia.direccion ?? ''}
          onChange={(e) => cambiar({ direccion: e.target.value })}
        />
        <ClayInput
          name="ciudad_codigo"
          label="Ciudad (código DIAN)"
          placeholder="11001 (Bogotá)"
          hint="5 dígitos del DANE"
          value={copia.ciudad_codigo ?? ''}
          onChange={(e) => cambiar({ ciudad_codigo: e.target.value })}
        />
        <ClayInput
          name="departamento"
          label="Departamento"
          placeholder="Cundinamarca"
          value={copia.departamento ?? ''}
          onChange={(e) => cambiar({ departamento: e.target.value })}
        />
        <ClayInput
          name="telefono"
          label="Teléfono"
          type="tel"
          inputMode="tel"
          placeholder="300 123 4567"
          value={copia.telefono ?? ''}
          onChange={(e) => cambiar({ telefono: e.target.value })}
        />
        <ClayInput
          name="email"
          label="Correo"
          type="email"
          inputMode="email"
          placeholder="facturacion@tunegocio.co"
          value={copia.email ?? ''}
          onChange={(e) => cambiar({ email: e.target.value })}
        />
        <ClayHelper tone="info">
          Estos datos se usan en todas las facturas electrónicas que emitís. La ciudad y departamento son necesarios
          para Factus/DIAN.
        </ClayHelper>
      </Tarjeta>

      <div className="sticky bottom-[calc(4.5rem+var(--safe-bottom))] z-20 -mx-1 rounded-clay-lg bg-clay-base/90 p-1 backdrop-blur lg:bottom-0">
        <ClayButton type="button" size="xl" fullWidth loading={guardando} onClick={() => void guardar()}>
          Guardar cambios
        </ClayButton>
      </div>
    </div>
  );
}
