import { useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FileCheck, FileSpreadsheet, Plus, Send, Trash2, X } from 'lucide-react';
import { ClayButton, ClayIconButton, ClayInput, ClayModal, ClayTextarea, useConfirm, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { AgregarProducto, SelectorCliente } from '../../components/ventas/CamposDocumento';
import { ListaDocumentos } from '../../components/ventas/ListaDocumentos';
import { useEmitirFactura } from '../../components/ventas/useEmitirFactura';
import { SIN_PERMISO } from '../../domain/contexto';
import {
  agregarProductoACotizacion,
  calcularCotizacion,
  cambiarEstadoCotizacion,
  cantidadDeCampo,
  clavesCotizaciones,
  consultasCotizaciones,
  convertirCotizacionEnFactura,
  crearCotizacion,
  eliminarCotizacion,
  TONO_ESTADO_COTIZACION,
  type FilaCotizacion,
  type LineaEditorCotizacion,
} from '../../domain/ventas/cotizaciones';
import { calcularLinea } from '../../domain/ventas/lineas';
import { useAuth } from '../../state/auth-store';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP, formatDate } from '../../components/format';
import { invocarNativo } from '../../state/nativo';

const COLUMNAS = ['Número', 'Fecha', 'Cliente', 'Estado', 'Total', 'Acciones'] as const;

/** The quantity of a line: the text stays as typed while editing, the figures take it at once. */
function CampoCantidad({
  cantidad,
  etiqueta,
  onCambiar,
}: {
  cantidad: number;
  etiqueta: string;
  onCambiar: (cantidad: number) => void;
}) {
  const [texto, setTexto] = useState(String(cantidad));
  useEffect(() => {
    setTexto((actual) => (cantidadDeCampo(actual) === cantidad ? actual : String(cantidad)));
  }, [cantidad]);
  return (
    <input
      type="number"
      min={1}
      step="any"
      inputMode="decimal"
      aria-label={etiqueta}
      value={texto}
      onChange={(e) => {
        setTexto(e.target.value);
        onCambiar(cantidadDeCampo(e.target.value));
      }}
      onBlur={() => setTexto(String(cantidadDeCampo(texto)))}
      className="h-9 w-20 rounded-clay-sm bg-clay-sunken px-2 text-right text-body text-clay-ink shadow-clay-inset-sm outline-none focus:shadow-clay-focus"
    />
  );
}

function Editor({ abierto, onCerrar }: { abierto: boolean; onCerrar: () => void }) {
  const ctx = useContexto();
  const toast = useToast();
  const queryClient = useQueryClient();
  const activa = ctx.empresaId != null;
  const [clienteId, setClienteId] = useState(0);
  const [productoId, setProductoId] = useState(0);
  const [lineas, setLineas] = useState<LineaEditorCotizacion[]>([]);
  const [vence, setVence] = useState('');
  const [notas, setNotas] = useState('');
  const [guardando, setGuardando] = useState(false);

  const { data: productos = [] } = useQuery({
    queryKey: clavesCotizaciones.productos(ctx.empresaId),
    queryFn: () => consultasCotizaciones.productos(ctx),
    enabled: abierto && activa,
  });
  const { data: clientes = [] } = useQuery({
    queryKey: clavesCotizaciones.clientes(ctx.empresaId),
    queryFn: () => consultasCotizaciones.clientes(ctx),
    enabled: abierto && activa,
  });

  const { totales } = calcularCotizacion(lineas);

  const agregar = () => {
    const p = productos.find((x) => x.id === productoId);
    if (!p) return;
    setLineas((ls) => agregarProductoACotizacion(ls, p));
    setProductoId(0);
  };

  async function guardar() {
    if (!activa || lineas.length === 0 || guardando) return;
    setGuardando(true);
    try {
      await crearCotizacion(contextoActual(), {
        cliente_id: clienteId > 0 ? clienteId : null,
        fecha_vencimiento: vence === '' ? null : vence,
        notas,
        lineas: lineas.map((l) => ({
          producto_id: l.producto_id,
          descripcion: l.descripcion,
          cantidad: l.cantidad,
          precio_unitario: l.precio_unitario,
          iva_tarifa: l.iva_tarifa,
        })),
      });
      toast.success('Cotización creada', 'Podés enviarla o convertirla en factura');
      setClienteId(0);
      setProductoId(0);
      setLineas([]);
      setVence('');
      setNotas('');
      onCerrar();
      void queryClient.invalidateQueries({ queryKey: clavesCotizaciones.lista(ctx.empresaId) });
    } catch (error) {
      toast.error('No se pudo crear', error);
    } finally {
      setGuardando(false);
    }
  }

  return (
    <ClayModal
      open={abierto}
      onClose={onCerrar}
      title="Nueva cotización"
      description="Agregá productos; el total se calcula solo"
      size="lg"
      footer={
        <div className="flex w-full items-center justify-between gap-3">
          <p className="text-body-lg font-bold text-clay-ink" aria-label="Total de la cotización">
            {formatCOP(totales.total)}
          </p>
          <div className="flex gap-2">
            <ClayButton type="button" variant="ghost" onClick={onCerrar}>
              Cancelar
            </ClayButton>
            <ClayButton type="button" onClick={() => void guardar()} disabled={lineas.length === 0} loading={guardando}>
              Guardar
            </ClayButton>
          </div>
        </div>
      }
    >
      <div className="flex flex-col gap-4">
        <SelectorCliente name="cot-cliente" clientes={clientes} clienteId={clienteId} onCambiar={setClienteId} />
        <AgregarProducto
          name="cot-producto"
          productos={productos}
          productoId={productoId}
          onElegir={setProductoId}
          etiquetaAgregar="Agregar a la cotización"
          onAgregar={agregar}
        />

        {lineas.length > 0 && (
          <div>
            <ul aria-label="Líneas de la cotización" className="flex flex-col divide-y divide-clay-line">
              {lineas.map((l, i) => (
                <li key={`${l.producto_id}-${i}`} className="flex items-center gap-3 py-2">
                  <div className="min-w-0 flex-1">
                    <p className="truncate text-body font-medium text-clay-ink">{l.descripcion}</p>
                    <p className="text-caption text-clay-muted">{`${formatCOP(l.precio_unitario)} · IVA ${l.iva_tarifa}%`}</p>
                  </div>
                  <CampoCantidad
                    cantidad={l.cantidad}
                    etiqueta={`Cantidad de ${l.descripcion}`}
                    onCambiar={(cantidad) =>
                      setLineas((ls) => ls.map((x, j) => (j === i ? { ...x, cantidad } : x)))
                    }
                  />
                  <p className="w-28 text-right text-body font-semibold text-clay-ink">
                    {formatCOP(calcularLinea({ ...l, descuento_pct: 0 }).total)}
                  </p>
                  <ClayIconButton
                    type="button"
                    size="sm"
                    aria-label={`Quitar ${l.descripcion}`}
                    onClick={() => setLineas((ls) => ls.filter((_, j) => j !== i))}
                  >
                    <X className="h-4 w-4" aria-hidden="true" />
                  </ClayIconButton>
                </li>
              ))}
            </ul>
            <div className="mt-2 flex items-center justify-between border-t border-clay-line pt-2">
              <p className="text-caption text-clay-muted">
                {`Subtotal ${formatCOP(totales.subtotal)} · IVA ${formatCOP(totales.impuestos_total)}`}
              </p>
              <p className="text-body-lg font-bold text-clay-ink">{formatCOP(totales.total)}</p>
            </div>
          </div>
        )}

        <ClayInput
          type="date"
          label="Válida hasta (opcional)"
          name="cot-vence"
          value={vence}
          onChange={(e) => setVence(e.target.value)}
        />
        <ClayTextarea
          label="Notas (opcional)"
          name="cot-notas"
          rows={3}
          placeholder="Condiciones, tiempo de entrega, etc."
          value={notas}
          onChange={(e) => setNotas(e.target.value)}
        />
      </div>
    </ClayModal>
  );
}

/** Quotes: priced proposals that become an invoice in one step. */
export default function CotizacionesPage() {
  const ctx = useContexto();
  const toast = useToast();
  const confirm = useConfirm();
  const queryClient = useQueryClient();
  const puedeVender = useAuth((s) => s.can)('vender');
  const activa = ctx.empresaId != null;
  const [abierto, setAbierto] = useState(false);
  const { emitiendo: convirtiendo, emitir } = useEmitirFactura();

  const { data: lista } = useQuery({
    queryKey: clavesCotizaciones.lista(ctx.empresaId),
    queryFn: () => consultasCotizaciones.lista(ctx),
    enabled: activa,
  });

  const refrescarLista = () => void queryClient.invalidateQueries({ queryKey: clavesCotizaciones.lista(ctx.empresaId) });

  async function marcarEnviada(q: FilaCotizacion) {
    try {
      await cambiarEstadoCotizacion(contextoActual(), q.id, 'enviada');
    } catch {
      // Only a note for the user's own tracking: a failure is not worth a message.
    }
    refrescarLista();
  }

  const convertir = (q: FilaCotizacion) =>
    emitir(
      q.id,
      {
        title: `Convertir ${q.numero} en factura`,
        description:
          'Se reservará un número de la resolución DIAN activa, se descontará el inventario y se enviará a la DIAN. Esta acción no se puede deshacer.',
        confirmLabel: 'Convertir y emitir',
      },
      () => convertirCotizacionEnFactura(contextoActual(), q.id, invocarNativo()),
      {
        emitida: 'Factura emitida',
        sinCufe: (facturaId) => `Factura #${facturaId}`,
        noEnviada: 'Factura creada pero no enviada',
        enviando: 'Factura creada',
        fallo: 'No se pudo convertir',
      },
    );

  async function eliminar(q: FilaCotizacion) {
    const si = await confirm({
      title: `Eliminar ${q.numero}`,
      description: 'Se borra la cotización y sus líneas. No afecta facturas ya emitidas.',
      confirmLabel: 'Eliminar',
      tone: 'danger',
    });
    if (!si) return;
    try {
      await eliminarCotizacion(contextoActual(), q.id);
      toast.info('Cotización eliminada');
    } catch {
      // The row stays in the list, which says enough.
    }
    refrescarLista();
  }

  return (
    <div className="space-y-5">
      <div className="flex items-center justify-between gap-3">
        <div className="hidden lg:block">
          <h1 className="text-h1 font-bold text-clay-ink">Cotizaciones</h1>
          <p className="text-body text-clay-muted">Presupuestos que se convierten en factura con un clic.</p>
        </div>
        <ClayButton type="button" size="lg" className="ml-auto" onClick={() => setAbierto(true)}>
          <Plus className="h-5 w-5" aria-hidden="true" />
          Nueva
        </ClayButton>
      </div>

      <ListaDocumentos
        filas={lista}
        etiqueta="Cotizaciones"
        columnas={COLUMNAS}
        derecha={['Total', 'Acciones']}
        anchoMinimo="min-w-[720px]"
        vacio={{
          icono: <FileSpreadsheet className="h-10 w-10" aria-hidden="true" />,
          colores: 'bg-cyan-50 text-cyan-500',
          titulo: 'Todavía no tenés cotizaciones',
          descripcion:
            'Armá un presupuesto para tu cliente. Cuando lo acepte, se convierte en factura electrónica sin volver a cargar nada.',
          accion: 'Crear primera cotización',
          onAccion: () => setAbierto(true),
        }}
      >
        {(filas) =>
          filas.map((q) => (
            <tr key={q.id} className="border-b border-clay-line/60">
              <td className="px-4 py-3 font-mono font-semibold">{q.numero}</td>
              {/* The shop's day of the stored time, as its invoice shows it once converted. */}
              <td className="px-4 py-3">{formatDate(q.fecha)}</td>
              <td className="px-4 py-3">{q.cliente ?? 'Consumidor Final'}</td>
              <td className="px-4 py-3">
                <ClayBadge size="sm" dot tone={TONO_ESTADO_COTIZACION[q.estado] ?? 'neutral'}>
                  {q.estado}
                </ClayBadge>
              </td>
              <td className="px-4 py-3 text-right font-semibold">{formatCOP(q.total)}</td>
              <td className="px-4 py-3">
                <div className="flex items-center justify-end gap-1.5">
                  {q.factura_id != null ? (
                    <Link
                      to={`/facturas/${q.factura_id}`}
                      className="inline-flex h-9 items-center gap-1.5 rounded-clay-sm px-3 text-caption font-semibold text-brand-700 hover:bg-clay-sunken"
                    >
                      <FileCheck className="h-4 w-4" aria-hidden="true" />
                      Ver factura
                    </Link>
                  ) : (
                    <>
                      {q.estado === 'borrador' && (
                        <ClayButton type="button" variant="ghost" size="sm" onClick={() => void marcarEnviada(q)}>
                          <Send className="h-4 w-4" aria-hidden="true" />
                          Enviada
                        </ClayButton>
                      )}
                      <ClayButton
                        type="button"
                        size="sm"
                        onClick={() => void convertir(q)}
                        disabled={convirtiendo === q.id || !puedeVender}
                        title={puedeVender ? undefined : SIN_PERMISO}
                      >
                        <FileCheck className="h-4 w-4" aria-hidden="true" />
                        {convirtiendo === q.id ? 'Emitiendo…' : 'Convertir a factura'}
                      </ClayButton>
                      <ClayIconButton
                        type="button"
                        size="sm"
                        title="Eliminar"
                        aria-label={`Eliminar ${q.numero}`}
                        onClick={() => void eliminar(q)}
                      >
                        <Trash2 className="h-4 w-4" aria-hidden="true" />
                      </ClayIconButton>
                    </>
                  )}
                </div>
              </td>
            </tr>
          ))
        }
      </ListaDocumentos>

      <Editor abierto={abierto} onCerrar={() => setAbierto(false)} />
    </div>
  );
}
