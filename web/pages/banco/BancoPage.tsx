import { useRef, useState, type DragEvent } from 'react';
import { Download, FileSpreadsheet, Landmark, Upload, X } from 'lucide-react';
import { ClayButton, ClayCard, ClaySelect, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { ClayHelper } from '../../components/ClayHelper';
import {
  consultarConciliacion,
  csvLineasOmitidas,
  decodificarExtracto,
  detectarColumnas,
  importarExtracto,
  leerFilasExtracto,
  motivoSinMovimientos,
  type CoincidenciaBanco,
  type ColumnasExtracto,
  type FilaExtracto,
  type ImportacionExtracto,
  type TextoExtracto,
} from '../../domain/banco/extracto';
import { ArchivoElegido, bytesDeArchivo } from '../../domain/archivos';
import { detalleDeError, mensajeDeError } from '../../domain/errores';
import { cantidad } from '../../domain/reportes/numeros';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP, formatDate } from '../../components/format';
import { descargarCsv } from '../reportes/descargas';
import { PagosOnlinePanel } from './PagosOnlinePanel';
import { VerificarComprobantePanel } from './VerificarComprobantePanel';

const NO_USAR = '';

/** How many matched movements and left-out lines are listed; the tiles and counts cover them all. */
const FILAS_A_LA_VISTA = 300;

const cifra = (n: number) => n.toLocaleString('es-CO');

function Tile({ label, valor, hint }: { label: string; valor: number; hint?: string }) {
  return (
    <ClayCard padding="md" role="group" aria-label={label}>
      <p className="text-caption font-medium text-clay-muted">{label}</p>
      <p className="text-h1 font-bold text-clay-ink" data-valor="">
        {valor}
      </p>
      {hint && <p className="text-caption text-clay-soft">{hint}</p>}
    </ClayCard>
  );
}

function Badge({ r }: { r: CoincidenciaBanco }) {
  if (r.tipo_match === 'sin_match') return <ClayBadge tone="neutral">sin identificar</ClayBadge>;
  const tone = r.confianza >= 0.7 ? 'brand' : 'warn';
  if (r.tipo_match === 'factura') {
    return (
      <ClayBadge tone={tone}>
        <span className="font-mono">{r.candidato.numero}</span> · {r.candidato.cliente ?? 'CF'}
      </ClayBadge>
    );
  }
  return (
    <ClayBadge tone={tone}>
      Gasto #{r.candidato.id}
      {r.candidato.proveedor ? ` · ${r.candidato.proveedor}` : ''}
    </ClayBadge>
  );
}

export default function BancoPage() {
  const ctx = useContexto();
  const toast = useToast();
  const entrada = useRef<HTMLInputElement>(null);
  const [filas, setFilas] = useState<FilaExtracto[]>([]);
  const [codificacion, setCodificacion] = useState<TextoExtracto['codificacion']>('UTF-8');
  const [leyendo, setLeyendo] = useState<string | null>(null);
  const [errorArchivo, setErrorArchivo] = useState<{ frase: string; detalle: string | null } | null>(null);
  const [importacion, setImportacion] = useState<ImportacionExtracto | null>(null);
  const [encabezados, setEncabezados] = useState<string[]>([]);
  const [columnas, setColumnas] = useState<ColumnasExtracto | null>(null);
  const [resultados, setResultados] = useState<CoincidenciaBanco[]>([]);
  const [nombre, setNombre] = useState('');
  const [arrastrando, setArrastrando] = useState(false);
  const [ocupado, setOcupado] = useState(false);
  // The statement on the page changes with each file read and with «Quitar archivo»: a match started
  // on one shows only while that one is still on the page. Of the files chosen, the last one wins.
  const extracto = useRef(0);
  const eleccion = useRef(0);

  const cargar = async (archivo: File) => {
    const esta = ++eleccion.current;
    const ultima = () => eleccion.current === esta;
    const elegido = new ArchivoElegido(archivo);
    setErrorArchivo(null);
    setLeyendo('Leyendo el archivo…');
    try {
      const { texto, codificacion: leida } = decodificarExtracto(await bytesDeArchivo(elegido));
      // A long statement is read in parts, so the page keeps answering and shows how far it got.
      const leidas = await leerFilasExtracto(texto, {
        alAvanzar: (n) => ultima() && setLeyendo(`Leyendo el archivo… ${cantidad(n, 'fila', 'filas')}`),
      });
      if (!ultima()) return;
      const sinMovimientos = motivoSinMovimientos(leidas);
      if (sinMovimientos !== null) throw new Error(sinMovimientos);
      extracto.current += 1;
      setOcupado(false);
      setFilas(leidas);
      setCodificacion(leida);
      setEncabezados(leidas[0].campos);
      setColumnas(detectarColumnas(leidas[0].campos));
      setResultados([]);
      setImportacion(null);
      setNombre(archivo.name);
    } catch (error) {
      if (ultima()) setErrorArchivo({ frase: mensajeDeError(error), detalle: detalleDeError(error) });
    } finally {
      if (ultima()) setLeyendo(null);
    }
  };

  const cerrar = () => {
    extracto.current += 1;
    setOcupado(false);
    setLeyendo(null);
    setFilas([]);
    setEncabezados([]);
    setColumnas(null);
    setResultados([]);
    setImportacion(null);
    setNombre('');
  };

  const conciliar = async () => {
    if (!columnas || ctx.empresaId == null) return;
    const este = extracto.current;
    const vigente = () => extracto.current === este;
    setOcupado(true);
    try {
      const total = cifra(filas.length - 1);
      const leida = await importarExtracto(filas, columnas, {
        alAvanzar: (n) => vigente() && setLeyendo(`Revisando líneas… ${cifra(n)} de ${total}`),
      });
      if (!vigente()) return;
      const de = cifra(leida.movimientos.length);
      const coincidencias = await consultarConciliacion(contextoActual(), leida.movimientos, {
        alAvanzar: (n) => vigente() && setLeyendo(`Conciliando… ${cifra(n)} de ${de}`),
      });
      if (!vigente()) return;
      setResultados(coincidencias);
      setImportacion(leida);
    } catch (error) {
      // The previous results stay, and the user is told why there are no new ones.
      if (vigente()) toast.error('No se pudo conciliar', error);
    } finally {
      if (vigente()) {
        setLeyendo(null);
        setOcupado(false);
      }
    }
  };

  const soltar = (e: DragEvent) => {
    e.preventDefault();
    setArrastrando(false);
    const archivo = e.dataTransfer.files[0];
    if (archivo) void cargar(archivo);
  };

  const opciones = encabezados.map((h, i) => ({ valor: String(i), label: h === '' ? `columna ${i + 1}` : h }));
  const selector = (campo: keyof ColumnasExtracto, label: string, opcional = false) => (
    <ClaySelect
      label={label}
      value={columnas?.[campo] == null ? NO_USAR : String(columnas[campo])}
      onChange={(e) =>
        setColumnas((c) => (c ? { ...c, [campo]: e.target.value === NO_USAR ? null : Number(e.target.value) } : c))
      }
    >
      {opcional && <option value={NO_USAR}>— no usar —</option>}
      {opciones.map((o) => (
        <option key={o.valor} value={o.valor}>
          {o.label}
        </option>
      ))}
    </ClaySelect>
  );

  const seguros = resultados.filter((r) => r.tipo_match !== 'sin_match' && r.confianza >= 0.7).length;
  const dudosos = resultados.filter((r) => r.tipo_match !== 'sin_match' && r.confianza < 0.7).length;
  const sinMatch = resultados.filter((r) => r.tipo_match === 'sin_match').length;

  return (
    <div className="flex flex-col gap-5">
      <header>
        <h1 className="flex items-center gap-2 text-h1 font-bold text-clay-ink">
          <Landmark className="h-6 w-6 text-brand-600" aria-hidden="true" />
          Conciliación bancaria
        </h1>
        <p className="text-body text-clay-muted">Cruza los movimientos de tu banco con las facturas y gastos de QELO App</p>
      </header>

      <PagosOnlinePanel empresaId={ctx.empresaId} />
      <VerificarComprobantePanel empresaId={ctx.empresaId} />

      <input
        ref={entrada}
        type="file"
        accept=".csv,text/csv"
        aria-label="Archivo del extracto"
        className="hidden"
        onChange={(e) => {
          const archivo = e.target.files?.[0];
          e.target.value = '';
          if (archivo) void cargar(archivo);
        }}
      />

      {leyendo && (
        <p role="status" className="text-caption text-clay-muted">
          {leyendo}
        </p>
      )}
      {errorArchivo && (
        <ClayHelper tone="warn" title="No se pudo usar el archivo">
          <p>{errorArchivo.frase}</p>
          {errorArchivo.detalle && (
            <details className="mt-1">
              <summary className="cursor-pointer">Detalle</summary>
              <p className="mt-1 break-words font-mono text-[11px]">{errorArchivo.detalle}</p>
            </details>
          )}
        </ClayHelper>
      )}

      {columnas == null ? (
        <>
          <ClayCard
            padding="lg"
            role="button"
            tabIndex={0}
            aria-label="Subí el extracto del banco"
            onClick={() => entrada.current?.click()}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') entrada.current?.click();
            }}
            onDragOver={(e) => {
              e.preventDefault();
              setArrastrando(true);
            }}
            onDragLeave={() => setArrastrando(false)}
            onDrop={soltar}
            className={cn(
              'flex cursor-pointer flex-col items-center gap-3 border-2 border-dashed text-center',
              arrastrando ? 'border-brand-500 bg-brand-50' : 'border-clay-line',
            )}
          >
            <Upload className="h-8 w-8 text-brand-600" aria-hidden="true" />
            <h2 className="text-h3 font-semibold text-clay-ink">Subí el extracto del banco</h2>
            <p className="max-w-lg text-body text-clay-muted">
              Arrastrá aquí el archivo CSV o hacé clic para elegirlo. Aceptamos formatos de Bancolombia, Davivienda, BBVA y cualquier
              CSV estándar.
            </p>
            <span className="inline-flex h-11 items-center rounded-clay-md bg-brand-500 px-5 font-semibold text-white">Elegir archivo</span>
          </ClayCard>
          <ClayHelper tone="tip" title="¿Cómo descargo el extracto?">
            Entrá al portal de tu banco, elegí el período que quieras conciliar y descargá el movimiento como CSV (no Excel, no PDF). Algunos
            bancos lo llaman “extracto detallado” o “movimientos”.
          </ClayHelper>
        </>
      ) : (
        <>
          <ClayCard padding="md" className="flex items-center gap-3">
            <FileSpreadsheet className="h-6 w-6 text-brand-600" aria-hidden="true" />
            <div className="min-w-0 flex-1">
              <p className="truncate font-semibold text-clay-ink">{nombre || 'archivo.csv'}</p>
              <p className="text-caption text-clay-muted">
                {cantidad(filas.length - 1, 'movimiento', 'movimientos')} · {cantidad(encabezados.length, 'columna', 'columnas')}
                {codificacion !== 'UTF-8' && ` · texto en ${codificacion}`}
              </p>
            </div>
            <button type="button" aria-label="Quitar archivo" onClick={cerrar} className="rounded-clay-sm p-1.5 text-clay-muted hover:bg-clay-sunken">
              <X className="h-4 w-4" aria-hidden="true" />
            </button>
          </ClayCard>

          <ClayCard padding="md" className="flex flex-col gap-3">
            <h2 className="text-h3 font-semibold text-clay-ink">Confirmá qué columna es qué</h2>
            <p className="text-caption text-clay-muted">
              Detectamos las columnas automáticamente. Si alguna está mal, corregila acá antes de conciliar.
            </p>
            <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-5">
              {selector('fecha', 'Fecha')}
              {selector('descripcion', 'Descripción')}
              {selector('monto', 'Monto (si una sola columna)')}
              {selector('debito', 'Débito / Salida', true)}
              {selector('credito', 'Crédito / Entrada', true)}
            </div>
            <ClayButton size="lg" loading={ocupado} onClick={() => void conciliar()}>
              {ocupado ? 'Conciliando…' : `Conciliar ${cantidad(filas.length - 1, 'movimiento', 'movimientos')}`}
            </ClayButton>
          </ClayCard>
        </>
      )}

      {importacion && (
        <ClayCard padding="md" className="flex flex-col gap-2" role="region" aria-label="Líneas del extracto">
          <div className="flex flex-wrap items-center justify-between gap-2">
            <p className="font-semibold text-clay-ink">
              {cifra(importacion.movimientos.length)} de {cantidad(filas.length - 1, 'línea importada', 'líneas importadas')} ·{' '}
              {cantidad(importacion.omitidas.length, 'omitida', 'omitidas')}
            </p>
            {importacion.omitidas.length > 0 && (
              // The list below shows the first lines only; the file has every line and its reason.
              <ClayButton
                size="sm"
                variant="outline"
                onClick={() =>
                  descargarCsv(csvLineasOmitidas(importacion.omitidas), `lineas-omitidas-${(nombre || 'extracto').replace(/\.[^.]*$/, '')}.csv`)
                }
              >
                <Download className="h-4 w-4" aria-hidden="true" /> Descargar motivos (CSV)
              </ClayButton>
            )}
          </div>
          {importacion.omitidas.length > 0 && (
            <ul className="flex flex-col gap-1 text-caption text-clay-muted" aria-label="Líneas omitidas">
              {importacion.omitidas.slice(0, FILAS_A_LA_VISTA).map((o) => (
                <li key={o.linea} className="break-words">
                  Línea {o.linea}: {o.motivo}
                </li>
              ))}
              {importacion.omitidas.length > FILAS_A_LA_VISTA && (
                <li>y {cantidad(importacion.omitidas.length - FILAS_A_LA_VISTA, 'línea omitida', 'líneas omitidas')} más</li>
              )}
            </ul>
          )}
        </ClayCard>
      )}

      {resultados.length > 0 && (
        <>
          <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
            <Tile label="Movimientos" valor={resultados.length} />
            <Tile label="Match seguro" valor={seguros} hint="alta confianza" />
            <Tile label="Dudosos" valor={dudosos} hint="revisar" />
            <Tile label="Sin match" valor={sinMatch} hint="no identificados" />
          </div>
          <ClayCard padding="md">
            <h2 className="mb-3 text-h3 font-semibold text-clay-ink">Movimientos conciliados</h2>
            <ul className="flex flex-col divide-y divide-clay-line" aria-label="Movimientos conciliados">
              {resultados.slice(0, FILAS_A_LA_VISTA).map((r, i) => {
                const credito = r.movimiento.tipo === 'credito';
                return (
                  <li key={i} className="flex items-center gap-3 py-2">
                    <span
                      aria-hidden="true"
                      className={cn(
                        'flex h-8 w-8 flex-shrink-0 items-center justify-center rounded-full font-bold',
                        credito ? 'bg-brand-100 text-brand-700' : 'bg-red-100 text-red-600',
                      )}
                    >
                      {credito ? '↙' : '↗'}
                    </span>
                    <div className="min-w-0 flex-1">
                      <p className="truncate text-body text-clay-ink">{r.movimiento.descripcion || 'Sin descripción'}</p>
                      <p className="text-caption text-clay-muted">{formatDate(r.movimiento.fecha)}</p>
                    </div>
                    <Badge r={r} />
                    <span className={cn('font-semibold', credito ? 'text-brand-700' : 'text-accent-coral')}>
                      {credito ? '+' : '−'}
                      {formatCOP(r.movimiento.monto)}
                    </span>
                  </li>
                );
              })}
            </ul>
            {resultados.length > FILAS_A_LA_VISTA && (
              <p className="mt-2 text-caption text-clay-muted">
                Se muestran los primeros {cifra(FILAS_A_LA_VISTA)} de {cifra(resultados.length)} movimientos.
              </p>
            )}
          </ClayCard>
        </>
      )}
    </div>
  );
}
