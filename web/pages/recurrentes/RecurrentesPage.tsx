import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Play, Plus, Power, Repeat, Trash2, X } from 'lucide-react';
import { ClayButton, ClayIconButton, ClayInput, ClayModal, ClaySelect, useConfirm, useToast } from '../../components';
import { ClayBadge } from '../../components/ClayBadge';
import { AgregarProducto, SelectorCliente } from '../../components/ventas/CamposDocumento';
import { ListaDocumentos } from '../../components/ventas/ListaDocumentos';
import { useEmitirFactura } from '../../components/ventas/useEmitirFactura';
import {
  clavesRecurrentes,
  consultasRecurrentes,
  crearRecurrente,
  eliminarRecurrente,
  esRecurrenteVencida,
  ETIQUETAS_FRECUENCIA,
  FRECUENCIAS,
  generarFacturaRecurrente,
  setRecurrenteActiva,
  type FilaRecurrente,
  type Frecuencia,
  type ItemRecurrente,
} from '../../domain/ventas/recurrentes';
import { hoy } from '../../domain/tiempo';
import { cn } from '../../components/cn';
import { contextoActual, useContexto } from '../../state/contexto';
import { formatCOP, formatDate } from '../../components/format';
import { invocarNativo } from '../../state/nativo';

const COLUMNAS = ['Plantilla', 'Frecuencia', 'Próxima', 'Monto', 'Acciones'] as const;

function Editor({ abierto, onCerrar }: { abierto: boolean; onCerrar: () => void }) {
  const ctx = useContexto();
  const toast = useToast();
  const queryClient = useQueryClient();
  const activa = ctx.empresaId != null;
  const [nombre, setNombre] = useState('');
  const [clienteId, setClienteId] = useState(0);
  const [frecuencia, setFrecuencia] = useState<Frecuencia>('mensual');
  const [proximo, setProximo] = useState(() => hoy());
  const [productoId, setProductoId] = useState(0);
  const [items, setItems] = useState<ItemRecurrente[]>([]);
  const [guardando, setGuardando] = useState(false);

  const { data: productos = [] } = useQuery({
    queryKey: clavesRecurrentes.productos(ctx.empresaId),
    queryFn: () => consultasRecurrentes.productos(ctx),
    enabled: abierto && activa,
  });
  const { data: clientes = [] } = useQuery({
    queryKey: clavesRecurrentes.clientes(ctx.empresaId),
    queryFn: () => consultasRecurrentes.clientes(ctx),
    enabled: abierto && activa,
  });

  const agregar = () => {
    const p = productos.find((x) => x.id === productoId);
    if (!p) return;
    setItems((ls) => [
      ...ls,
      { producto_id: p.id, descripcion: p.nombre, cantidad: 1, precio_unitario: Number(p.precio_venta), iva_tarifa: Number(p.iva_tarifa) },
    ]);
    setProductoId(0);
  };

  // A template without a first date could never be generated.
  const completa = nombre.trim() !== '' && items.length > 0 && proximo !== '';

  async function guardar() {
    if (!activa || !completa || guardando) return;
    setGuardando(true);
    try {
      await crearRecurrente(contextoActual(), {
        nombre,
        cliente_id: clienteId > 0 ? clienteId : null,
        frecuencia,
        proximo,
        items,
      });
      toast.success('Plantilla creada', `Próxima: ${formatDate(proximo)}`);
      setNombre('');
      setClienteId(0);
      setFrecuencia('mensual');
      setProximo(hoy());
      setItems([]);
      onCerrar();
      void queryClient.invalidateQueries({ queryKey: clavesRecurrentes.lista(ctx.empresaId) });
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
      title="Nueva factura recurrente"
      size="lg"
      footer={
        <div className="flex w-full justify-end gap-2">
          <ClayButton type="button" variant="ghost" onClick={onCerrar}>
            Cancelar
          </ClayButton>
          <ClayButton type="button" onClick={() => void guardar()} disabled={!completa} loading={guardando}>
            Guardar plantilla
          </ClayButton>
        </div>
      }
    >
      <div className="flex flex-col gap-4">
        <ClayInput
          label="Nombre de la plantilla"
          name="rec-nombre"
          placeholder="Arriendo local, Plan mensual…"
          value={nombre}
          onChange={(e) => setNombre(e.target.value)}
        />
        <SelectorCliente name="rec-cliente" clientes={clientes} clienteId={clienteId} onCambiar={setClienteId} />
        <div className="grid grid-cols-2 gap-3">
          <ClaySelect
            label="Frecuencia"
            name="rec-frecuencia"
            value={frecuencia}
            onChange={(e) => setFrecuencia(e.target.value as Frecuencia)}
          >
            {FRECUENCIAS.map((f) => (
              <option key={f} value={f}>
                {ETIQUETAS_FRECUENCIA[f]}
              </option>
            ))}
          </ClaySelect>
          <ClayInput
            type="date"
            label="Primera fecha"
            name="rec-proximo"
            required
            value={proximo}
            onChange={(e) => setProximo(e.target.value)}
          />
        </div>
        <AgregarProducto
          name="rec-producto"
          productos={productos}
          productoId={productoId}
          onElegir={setProductoId}
          etiquetaAgregar="Agregar a la plantilla"
          onAgregar={agregar}
        />
        {items.length > 0 && (
          <ul aria-label="Líneas de la plantilla" className="flex flex-col divide-y divide-clay-line">
            {items.map((l, i) => (
              <li key={i} className="flex items-center gap-3 py-2">
                <p className="min-w-0 flex-1 truncate text-body font-medium text-clay-ink">{l.descripcion}</p>
                <p className="text-body text-clay-ink">{formatCOP(l.precio_unitario)}</p>
                <ClayIconButton
                  type="button"
                  size="sm"
                  aria-label={`Quitar ${l.descripcion}`}
                  onClick={() => setItems((ls) => ls.filter((_, j) => j !== i))}
                >
                  <X className="h-4 w-4" aria-hidden="true" />
                </ClayIconButton>
              </li>
            ))}
          </ul>
        )}
      </div>
    </ClayModal>
  );
}

/** Recurring invoices: templates generated with one click when they are due. */
export default function RecurrentesPage() {
  const ctx = useContexto();
  const confirm = useConfirm();
  const queryClient = useQueryClient();
  const activa = ctx.empresaId != null;
  const [abierto, setAbierto] = useState(false);
  const { emitiendo: generando, emitir } = useEmitirFactura();

  const { data: lista } = useQuery({
    queryKey: clavesRecurrentes.lista(ctx.empresaId),
    queryFn: () => consultasRecurrentes.lista(ctx),
    enabled: activa,
  });
  const hoyTienda = hoy();

  const refrescarLista = () => void queryClient.invalidateQueries({ queryKey: clavesRecurrentes.lista(ctx.empresaId) });

  const generar = (r: FilaRecurrente) =>
    emitir(
      r.id,
      {
        title: `Generar factura de "${r.nombre}"`,
        description: 'Se emite una factura electrónica y se programa la siguiente. ¿Continuar?',
        confirmLabel: 'Generar y emitir',
      },
      // The date shown is the one generated: another window that generated meanwhile is not repeated.
      () => generarFacturaRecurrente(contextoActual(), r.id, invocarNativo(), r.proximo),
      {
        emitida: 'Factura generada',
        sinCufe: (facturaId) => `#${facturaId}`,
        noEnviada: 'Generada pero no enviada',
        enviando: 'Factura generada',
        fallo: 'No se pudo generar',
      },
    );

  async function alternar(r: FilaRecurrente) {
    try {
      await setRecurrenteActiva(contextoActual(), r.id, Number(r.activa) !== 1);
    } catch {
      // The row keeps its look, which says enough.
    }
    refrescarLista();
  }

  async function eliminar(r: FilaRecurrente) {
    const si = await confirm({ title: `Eliminar "${r.nombre}"`, confirmLabel: 'Eliminar', tone: 'danger' });
    if (!si) return;
    try {
      await eliminarRecurrente(contextoActual(), r.id);
    } catch {
      // The row stays in the list, which says enough.
    }
    refrescarLista();
  }

  return (
    <div className="space-y-5">
      <div className="flex items-center justify-between gap-3">
        <div>
          <h1 className="text-h1 font-bold text-clay-ink">Facturas recurrentes</h1>
          <p className="hidden text-body text-clay-muted lg:block">Arriendos, suscripciones y planes que se facturan solos.</p>
        </div>
        <ClayButton type="button" size="lg" className="ml-auto" onClick={() => setAbierto(true)}>
          <Plus className="h-5 w-5" aria-hidden="true" />
          Nueva
        </ClayButton>
      </div>

      <ListaDocumentos
        filas={lista}
        etiqueta="Facturas recurrentes"
        columnas={COLUMNAS}
        derecha={['Monto', 'Acciones']}
        anchoMinimo="min-w-[680px]"
        vacio={{
          icono: <Repeat className="h-10 w-10" aria-hidden="true" />,
          colores: 'bg-lime-50 text-lime-600',
          titulo: 'Sin facturas recurrentes',
          descripcion:
            'Creá una plantilla para lo que cobrás todos los meses (arriendo, plan, mantenimiento) y generala con un clic cuando toque.',
          accion: 'Crear plantilla',
          onAccion: () => setAbierto(true),
        }}
      >
        {(filas) =>
          filas.map((r) => {
            const pausada = Number(r.activa) !== 1;
            const vencida = esRecurrenteVencida(r, hoyTienda);
            const ocupada = generando === r.id;
            return (
              <tr key={r.id} className={cn('border-b border-clay-line/60', pausada && 'opacity-50')}>
                <td className="px-4 py-3">
                  <p className="font-semibold text-clay-ink">{r.nombre}</p>
                  <p className="text-caption text-clay-muted">{r.cliente ?? 'Consumidor Final'}</p>
                </td>
                <td className="px-4 py-3">{ETIQUETAS_FRECUENCIA[r.frecuencia] ?? r.frecuencia}</td>
                <td className="px-4 py-3">
                  <span className="inline-flex items-center gap-2">
                    {formatDate(r.proximo)}
                    {vencida && (
                      <ClayBadge size="sm" tone="warn" dot>
                        toca
                      </ClayBadge>
                    )}
                  </span>
                </td>
                <td className="px-4 py-3 text-right font-semibold">{formatCOP(r.total)}</td>
                <td className="px-4 py-3">
                  <div className="flex items-center justify-end gap-1.5">
                    <ClayButton
                      type="button"
                      size="sm"
                      variant={vencida ? 'primary' : 'soft'}
                      disabled={ocupada || pausada}
                      onClick={() => void generar(r)}
                    >
                      <Play className="h-4 w-4" aria-hidden="true" />
                      {ocupada ? '…' : 'Generar'}
                    </ClayButton>
                    <ClayIconButton
                      type="button"
                      size="sm"
                      title={pausada ? 'Activar' : 'Pausar'}
                      aria-label={`${pausada ? 'Activar' : 'Pausar'} ${r.nombre}`}
                      onClick={() => void alternar(r)}
                    >
                      <Power className="h-4 w-4" aria-hidden="true" />
                    </ClayIconButton>
                    <ClayIconButton
                      type="button"
                      size="sm"
                      title="Eliminar"
                      aria-label={`Eliminar ${r.nombre}`}
                      onClick={() => void eliminar(r)}
                    >
                      <Trash2 className="h-4 w-4" aria-hidden="true" />
                    </ClayIconButton>
                  </div>
                </td>
              </tr>
            );
          })
        }
      </ListaDocumentos>

      <Editor abierto={abierto} onCerrar={() => setAbierto(false)} />
    </div>
  );
}
