// The data tools of the settings page: the backup download and restore, and the demo data. The
// four buttons share one busy flag held by the page: while one runs, none can start.
import { useRef, useState, type ChangeEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Download, FlaskConical, Trash2, Upload } from 'lucide-react';
import { ClayButton, ClayInput, ClayModal, useConfirm, useToast } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import {
  CHECKSUM_NO_COINCIDE,
  exportarBackup,
  leerBackup,
  nombreBackup,
  pidePinDeAdministrador,
  restaurarBackup,
  type ProgresoBackup,
  type ProgresoLectura,
  type ProgresoRestauracion,
  type ResultadoRestauracion,
} from '../../domain/ajustes/backup';
import { ArchivoElegido } from '../../domain/archivos';
import { admiteDatosDemo, borrarDatosDemo, cargarDatosDemo } from '../../domain/ajustes/demo';
import { detalleDeError } from '../../domain/errores';
import { useAuth } from '../../state/auth-store';
import { dejarAvisoDeIngreso } from '../../state/aviso-de-ingreso';
import { contextoActual } from '../../state/contexto';
import { useEmpresa } from '../../state/empresa';
import { descargarBlob } from '../reportes/descargas';
import { Tarjeta, mensaje } from './comunes';

/** What the result box shows: a restore that went through, or the reason one was refused (and the raw text behind it). */
export type ResultadoMostrado = ResultadoRestauracion | { fallo: string; detalle: string | null };

const fallo = (error: unknown): ResultadoMostrado => ({ fallo: mensaje(error), detalle: detalleDeError(error) });

/**
 * The question for the PIN of one of the file's administrators: resolves to the PIN typed, or null
 * when the user gives up.
 */
function usePedirPinAdministrador() {
  const [pendiente, setPendiente] = useState<((pin: string | null) => void) | null>(null);
  const [pin, setPin] = useState('');
  const pedir = () =>
    new Promise<string | null>((resolve) => {
      setPin('');
      setPendiente(() => resolve);
    });
  const responder = (valor: string | null) => {
    pendiente?.(valor);
    setPendiente(null);
    setPin('');
  };
  const dialogo = (
    <ClayModal
      open={pendiente !== null}
      onClose={() => responder(null)}
      title="PIN de un administrador del backup"
      description="Los usuarios del backup reemplazan a los de este equipo y tu usuario no queda en él como administrador con tu PIN de ahora. Escribí el PIN de uno de sus administradores, así alguien va a poder administrar después."
      footer={
        <div className="flex justify-end gap-2">
          <ClayButton type="button" variant="ghost" onClick={() => responder(null)}>
            Cancelar
          </ClayButton>
          <ClayButton type="submit" form="form-pin-backup" disabled={pin === ''}>
            Restaurar
          </ClayButton>
        </div>
      }
    >
      <form
        id="form-pin-backup"
        className="py-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (pin !== '') responder(pin);
        }}
      >
        <ClayInput
          name="pin_administrador_backup"
          label="PIN de administrador"
          type="password"
          inputMode="numeric"
          autoComplete="off"
          autoFocus
          value={pin}
          onChange={(e) => setPin(e.target.value)}
        />
      </form>
    </ClayModal>
  );
  return { pedir, dialogo };
}

/** The first line of a restore's result, in the card and on the login screen alike. */
const resumenRestauracion = (r: ResultadoRestauracion) => `${r.tablas_restauradas} tablas · ${r.filas_totales} filas restauradas`;

const cifra = (n: number) => n.toLocaleString('es-CO');

const textoDescarga = (p: ProgresoBackup) => `Preparando el backup… ${cifra(Math.min(p.hechas, p.total))} de ${cifra(p.total)} filas`;

const textoLectura = (p: ProgresoLectura) =>
  `Revisando el archivo… ${p.total > 0 ? Math.floor((p.leidos / p.total) * 100) : 100} %`;

function textoRestauracion(p: ProgresoRestauracion): string {
  return p.fase === 'escribiendo'
    ? `Restaurando… ${cifra(p.hechas)} de ${cifra(p.total)} filas`
    : `Guardando en este equipo ${cifra(p.total)} filas… no cierres ni recargues la página`;
}

export interface HerramientasDatos {
  ocupado: boolean;
  setOcupado: (ocupado: boolean) => void;
}

export function CopiasSeguridadPanel({
  ocupado,
  setOcupado,
  resultado,
  setResultado,
}: HerramientasDatos & {
  resultado: ResultadoMostrado | null;
  setResultado: (r: ResultadoMostrado | null) => void;
}) {
  const queryClient = useQueryClient();
  const toast = useToast();
  const confirm = useConfirm();
  const selector = useRef<HTMLInputElement>(null);
  // What the tool under way has done so far, as the card says it.
  const [progreso, setProgreso] = useState<string | null>(null);
  const pinAdministrador = usePedirPinAdministrador();

  async function descargar() {
    setOcupado(true);
    try {
      const archivo = await exportarBackup(contextoActual(), { alAvanzar: (p) => setProgreso(textoDescarga(p)) });
      descargarBlob(archivo, nombreBackup(new Date()));
      toast.celebrate('Backup listo', 'Guardá este archivo en un lugar seguro');
    } catch (error) {
      toast.error('Falló el backup', error);
    } finally {
      setProgreso(null);
      setOcupado(false);
    }
  }

  async function restaurar(e: ChangeEvent<HTMLInputElement>) {
    const entrada = e.currentTarget;
    const escogido = entrada.files?.[0];
    if (!escogido) return;
    // Taken as it is now: the question below gives the user time to move or delete it.
    const archivo = new ArchivoElegido(escogido);
    setOcupado(true);
    setResultado(null);
    try {
      const si = await confirm({
        title: '¿Restaurar backup?',
        description:
          'Esto reemplaza TODOS los datos actuales (facturas, productos, empleados…) con los del archivo. No se puede deshacer.',
        confirmLabel: 'Sí, restaurar',
        tone: 'warning',
      });
      if (!si) return;
      let leido;
      try {
        leido = await leerBackup(contextoActual(), archivo, { alAvanzar: (p) => setProgreso(textoLectura(p)) });
      } catch (error) {
        toast.error('No se pudo restaurar', error);
        setResultado(fallo(error));
        return;
      }
      setProgreso(null);
      // A file whose contents do not match its checksum is restored only on a second, informed yes.
      if (leido.advertencias.includes(CHECKSUM_NO_COINCIDE)) {
        const igual = await confirm({
          title: 'El archivo no pasó la verificación',
          description: `${CHECKSUM_NO_COINCIDE}. ¿Restaurarlo de todos modos?`,
          confirmLabel: 'Restaurar igual',
          tone: 'danger',
        });
        if (!igual) return;
      }
      try {
        // Whoever restores must leave someone able to administer: when the file's users would not
        // keep this administrator with their PIN, the PIN of one of the file's administrators.
        let pin: string | null = null;
        if (await pidePinDeAdministrador(contextoActual(), leido)) {
          pin = await pinAdministrador.pedir();
          if (pin === null) return;
        }
        const r = await restaurarBackup(contextoActual(), leido, {
          pinAdministrador: pin,
          alAvanzar: (p) => setProgreso(textoRestauracion(p)),
        });
        if (!r.sesion_vigente) {
          // The remembered user is someone else (or nobody) in the restored users: sign in again.
          // The sign-out takes this card and every toast away, so the login screen tells what the
          // restore did and kept.
          dejarAvisoDeIngreso({
            titulo: 'Backup restaurado',
            resumen: resumenRestauracion(r),
            motivo: 'Los usuarios cambiaron: ingresá de nuevo.',
            avisos: r.advertencias,
          });
          useAuth.getState().logout();
          await queryClient.invalidateQueries();
          return;
        }
        setResultado(r);
        await queryClient.invalidateQueries();
        if (r.advertencias.length === 0) {
          toast.success('Backup restaurado', `${r.tablas_restauradas} tablas · ${r.filas_totales} filas`);
        } else {
          toast.info('Restauración con avisos', 'Revisá el detalle abajo');
        }
      } catch (error) {
        toast.error('No se pudo restaurar', error);
        setResultado(fallo(error));
      }
    } finally {
      setProgreso(null);
      setOcupado(false);
      // The same file can be chosen again.
      entrada.value = '';
    }
  }

  return (
    <Tarjeta titulo="Copias de seguridad" linea="Respaldá o restaurá todos tus datos">
      <ClayHelper tone="tip">
        Un backup guarda todos los datos del negocio: empresas, facturas, productos y recetas, clientes, mesas y pedidos,
        caja, cotizaciones, empleados, gastos, usuarios y configuración. Las claves de las integraciones no van en el
        archivo: se escriben de nuevo en cada equipo. Hacelo al menos una vez al mes.
      </ClayHelper>
      <div className="flex flex-wrap gap-2">
        <ClayButton onClick={() => void descargar()} disabled={ocupado}>
          <Download className="h-4 w-4" aria-hidden="true" /> Descargar backup
        </ClayButton>
        <ClayButton variant="outline" onClick={() => selector.current?.click()} disabled={ocupado}>
          <Upload className="h-4 w-4" aria-hidden="true" /> Restaurar
        </ClayButton>
        <input
          ref={selector}
          type="file"
          accept="application/json,.json"
          aria-label="Archivo de backup"
          tabIndex={-1}
          className="sr-only"
          onChange={(e) => void restaurar(e)}
        />
      </div>
      {pinAdministrador.dialogo}
      {progreso && (
        <p role="status" className="text-caption text-clay-muted">
          {progreso}
        </p>
      )}
      {resultado && 'fallo' in resultado && (
        <div role="region" aria-label="Resultado de la restauración" className="rounded-clay-md bg-clay-sunken p-3 text-caption">
          <p className="font-semibold text-red-700">No se restauró nada</p>
          <p className="text-clay-muted">{resultado.fallo}</p>
          {resultado.detalle && (
            <details className="mt-1 text-clay-muted">
              <summary className="cursor-pointer">Detalle</summary>
              <p className="mt-1 break-words font-mono text-[11px]">{resultado.detalle}</p>
            </details>
          )}
        </div>
      )}
      {resultado && !('fallo' in resultado) && (
        <div role="region" aria-label="Resultado de la restauración" className="rounded-clay-md bg-clay-sunken p-3 text-caption">
          <p className="font-semibold text-clay-ink">{resumenRestauracion(resultado)}</p>
          <p className={resultado.checksum_ok ? 'text-brand-700' : 'text-amber-700'}>
            {resultado.checksum_ok ? 'Integridad verificada ✓' : 'Aviso: checksum no coincide'}
          </p>
          {resultado.advertencias.length > 0 && (
            <ul className="mt-2 list-disc space-y-1 pl-5 text-clay-muted [overflow-wrap:anywhere]">
              {resultado.advertencias.map((a, i) => (
                <li key={i}>{a}</li>
              ))}
            </ul>
          )}
        </div>
      )}
    </Tarjeta>
  );
}

export function DatosPruebaPanel({ ocupado, setOcupado }: HerramientasDatos) {
  const queryClient = useQueryClient();
  const toast = useToast();
  const confirm = useConfirm();
  const { empresa } = useEmpresa();
  // Not offered until the company is known: a linked one never gets it.
  const ofrecerCarga = empresa !== undefined && admiteDatosDemo(empresa);

  async function cargar() {
    setOcupado(true);
    try {
      const r = await cargarDatosDemo(contextoActual());
      toast.celebrate('Datos de prueba cargados', `${r.productos} productos · ${r.facturas} facturas · ${r.empleados} empleados`);
      await queryClient.invalidateQueries();
    } catch (error) {
      toast.error('No se pudieron cargar', error);
    } finally {
      setOcupado(false);
    }
  }

  async function borrar() {
    setOcupado(true);
    try {
      const si = await confirm({
        title: '¿Borrar todos los datos?',
        description:
          'Se borran facturas, productos, clientes, empleados, gastos y notas. La empresa, ajustes y resolución DIAN NO se borran.',
        confirmLabel: 'Sí, borrar todo',
        tone: 'danger',
      });
      if (!si) return;
      await borrarDatosDemo(contextoActual());
      toast.success('Datos borrados', 'Listo para empezar de cero');
      await queryClient.invalidateQueries();
    } catch (error) {
      toast.error('No se pudo borrar', error);
    } finally {
      setOcupado(false);
    }
  }

  return (
    <Tarjeta titulo="Datos de prueba" linea="Cargá ejemplos para practicar sin miedo">
      {ofrecerCarga ? (
        <ClayHelper tone="tip">
          Cargamos una tienda de ejemplo con 8 productos, 3 clientes, 5 facturas, 4 gastos y 2 empleados, para que pruebes el
          punto de venta, veas el cierre del mes y emitas notas. Al final lo borrás todo.
        </ClayHelper>
      ) : (
        empresa?.cloud_id && (
          <ClayHelper tone="info">
            Esta empresa está vinculada a una empresa de la nube: los datos de prueba se subirían a sus libros reales y allá
            no se pueden borrar. Para practicar, usá una empresa que no esté en la nube.
          </ClayHelper>
        )
      )}
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
        {ofrecerCarga && (
          <ClayButton size="lg" onClick={() => void cargar()} disabled={ocupado}>
            <FlaskConical className="h-4 w-4" aria-hidden="true" /> Cargar datos de prueba
          </ClayButton>
        )}
        <ClayButton size="lg" variant="danger" onClick={() => void borrar()} disabled={ocupado}>
          <Trash2 className="h-4 w-4" aria-hidden="true" /> Borrar todos los datos
        </ClayButton>
      </div>
    </Tarjeta>
  );
}
