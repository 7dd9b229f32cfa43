// One account's screen: the menu by category with its dishes and options, the account's lines and
// quantities, the tip, the send to the kitchen and the charge.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowLeft, ChefHat, Minus, Plus, Search, Trash2 } from 'lucide-react';
import { ClayButton, ClayCard, ClayIconButton, ClayInput, useConfirm, useToast } from '../../components';
import { ClayBadge, type ClayBadgeTone } from '../../components/ClayBadge';
import { ClayChip } from '../../components/ClayChip';
import { ClayEmptyState } from '../../components/ClayEmptyState';
import { TextoHuesped } from '../../components/TextoHuesped';
import { ModificadorSheet } from '../../components/ventas/ModificadorSheet';
import { prefijo } from '../../domain/claves';
import type { Edicion } from '../../domain/edicion';
import { consulta } from '../../domain/contexto';
import { gruposDeProducto, leerModificadores, precioConModificadores, type ModificadorElegido } from '../../domain/catalogo/modificadores';
import { cobrarOrden, type ResultadoVenta } from '../../domain/restaurante/facturar-orden';
import {
  agregarItem,
  calcularTotalesOrden,
  cambiarCantidadItem,
  clavesResto,
  buscarMenu,
  enviarACocina,
  consultarItemsDeOrden,
  lineasVigentes,
  consultarOrden,
  setPropinaPct,
  tituloOrden,
  type MenuItem,
  type OrdenItem,
} from '../../domain/restaurante/restaurante';
import { avisoEmision, fraseEmision } from '../../domain/ventas/cola-dian';
import { avisoCatalogoParcial, categoriaPos, resumenCatalogoPos } from '../../domain/ventas/catalogo-pos';
import { crearClienteRapido, type ClientePos, type ClienteRapido } from '../../domain/ventas/venta';
import { cn } from '../../components/cn';
import { useAsentado } from '../../components/useAsentado';
import { useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { invocarNativo } from '../../state/nativo';
import { ProductoCard } from '../pos/ProductoCard';
import { CobroComandaSheet, type EleccionCobro } from './CobroComandaSheet';

const PROPINAS = [
  { pct: 0, label: 'Sin' },
  { pct: 5, label: '5%' },
  { pct: 10, label: '10%' },
  { pct: 15, label: '15%' },
];

const TONO_ESTADO: Record<string, ClayBadgeTone> = { preparando: 'warn', listo: 'brand', entregado: 'brand' };

const SIN_PLATOS: MenuItem[] = [];
const SIN_LINEAS: OrdenItem[] = [];

// How long the waiter's typing rests before the dish search goes to the database.
const PAUSA_BUSQUEDA_MS = 300;

function LineaCuenta({ item, onCambiar }: { item: OrdenItem; onCambiar: (edicion: Edicion<number>) => void }) {
  const opciones = leerModificadores(item.modificadores).map((m) => m.nombre).filter(Boolean);
  const cantidad = Number(item.cantidad);
  return (
    <li className="flex items-start gap-3 py-2">
      <div className="min-w-0 flex-1">
        <p className="flex flex-wrap items-center gap-1.5 text-body font-medium text-clay-ink">
          {item.descripcion}
          {item.estado_cocina !== 'pendiente' && (
            <ClayBadge size="sm" tone={TONO_ESTADO[item.estado_cocina] ?? 'neutral'}>
              {item.estado_cocina}
            </ClayBadge>
          )}
        </p>
        {opciones.length > 0 && <p className="text-caption text-clay-muted">{opciones.join(', ')}</p>}
        <p className="text-caption text-clay-soft">{formatCOP(item.precio_unitario)} c/u</p>
      </div>
      <div className="flex items-center gap-1">
        <ClayIconButton
          size="sm"
          variant="ghost"
          aria-label={`Menos ${item.descripcion}`}
          onClick={() => onCambiar({ antes: cantidad, ahora: cantidad - 1 })}
        >
          {cantidad <= 1 ? <Trash2 className="h-4 w-4" aria-hidden="true" /> : <Minus className="h-4 w-4" aria-hidden="true" />}
        </ClayIconButton>
        <span className="w-6 text-center text-body font-semibold text-clay-ink" aria-label={`Cantidad de ${item.descripcion}`}>
          {Number(cantidad.toFixed(2))}
        </span>
        <ClayIconButton
          size="sm"
          variant="ghost"
          aria-label={`Más ${item.descripcion}`}
          onClick={() => onCambiar({ antes: cantidad, ahora: cantidad + 1 })}
        >
          <Plus className="h-4 w-4" aria-hidden="true" />
        </ClayIconButton>
      </div>
    </li>
  );
}

function Total({ label, valor, fuerte = false }: { label: string; valor: number; fuerte?: boolean }) {
  return (
    <p className={cn('flex items-center justify-between', fuerte ? 'text-h2 font-bold text-clay-ink' : 'text-body text-clay-muted')}>
      <span>{label}</span>
      <span>{formatCOP(valor)}</span>
    </p>
  );
}

export default function ComandaPage() {
  const { id } = useParams();
  const ordenId = Number(id);
  const ctx = useContexto();
  const empresaId = ctx.empresaId;
  const toast = useToast();
  const confirm = useConfirm();
  const navigate = useNavigate();
  const queryClient = useQueryClient();

  const { data: orden } = useQuery({
    queryKey: clavesResto.orden(empresaId, ordenId),
    queryFn: () => consultarOrden(ctx, ordenId),
    enabled: empresaId != null && Number.isInteger(ordenId) && ordenId > 0,
    refetchInterval: 8000,
  });
  const { data: lineasLeidas } = useQuery({
    queryKey: clavesResto.ordenItems(empresaId, ordenId),
    queryFn: () => consultarItemsDeOrden(ctx, ordenId),
    enabled: empresaId != null && Number.isInteger(ordenId) && ordenId > 0,
    refetchInterval: 8000,
  });
  const [busqueda, setBusqueda] = useState('');
  const [categoria, setCategoria] = useState<string | null>(null);
  // The database is asked once the typing rests, not at every letter; a cleared search asks for the
  // whole menu at once. While a new text is looked up, the dishes of the last one stay.
  const busquedaAsentada = useAsentado(busqueda, PAUSA_BUSQUEDA_MS);
  const busquedaPedida = busqueda === '' ? '' : busquedaAsentada;
  // The menu of the text, read up to its cap. When the cap leaves dishes out, a category is read
  // from the database too, so that a large menu orders every dish; a whole menu is split here.
  const { data: deTexto, isSuccess: menuListo } = useQuery({
    queryKey: clavesResto.menu(empresaId, busquedaPedida),
    queryFn: () => consulta(ctx, null, (h) => buscarMenu(h, empresaId as number, busquedaPedida)),
    enabled: empresaId != null,
    placeholderData: keepPreviousData,
  });
  const menuEntero = deTexto !== undefined && deTexto.total <= deTexto.platos.length;
  const { data: deCategoria } = useQuery({
    queryKey: clavesResto.menu(empresaId, busquedaPedida, categoria),
    queryFn: () => consulta(ctx, null, (h) => buscarMenu(h, empresaId as number, busquedaPedida, categoria)),
    enabled: empresaId != null && categoria !== null && deTexto !== undefined && !menuEntero,
    placeholderData: keepPreviousData,
  });
  const { data: categoriasMenu } = useQuery({
    queryKey: clavesResto.categoriasMenu(empresaId),
    queryFn: () => consulta(ctx, null, (h) => resumenCatalogoPos(h, empresaId as number)),
    enabled: empresaId != null,
  });
  // Until the category comes, the dishes of it already read stand for it.
  const leido = categoria !== null && !menuEntero ? (deCategoria ?? deTexto) : deTexto;
  const menu = leido?.platos ?? SIN_PLATOS;
  const [conOpciones, setConOpciones] = useState<MenuItem | null>(null);
  const [cobroAbierto, setCobroAbierto] = useState(false);
  const [pickerAbierto, setPickerAbierto] = useState(false);
  const [cobrando, setCobrando] = useState(false);
  const enCurso = useRef(false);
  // Changes of the account on their way, each until the account is read again after it: the
  // totals drawn meanwhile are those of before, and a charge opened on them would collect those.
  const [cambiosEnCurso, setCambiosEnCurso] = useState(0);
  // A charge is recorded after the waiter may have left the account (the browser's back): the
  // floor plan it ends on is only for one still here.
  const enPantalla = useRef(true);
  useEffect(() => {
    enPantalla.current = true;
    return () => {
      enPantalla.current = false;
    };
  }, []);

  const items = lineasLeidas ?? SIN_LINEAS;
  const vigentes = lineasVigentes(items);
  const totales = calcularTotalesOrden(vigentes, Number(orden?.propina_pct ?? 0));
  const pendientes = items.filter((i) => i.estado_cocina === 'pendiente').length;

  const secciones = useMemo(() => {
    const grupos = new Map<string, MenuItem[]>();
    for (const m of menu) {
      const c = categoriaPos(m.categoria_menu);
      const lista = grupos.get(c);
      if (lista) lista.push(m);
      else grupos.set(c, [m]);
    }
    return [...grupos.entries()];
  }, [menu]);
  const visibles = categoria === null ? secciones : secciones.filter(([c]) => c === categoria);
  // Every category of the menu has its chip, also those of dishes past what was read.
  const chips = useMemo(
    () => (categoriasMenu ? categoriasMenu.categorias.map((c) => c.nombre) : secciones.map(([c]) => c)),
    [categoriasMenu, secciones],
  );
  // What was read holds only part of what matches: the screen says so.
  const aviso = leido ? avisoCatalogoParcial(leido.platos.length, leido.total) : null;

  // Closing or reloading the window with lines not sent asks the browser's leave-page question.
  useEffect(() => {
    if (pendientes === 0) return;
    const avisar = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = '';
    };
    window.addEventListener('beforeunload', avisar);
    return () => window.removeEventListener('beforeunload', avisar);
  }, [pendientes]);

  async function refrescar() {
    await queryClient.invalidateQueries({ queryKey: clavesResto.ordenItems(empresaId, ordenId) });
    await queryClient.invalidateQueries({ queryKey: clavesResto.orden(empresaId, ordenId) });
  }

  /** Counts `trabajo` as a change of the account on its way until it ends. */
  async function enCambio<T>(trabajo: () => Promise<T>): Promise<T> {
    setCambiosEnCurso((n) => n + 1);
    try {
      return await trabajo();
    } finally {
      setCambiosEnCurso((n) => n - 1);
    }
  }

  /** Quantity, tip and send: a failure is told, and the screen reads the account again. */
  function cambio(accion: () => Promise<unknown>): Promise<boolean> {
    return enCambio(async () => {
      try {
        await accion();
        return true;
      } catch (error) {
        toast.error('No se pudo', error);
        return false;
      } finally {
        await refrescar();
      }
    });
  }

  function agregar(m: MenuItem, opciones: ModificadorElegido[] = []): Promise<void> {
    return enCambio(async () => {
      try {
        await agregarItem(ctx, ordenId, {
          producto_id: m.id,
          descripcion: m.nombre,
          cantidad: 1,
          precio_unitario: precioConModificadores(Number(m.precio_venta), opciones),
          iva_tarifa: Number(m.iva_tarifa),
          modificadores: opciones.length > 0 ? opciones : null,
        });
      } catch (error) {
        toast.error('No se pudo agregar', error);
      } finally {
        await refrescar();
      }
    });
  }

  /** A dish tapped is a change on its way from the tap: its options are read before it is added. */
  function tocarPlato(m: MenuItem): Promise<void> {
    return enCambio(async () => {
      let grupos = 0;
      try {
        grupos = (await consulta(ctx, null, (h) => gruposDeProducto(h, m.id))).length;
      } catch {
        // Without its options the dish is still added.
      }
      if (grupos > 0) setConOpciones(m);
      else await agregar(m);
    });
  }

  /** A step from the quantity shown, which the command applies to the quantity stored. */
  function cambiarCantidad(item: OrdenItem, edicion: Edicion<number>) {
    void cambio(() => cambiarCantidadItem(ctx, item.id, ordenId, edicion));
  }

  async function enviar() {
    const n = pendientes;
    if (await cambio(() => enviarACocina(ctx, ordenId))) toast.success('Enviado a cocina', `${n} ítem(s)`);
  }

  async function volver() {
    if (pendientes > 0) {
      const salir = await confirm({
        title: 'Productos sin enviar a cocina',
        description: `Tenés ${pendientes} producto(s) que no enviaste a la cocina. ¿Salís sin enviarlos?`,
        confirmLabel: 'Salir sin enviar',
        tone: 'warning',
      });
      if (!salir) return;
    }
    navigate('/mesas');
  }

  async function crearCliente(form: ClienteRapido): Promise<ClientePos | null> {
    if (!form.nombre.trim()) return null;
    try {
      const nuevo = await crearClienteRapido(ctx, { ...form, nombre: form.nombre.trim(), doc: form.doc.trim() });
      void queryClient.invalidateQueries({ queryKey: prefijo(empresaId, 'ventas') });
      toast.success('Cliente creado', nuevo.nombre);
      return nuevo;
    } catch (error) {
      toast.error('No se pudo crear', error);
      return null;
    }
  }

  /**
   * The charge is told at once; an invoice still on its way to the provider is told again when its
   * outcome arrives, on whatever page the waiter is by then. Worded from what was stored: a local
   * record is no emission.
   */
  function contarCobro(credito: boolean, resultados: ResultadoVenta[]) {
    const enCamino = resultados.flatMap(({ numero, emision }) => (emision.enviando ? [{ numero, resultado: emision.resultado }] : []));
    const listos = resultados.flatMap(({ numero, emision }) => (emision.enviando ? [] : [{ numero, e: emision.resultado }]));
    const fallido = listos.find((x) => !x.e.ok);
    const linea = fallido
      ? fraseEmision(fallido.numero, fallido.e)
      : enCamino.length > 0
        ? `Factura ${enCamino.map((x) => x.numero).join(', ')} registrada · enviando a la DIAN…`
        : listos.map((x) => fraseEmision(x.numero, x.e)).join(' · ');
    if (credito) toast.celebrate('Fiado registrado', `Queda en Cartera. ${linea}`);
    else if (fallido) toast.info('Cobrada', linea);
    else toast.celebrate('Mesa cobrada', linea);
    for (const { numero, resultado } of enCamino) {
      void resultado.then((e) => {
        const aviso = avisoEmision(numero, e);
        toast[aviso.tono](aviso.titulo, aviso.detalle);
      });
    }
  }

  async function cobrar(e: EleccionCobro) {
    if (enCurso.current) return;
    enCurso.current = true;
    setCobrando(true);
    try {
      const r = await cobrarOrden(
        ctx,
        ordenId,
        {
          medioPago: e.medioPago,
          dividir: e.dividir,
          pagos: e.pagos,
          diasCredito: e.diasCredito,
          clienteId: e.cliente.id > 0 ? e.cliente.id : null,
          total: totales.total_con_propina,
        },
        { invocar: invocarNativo() },
      );
      switch (r.tipo) {
        case 'fiado-sin-cliente':
          toast.info('El fiado necesita un cliente', 'Elegí o creá el cliente para poder fiar');
          setPickerAbierto(true);
          return;
        case 'falta-cubrir':
          toast.error('Falta cubrir el total', `Restante: ${formatCOP(r.restante)}`);
          return;
        case 'pago-excedido':
          toast.error('Revisá los montos', r.mensaje);
          return;
        case 'caja-cerrada':
          toast.info('Caja cerrada', 'Abrí la caja para poder cobrar (Ajustes → restricciones de caja)');
          return;
        case 'cobrada': {
          void queryClient.invalidateQueries({ queryKey: clavesResto.ordenesAbiertas(empresaId) });
          void queryClient.invalidateQueries({ queryKey: clavesResto.mesas(empresaId) });
          contarCobro(r.credito, r.resultados);
          setCobroAbierto(false);
          if (enPantalla.current) navigate('/mesas');
          return;
        }
      }
    } catch (error) {
      toast.error('No se pudo cobrar', error);
    } finally {
      enCurso.current = false;
      setCobrando(false);
    }
  }

  // The account is its row and its lines: "no lines yet" is only what a read of them said.
  if (!orden || !lineasLeidas) {
    return <p className="py-16 text-center text-body text-clay-muted">Cargando comanda…</p>;
  }

  return (
    <div className="space-y-5">
      <header className="flex items-center gap-3">
        <ClayButton variant="ghost" size="sm" onClick={() => void volver()}>
          <ArrowLeft className="h-4 w-4" aria-hidden="true" />
          Mesas
        </ClayButton>
        <div className="min-w-0">
          <h1 className="text-h1 font-bold text-clay-ink">{tituloOrden(orden)}</h1>
          <p className="text-caption text-clay-muted">
            {orden.comensales} comensal(es) · {items.length} ítem(s)
            {pendientes > 0 && <span className="font-semibold text-amber-600"> · {pendientes} sin enviar</span>}
          </p>
          {/* A public-menu order carries the guest's name, phone, address and note here. */}
          {orden.nota && (
            <p className="mt-1 text-caption text-clay-ink">
              Nota: <TextoHuesped>{orden.nota}</TextoHuesped>
            </p>
          )}
        </div>
      </header>

      <div className="grid gap-6 lg:grid-cols-[1fr_24rem]">
        <section aria-label="Menú" className="min-w-0 space-y-4">
          <ClayInput
            aria-label="Buscar plato"
            placeholder="Buscar plato…"
            startAdornment={<Search className="h-4 w-4" aria-hidden="true" />}
            value={busqueda}
            onChange={(ev) => setBusqueda(ev.target.value)}
          />
          {chips.length > 1 && (
            <div className="flex flex-wrap gap-2" role="group" aria-label="Categorías">
              <ClayChip active={categoria === null} onSelect={() => setCategoria(null)}>
                Todas
              </ClayChip>
              {chips.map((c) => (
                <ClayChip key={c} active={categoria === c} onSelect={() => setCategoria(c)}>
                  {c}
                </ClayChip>
              ))}
            </div>
          )}
          {aviso && <p className="text-caption font-medium text-clay-muted">{aviso}</p>}
          {menuListo && menu.length === 0 && busqueda === '' ? (
            <ClayCard padding="lg">
              <ClayEmptyState title="Sin productos" description="Agregá platos en Productos para verlos acá." />
            </ClayCard>
          ) : (
            visibles.map(([c, platos]) => (
              <section key={c} aria-label={c} className="space-y-2">
                <h2 className="flex items-center gap-2 text-caption font-bold uppercase tracking-wide text-clay-muted">
                  {c.toUpperCase()} <span className="font-medium">· {platos.length}</span>
                  <span aria-hidden="true" className="h-px flex-1 bg-clay-line" />
                </h2>
                <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 xl:grid-cols-4">
                  {platos.map((m, i) => (
                    <ProductoCard
                      key={m.id}
                      posicion={i}
                      producto={{
                        id: m.id,
                        nombre: m.nombre,
                        codigo: null,
                        precio_venta: Number(m.precio_venta),
                        iva_tarifa: Number(m.iva_tarifa),
                        stock: Number(m.stock),
                        inventariable: Number(m.inventariable),
                        categoria: m.categoria_menu,
                      }}
                      onElegir={() => void tocarPlato(m)}
                    />
                  ))}
                </div>
              </section>
            ))
          )}
        </section>

        <ClayCard padding="lg" className="h-fit space-y-4 lg:sticky lg:top-4" role="region" aria-label="Cuenta">
          <h2 className="text-body-lg font-semibold text-clay-ink">Cuenta</h2>
          {items.length === 0 ? (
            <p className="py-6 text-center text-caption text-clay-muted">Tocá un plato para agregarlo</p>
          ) : (
            <ul className="divide-y divide-clay-line" aria-label="Líneas de la cuenta">
              {items.map((it) => (
                <LineaCuenta key={it.id} item={it} onCambiar={(edicion) => cambiarCantidad(it, edicion)} />
              ))}
            </ul>
          )}
          <div>
            <p className="mb-2 text-caption font-semibold uppercase tracking-wide text-clay-muted">Propina</p>
            <div className="grid grid-cols-4 gap-2" role="group" aria-label="Propina">
              {PROPINAS.map((p) => (
                <ClayChip
                  key={p.pct}
                  active={Number(orden.propina_pct) === p.pct}
                  onSelect={() => void cambio(() => setPropinaPct(ctx, ordenId, p.pct))}
                  className="justify-center"
                >
                  {p.label}
                </ClayChip>
              ))}
            </div>
          </div>
          <div className="space-y-1 border-t border-clay-line pt-3" aria-label="Totales" role="group">
            <Total label="Subtotal" valor={totales.subtotal} />
            <Total label="Impuestos" valor={totales.impuestos_total} />
            {totales.propina > 0 && <Total label="Propina" valor={totales.propina} />}
            <Total label="Total" valor={totales.total_con_propina} fuerte />
          </div>
          <ClayButton
            fullWidth
            variant={pendientes > 0 ? 'primary' : 'soft'}
            className={pendientes > 0 ? '!bg-amber-500 hover:!bg-amber-600' : undefined}
            disabled={pendientes === 0}
            onClick={() => void enviar()}
          >
            <ChefHat className="h-4 w-4" aria-hidden="true" />
            {pendientes > 0 ? `Enviar a cocina (${pendientes})` : 'Todo en cocina ✓'}
          </ClayButton>
          <ClayButton fullWidth size="lg" disabled={items.length === 0 || cambiosEnCurso > 0} onClick={() => setCobroAbierto(true)}>
            Cobrar
          </ClayButton>
        </ClayCard>
      </div>

      {conOpciones && (
        <ModificadorSheet
          productoId={conOpciones.id}
          nombre={conOpciones.nombre}
          precioBase={Number(conOpciones.precio_venta)}
          onClose={() => setConOpciones(null)}
          onConfirm={(elegidos) => {
            const plato = conOpciones;
            setConOpciones(null);
            void agregar(plato, elegidos);
          }}
        />
      )}
      {cobroAbierto && (
        <CobroComandaSheet
          ctx={ctx}
          total={totales.total_con_propina}
          cobrando={cobrando}
          pickerAbierto={pickerAbierto}
          setPickerAbierto={setPickerAbierto}
          onCrearCliente={crearCliente}
          onCobrar={(e) => void cobrar(e)}
          onClose={() => {
            if (!cobrando) setCobroAbierto(false);
          }}
        />
      )}
    </div>
  );
}
