import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { CloudDownload, CloudUpload, Cloud, DatabaseZap } from 'lucide-react';
import { ClayButton, ClayInput, useConfirm, useToast } from '../../components';
import { ClayHelper } from '../../components/ClayHelper';
import { useEdicionLeida } from '../../components/formularioDialogo';
import { BloqueEnEspera, Leido } from '../../components/Leido';
import {
  algoSincronizado,
  syncCompleto,
  guardarConfigTurso,
  leerConfigTurso,
  leerUltimoSyncTurso,
  pingTurso,
  prepararTurso,
  pullTurso,
  pushTurso,
  verificarSchemaTurso,
  type SyncResumen,
  type TablaResultado,
} from '../../domain/ajustes/turso';
import { useAuth } from '../../state/auth-store';
import { dejarAvisoDeIngreso, type AvisoDeIngreso } from '../../state/aviso-de-ingreso';
import { contextoActual } from '../../state/contexto';
import { invocarNativo } from '../../state/nativo';
import { Estado, Tarjeta, useAjustesLeidos } from './comunes';
import { leerInstante, ZONA_TIENDA } from '../../domain/tiempo';

type Operacion = 'ninguna' | 'schema' | 'push' | 'pull';

const fechaHora = new Intl.DateTimeFormat('es-CO', { dateStyle: 'short', timeStyle: 'medium', timeZone: ZONA_TIENDA });

/** A stored time as the shop's date and time in Colombian Spanish; the text itself when unreadable. */
function fechaHoraSync(texto: string): string {
  const fecha = leerInstante(texto);
  return fecha ? fechaHora.format(fecha) : texto;
}

/** A failed table as the report lists it, on this card and on the login screen alike. */
const lineaDeFalla = (t: TablaResultado) => `${t.nombre}: ${t.error ?? ''}`;

/**
 * What a pull that ended the session leaves for the login screen: whether it took every table,
 * how much it brought, the notices of what it kept as this device had it and, after them, each
 * table that did not come down.
 */
function avisoDeBajada(r: SyncResumen): AvisoDeIngreso {
  const fallidas = r.tablas.filter((t) => !t.ok);
  const completa = syncCompleto(r);
  return {
    titulo: completa ? 'Bajada completa' : 'Bajada incompleta',
    resumen: completa
      ? `${r.total_filas} filas recuperadas`
      : `${r.total_filas} filas recuperadas; ${fallidas.length} de ${r.tablas.length} tablas no se bajaron.`,
    motivo: 'Los usuarios cambiaron con la bajada: ingresá de nuevo.',
    avisos: [...(r.avisos ?? []), ...fallidas.map(lineaDeFalla)],
  };
}

/** Copies the whole local database to a remote libSQL database and back (desktop window only). */
export function TursoPanel() {
  const queryClient = useQueryClient();
  const toast = useToast();
  const confirm = useConfirm();
  const invocar = invocarNativo() ?? undefined;
  const escritorio = invocar !== undefined;
  const leido = useAjustesLeidos('turso', async (h) => ({ config: await leerConfigTurso(h), ultimo: await leerUltimoSyncTurso(h) }));
  // The fields show the stored address and token once read; a save writes only what was changed.
  const { form: config, antes, cambiar, guardado } = useEdicionLeida(leido?.config);
  // A push or pull of this visit, over the time read: null until one got something through.
  const [ultimoAhora, setUltimo] = useState<string | null>(null);
  // Undefined until the stored one is read; null when there never was one.
  const ultimo = leido === undefined ? undefined : (ultimoAhora ?? leido.ultimo);
  const [conectado, setConectado] = useState(false);
  const [operacion, setOperacion] = useState<Operacion>('ninguna');
  const [probando, setProbando] = useState(false);
  const [reporte, setReporte] = useState<SyncResumen | null>(null);

  const url = config?.url ?? '';
  const token = config?.token ?? '';
  const faltanDatos = !config || url.trim() === '' || token.trim() === '';
  const ocupado = operacion !== 'ninguna';

  async function guardarYProbar() {
    if (!escritorio) {
      toast.error('Solo desktop', 'El sync cloud requiere la app de escritorio');
      return;
    }
    if (faltanDatos) {
      toast.error('Faltan datos', 'Pegá la URL de Turso y el auth token');
      return;
    }
    setProbando(true);
    try {
      const ctx = contextoActual();
      await guardarConfigTurso(ctx, { antes, ahora: config });
      guardado(config);
      await pingTurso(ctx, config, invocar);
      const faltan = await verificarSchemaTurso(ctx, config, invocar);
      if (faltan.length > 0) {
        toast.info('Conexión OK — falta schema', `${faltan.length} tablas no existen en Turso. Usá "Preparar Turso".`);
      } else {
        toast.success('Turso listo', 'Conexión y schema verificados');
      }
      setConectado(true);
    } catch (error) {
      toast.error('No conectó', error);
      setConectado(false);
    } finally {
      setProbando(false);
    }
  }

  async function preparar() {
    if (!config) return;
    setOperacion('schema');
    try {
      await prepararTurso(contextoActual(), config, invocar);
      toast.success('Schema creado', 'Las tablas están listas en Turso');
      setConectado(true);
    } catch (error) {
      toast.error('Falló el schema', error);
    } finally {
      setOperacion('ninguna');
    }
  }

  async function subir() {
    const si = await confirm({
      title: '¿Subir todo a la nube?',
      description:
        'Se reemplazan TODOS los datos en Turso con los de este equipo. Esta acción borra lo que haya en la nube y lo sustituye.',
      confirmLabel: 'Sí, subir',
      tone: 'warning',
    });
    if (!si || !config) return;
    setOperacion('push');
    try {
      const r = await pushTurso(contextoActual(), config, invocar);
      setReporte(r);
      const fallidas = r.tablas.filter((t) => !t.ok).length;
      if (algoSincronizado(r)) setUltimo(r.timestamp);
      if (fallidas === 0) {
        toast.celebrate('Subida completa', `${r.total_filas} filas en ${r.tablas.length} tablas`);
      } else if (algoSincronizado(r)) {
        toast.error('Subida incompleta', `${fallidas} de ${r.tablas.length} tablas no se subieron. Revisá el detalle abajo.`);
      } else {
        toast.error('Falló el push', 'Ninguna tabla se subió. Revisá el detalle abajo.');
      }
    } catch (error) {
      toast.error('Falló el push', error);
    } finally {
      setOperacion('ninguna');
    }
  }

  async function bajar() {
    const si = await confirm({
      title: '¿Bajar datos desde la nube?',
      description: 'Se reemplazan TODOS los datos locales con los de Turso. Se recomienda hacer backup antes.',
      confirmLabel: 'Sí, bajar',
      tone: 'danger',
    });
    if (!si || !config) return;
    setOperacion('pull');
    try {
      const r = await pullTurso(contextoActual(), config, invocar);
      if (r.sesion_vigente === false) {
        // The remembered user is someone else (or nobody) in the users that came down: sign in
        // again. The sign-out takes this card and every toast away, so the login screen tells
        // what the pull did, kept and missed.
        dejarAvisoDeIngreso(avisoDeBajada(r));
        useAuth.getState().logout();
        await queryClient.invalidateQueries();
        return;
      }
      setReporte(r);
      const fallidas = r.tablas.filter((t) => !t.ok).length;
      if (syncCompleto(r)) {
        setUltimo(r.timestamp);
        toast.success('Bajada completa', `${r.total_filas} filas recuperadas${r.avisos?.length ? '. Revisá los avisos abajo.' : ''}`);
      } else if (algoSincronizado(r)) {
        toast.error('Bajada incompleta', `${fallidas} de ${r.tablas.length} tablas no se bajaron. Revisá el detalle abajo.`);
      } else {
        toast.error('Falló el pull', 'Ninguna tabla se bajó. Revisá el detalle abajo.');
      }
      await queryClient.invalidateQueries();
    } catch (error) {
      toast.error('Falló el pull', error);
    } finally {
      setOperacion('ninguna');
    }
  }

  const bloqueado = !escritorio || faltanDatos || ocupado;
  return (
    <Tarjeta
      titulo="Sync a la nube (Turso)"
      linea="Accedé a tu contabilidad desde cualquier equipo, con backup automático."
      icono={Cloud}
      extra={<Leido de={config}>{() => <Estado activo={conectado} si="conectado" no="sin configurar" />}</Leido>}
    >
      {!escritorio && (
        <ClayHelper tone="warn">El sync a la nube solo funciona en la app de escritorio (no en el navegador).</ClayHelper>
      )}
      <ClayHelper tone="tip" title="¿Qué es Turso?">
        Turso es una base de datos SQLite en la nube. Creá una gratis en su sitio web, copiá la URL y el auth token y pegalos
        abajo. “Subir” copia los datos de este equipo a la nube; “Bajar” los trae en otro computador.
      </ClayHelper>
      {config ? (
        <>
          <ClayInput
            label="URL de la base Turso"
            placeholder="libsql://mi-negocio-usuario.turso.io"
            hint="Obtenida con: turso db show <nombre>"
            value={url}
            onChange={(e) => cambiar({ url: e.target.value })}
          />
          <ClayInput
            label="Auth token"
            type="password"
            autoComplete="off"
            placeholder="eyJhbGciOiJFZERTQSIsInR5cCI6…"
            hint="Obtenido con: turso db tokens create <nombre>"
            value={token}
            onChange={(e) => cambiar({ token: e.target.value })}
          />
        </>
      ) : (
        <BloqueEnEspera lineas={4} />
      )}
      <div className="flex flex-wrap items-center justify-between gap-3">
        <p className="text-caption text-clay-muted">
          Último sync: <Leido de={ultimo}>{(u) => (u ? fechaHoraSync(u) : 'Sin sincronizar todavía')}</Leido>
        </p>
        <ClayButton variant="outline" onClick={() => void guardarYProbar()} loading={probando} disabled={!escritorio || url === '' || token === ''}>
          Guardar y probar
        </ClayButton>
      </div>
      {/* As many side by side as fit whole: in the half-width card of a 1280 px window three in
          a row wrapped their labels. */}
      <div className="grid grid-cols-[repeat(auto-fit,minmax(12rem,1fr))] gap-2">
        <ClayButton size="lg" variant="soft" onClick={() => void preparar()} loading={operacion === 'schema'} disabled={bloqueado}>
          <DatabaseZap className="h-4 w-4" aria-hidden="true" /> Preparar Turso
        </ClayButton>
        <ClayButton size="lg" onClick={() => void subir()} loading={operacion === 'push'} disabled={bloqueado}>
          <CloudUpload className="h-4 w-4" aria-hidden="true" /> Subir a la nube
        </ClayButton>
        <ClayButton size="lg" variant="outline" onClick={() => void bajar()} loading={operacion === 'pull'} disabled={bloqueado}>
          <CloudDownload className="h-4 w-4" aria-hidden="true" /> Bajar de la nube
        </ClayButton>
      </div>
      {reporte && (
        <div role="region" aria-label="Reporte del sync" className="rounded-clay-md bg-clay-sunken p-3 text-caption">
          <p className="flex items-center gap-2 font-semibold text-clay-ink">
            {reporte.direccion === 'push' ? (
              <CloudUpload className="h-4 w-4" aria-hidden="true" />
            ) : (
              <CloudDownload className="h-4 w-4" aria-hidden="true" />
            )}
            {reporte.direccion === 'push' ? 'Subida' : 'Bajada'}: {reporte.total_filas} filas · {reporte.tablas.length} tablas
          </p>
          {reporte.avisos && reporte.avisos.length > 0 && (
            <ul className="mt-2 list-disc space-y-1 pl-5 text-amber-700 [overflow-wrap:anywhere]">
              {reporte.avisos.map((aviso, i) => (
                <li key={i}>{aviso}</li>
              ))}
            </ul>
          )}
          {reporte.tablas.some((t) => !t.ok) && (
            <ul className="mt-2 list-disc space-y-1 pl-5 text-accent-coral">
              {reporte.tablas
                .filter((t) => !t.ok)
                .map((t, i) => (
                  <li key={i}>
                    {lineaDeFalla(t)}
                    {t.detalle && (
                      <details className="text-clay-muted">
                        <summary className="cursor-pointer">Detalle</summary>
                        <p className="break-words font-mono text-[11px]">{t.detalle}</p>
                      </details>
                    )}
                  </li>
                ))}
            </ul>
          )}
        </div>
      )}
    </Tarjeta>
  );
}
