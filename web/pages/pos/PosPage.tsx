import { startTransition, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import {
  Bell,
  CircleCheck,
  Moon,
  ScanBarcode,
  SlidersHorizontal,
  Star,
  StickyNote,
  Sun,
  TriangleAlert,
  User,
  X,
} from 'lucide-react';
import { ClayButton, ClayCard, ClayIconButton, ClayInput, ClayTextarea, useToast } from '../../components';
import { ClayChip } from '../../components/ClayChip';
import { Leido } from '../../components/Leido';
import { CobroSheet } from '../../components/ventas/CobroSheet';
import { ModificadorSheet } from '../../components/ventas/ModificadorSheet';
import { prefijo } from '../../domain/claves';
import { consulta } from '../../domain/contexto';
import { numeroCO } from '../../domain/reportes/numeros';
import { mensajeDeError } from '../../domain/errores';
import { avisoEmision, desenlaceEmision, fraseEmision, type ResultadoEmision } from '../../domain/ventas/cola-dian';
import { gruposDeProducto, precioConModificadores, type ModificadorElegido } from '../../domain/catalogo/modificadores';
import {
  avisoCatalogoParcial,
  buscarProductosPos,
  categoriaPos,
  categoriasVisibles,
  coincideTextoPos,
  filtrarProductosPos,
  listarMasVendidosPos,
  plegarPos,
  catalogoEntero,
  productoDeEnter,
  productoDeEnterEn,
  resumenCatalogoPos,
  type CatalogoLeido,
  type VistaCatalogoPos,
} from '../../domain/ventas/catalogo-pos';
import {
  clavesPos,
  CLIENTE_POS_DEFECTO,
  cobrarVenta,
  crearClienteRapido,
  guardarCategoriasPos,
  leerPosConfig,
  listarProductosPos,
  obtenerEstadisticasPos,
  ordenCategorias,
  totalesVenta,
  type ClientePos,
  type ClienteRapido,
  type LineaCarrito,
  type MedioPago,
  type MedioPagoContado,
  type PagoParcial,
  type PosConfig,
  type ProductoPos,
} from '../../domain/ventas/venta';
import { cn } from '../../components/cn';
import { useAsentado } from '../../components/useAsentado';
import { useContexto } from '../../state/contexto';
import { formatCOP } from '../../components/format';
import { invocarNativo } from '../../state/nativo';
import { getTheme, resolveTheme, setTheme } from '../../state/theme';
import { ClientePicker } from './ClientePicker';
import { CatalogoPos } from './CatalogoPos';
import { LineaTicket } from './LineaTicket';
import { OrganizarCategoriasDialog } from './OrganizarCategoriasDialog';
import { useAtajos } from './useAtajos';

const TODAS = '__todas';
const TOP = '__top';

// While the settings load the catalogue is laid out in its own order with no category hidden.
// Nothing a sale is drawn or charged with (whether prices carry VAT, e-invoicing) stands in for them.
const CATEGORIAS_INICIAL: Pick<PosConfig, 'orden' | 'ocultas'> = { orden: [], ocultas: [] };
// While they load: the same empty lists at every render, so that nothing drawn from them is drawn
// again for a list that only looks new.
const SIN_PRODUCTOS: ProductoPos[] = [];
const SIN_OCULTAS: string[] = [];
const SIN_MAS_VENDIDOS: ProductoPos[] = [];

// How long the cashier's typing rests before a search over a catalogue larger than what was read
// goes to the database.
const PAUSA_BUSQUEDA_MS = 300;

interface ResultadoVenta {
  ok: boolean;
  msg: string;
  facturaId: number | null;
}

function nuevoUid(productoId: number): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${productoId}-${Math.random().toString(36).slice(2)}`;
}

function Cifra({ label, valor }: { label: string; valor: ReactNode }) {
  return (
    <div className="rounded-clay-md bg-clay-surface px-3 py-2 shadow-clay-sm">
      <p className="text-micro uppercase text-clay-muted">{label}</p>
      <p className="break-words text-body font-bold text-clay-ink">{valor}</p>
    </div>
  );
}

/** The counter sale: catalogue, ticket, customer and the charge. */
export default function PosPage() {
  const ctx = useContexto();
  const empresaId = ctx.empresaId;
  const toast = useToast();
  const queryClient = useQueryClient();
  const activa = empresaId != null;

  // What the catalogue is drawn from, asked in one way by the page and by a code typed before it
  // was read (`agregarPorCodigo`), so that both share one read.
  const lecturasCatalogo = useMemo(
    () => ({
      productos: {
        queryKey: clavesPos.productos(empresaId),
        queryFn: () => consulta(ctx, null, (h) => listarProductosPos(h, empresaId as number)),
      },
      // Every product for sale counted, by category: the chips, the figure and whether the products
      // read above are the whole catalogue.
      resumen: {
        queryKey: clavesPos.resumen(empresaId),
        queryFn: () => consulta(ctx, null, (h) => resumenCatalogoPos(h, empresaId as number)),
      },
      masVendidos: {
        queryKey: clavesPos.masVendidos(empresaId),
        queryFn: () => consulta(ctx, null, (h) => listarMasVendidosPos(h, empresaId as number)),
      },
      config: {
        queryKey: clavesPos.config(empresaId),
        queryFn: () => consulta(ctx, null, leerPosConfig),
      },
    }),
    [ctx, empresaId],
  );
  const { data: productos = SIN_PRODUCTOS, isSuccess: productosListos } = useQuery({ ...lecturasCatalogo.productos, enabled: activa });
  const { data: resumen } = useQuery({ ...lecturasCatalogo.resumen, enabled: activa });
  const { data: masVendidosLeidos } = useQuery({ ...lecturasCatalogo.masVendidos, enabled: activa });
  const masVendidos = masVendidosLeidos ?? SIN_MAS_VENDIDOS;
  const { data: stats } = useQuery({
    queryKey: clavesPos.estadisticas(empresaId),
    queryFn: () => consulta(ctx, null, (h) => obtenerEstadisticasPos(h, empresaId as number)),
    enabled: activa,
  });
  // Undefined until read: until then no figure of the ticket is drawn and no sale is charged.
  const { data: config } = useQuery({ ...lecturasCatalogo.config, enabled: activa });
  const categorias = config ?? CATEGORIAS_INICIAL;

  // Sale state.
  const [carrito, setCarrito] = useState<LineaCarrito[]>([]);
  const [cliente, setCliente] = useState<ClientePos>(CLIENTE_POS_DEFECTO);
  const [medioPago, setMedioPago] = useState<MedioPago>('efectivo');
  const [dividir, setDividir] = useState(false);
  const [pagos, setPagos] = useState<PagoParcial[]>([]);
  const [diasCredito, setDiasCredito] = useState(30);
  const [recibido, setRecibido] = useState(0);
  const [cobroAbierto, setCobroAbierto] = useState(false);
  const [nota, setNota] = useState('');
  const [notaVisible, setNotaVisible] = useState(false);
  const [emitiendo, setEmitiendo] = useState(false);
  const [resultado, setResultado] = useState<ResultadoVenta | null>(null);
  const [cobroPedido, setCobroPedido] = useState(false);
  // A second start while a charge runs (also during its cash-register read) does nothing.
  const cobrando = useRef(false);
  // Every sale started (an emptied ticket, a charged one) is counted: a product chosen for a sale
  // joins it only if it is still that sale when the product's read answers, never the next one.
  const ventaEnCurso = useRef(0);

  // Screen state.
  const [busqueda, setBusqueda] = useState('');
  const [chip, setChip] = useState<string>(TODAS);
  const [busquedaCliente, setBusquedaCliente] = useState('');
  const [pickerAbierto, setPickerAbierto] = useState(false);
  const [organizarAbierto, setOrganizarAbierto] = useState(false);
  const [conOpciones, setConOpciones] = useState<ProductoPos | null>(null);
  const [tema, setTemaActual] = useState(() => resolveTheme(getTheme()));
  const buscarRef = useRef<HTMLInputElement>(null);
  const clienteRef = useRef<HTMLInputElement>(null);

  const ivaIncluido = config?.ivaIncluido;
  const totales = useMemo(() => (ivaIncluido === undefined ? undefined : totalesVenta(carrito, ivaIncluido)), [carrito, ivaIncluido]);
  const total = totales?.total ?? 0;
  const cambio = Math.max(0, recibido - total);
  const sinCobro = carrito.length === 0 || config === undefined;
  const unidades = carrito.reduce((s, l) => s + l.cantidad, 0);

  // Catalogue: categories, filter, sections. A catalogue larger than what is read at once is
  // searched and browsed by category in the database; one read whole is filtered here, at once.
  const entero = catalogoEntero(productos.length, resumen?.total);
  const categoriasDeProductos = useMemo(
    () => (resumen ? resumen.categorias.map((c) => c.nombre) : productos.map((p) => categoriaPos(p.categoria))),
    [resumen, productos],
  );
  const visibles = useMemo(() => categoriasVisibles(categoriasDeProductos, categorias), [categoriasDeProductos, categorias]);
  const texto = busqueda.trim();
  const plegado = plegarPos(texto);
  const categoriaElegida = chip === TODAS || chip === TOP ? null : chip;
  const ocultasDelFiltro = chip === TODAS ? categorias.ocultas : SIN_OCULTAS;
  const enBase = !entero && chip !== TOP && (plegado !== '' || chip !== TODAS);
  const busquedaEnBase = useCallback(
    (textoBuscado: string) => ({
      queryKey: clavesPos.busqueda(empresaId, plegarPos(textoBuscado.trim()), categoriaElegida, JSON.stringify(ocultasDelFiltro)),
      queryFn: () =>
        consulta(ctx, null, (h) =>
          buscarProductosPos(h, empresaId as number, { texto: textoBuscado, categoria: categoriaElegida, ocultas: ocultasDelFiltro }),
        ),
    }),
    [ctx, empresaId, categoriaElegida, ocultasDelFiltro],
  );
  // The database is asked once the typing rests, not at every letter (Enter asks at once, below);
  // while a new text is looked up, the cards of the last one stay.
  const textoPedido = useAsentado(texto, PAUSA_BUSQUEDA_MS);
  const plegadoPedido = plegarPos(textoPedido);
  const encontrados = useQuery({
    ...busquedaEnBase(textoPedido),
    enabled: activa && enBase && (plegadoPedido !== '' || chip !== TODAS),
    placeholderData: keepPreviousData,
  });
  const filtrados = useMemo(() => {
    if (chip === TOP) return masVendidos.filter((p) => coincideTextoPos(p, plegado));
    if (enBase) return encontrados.data?.productos ?? SIN_PRODUCTOS;
    return filtrarProductosPos(productos, { texto, categoria: categoriaElegida, ocultas: ocultasDelFiltro });
  }, [productos, masVendidos, chip, texto, plegado, categoriaElegida, ocultasDelFiltro, enBase, encontrados.data]);
  const buscando = enBase && (encontrados.data === undefined || encontrados.isPlaceholderData || plegadoPedido !== plegado);
  const porSecciones = chip === TODAS && plegado === '';
  // Whether the grid holds everything that matches; when not, it says so.
  const aviso = useMemo(() => {
    if (chip === TOP || entero) return null;
    if (enBase) return encontrados.data && !buscando ? avisoCatalogoParcial(encontrados.data.productos.length, encontrados.data.total) : null;
    if (!resumen) return null;
    const sinOcultas = resumen.categorias.filter((c) => !categorias.ocultas.includes(c.nombre)).reduce((s, c) => s + c.productos, 0);
    return avisoCatalogoParcial(filtrados.length, sinOcultas);
  }, [chip, entero, enBase, encontrados.data, buscando, resumen, categorias.ocultas, filtrados.length]);
  // A category's heading tells its whole count, also when only part of it was read.
  const cuentas = useMemo(
    () => (entero || !resumen ? null : new Map(resumen.categorias.map((c) => [c.nombre, c.productos] as const))),
    [entero, resumen],
  );
  // Where the catalogue starts in the window, read once the products are in and the chips and
  // figures above it are drawn: the first paint draws the cards the window shows below it. Read at
  // the next frame, where the browser lays the page out anyway; the catalogue waits for it.
  const inicioCatalogoRef = useRef<HTMLDivElement>(null);
  const [arriba, setArriba] = useState<number | null>(null);
  useEffect(() => {
    if (!productosListos || arriba !== null) return;
    const id = requestAnimationFrame(() => {
      const top = Math.max(0, inicioCatalogoRef.current?.getBoundingClientRect().top ?? 0);
      startTransition(() => setArriba(top));
    });
    return () => cancelAnimationFrame(id);
  }, [productosListos, arriba]);
  // The catalogue's first drawing comes in a render of its own after the rest of the page, one the
  // browser can break up: its cards are most of the page's work, and drawn with the rest they held
  // a slow computer's page in one piece when the products came in. Once drawn, it follows the
  // search and the chips at once.
  const vistaCatalogo = useMemo(
    () => ({
      listo: productosListos && arriba !== null,
      arriba: arriba ?? 0,
      cuantos: productos.length,
      filtrados,
      visibles,
      porSecciones,
      aviso,
      buscando,
      cuentas,
    }),
    [productosListos, arriba, productos.length, filtrados, visibles, porSecciones, aviso, buscando, cuentas],
  );
  const diferida = useDeferredValue(vistaCatalogo);
  const catalogo = diferida.listo ? vistaCatalogo : diferida;
  const columnaRef = useRef<HTMLDivElement>(null);
  // The search is ready for the scanner from the first frame. Focused at the next frame rather than
  // during the commit (`autoFocus`), where it made the browser lay the whole page out in the middle
  // of drawing it: one long task on a slow computer.
  useEffect(() => {
    const id = requestAnimationFrame(() => buscarRef.current?.focus());
    return () => cancelAnimationFrame(id);
  }, []);

  const hayTop = masVendidos.length > 0;
  const categoriasUnicas = new Set(categoriasDeProductos).size;

  // ---------------------------------------------------------------------------------------------
  // Cart

  const agregarAlCarrito = useCallback(
    (p: ProductoPos, opciones?: ModificadorElegido[]) => {
      if (p.inventariable === 1 && p.stock <= 0) {
        toast.info('Sin stock', `${p.nombre} está agotado`);
        return;
      }
      const conMods = (opciones?.length ?? 0) > 0;
      setCarrito((actual) => {
        if (!conMods) {
          const i = actual.findIndex((l) => l.producto_id === p.id && !(l.modificadores?.length ?? 0));
          if (i >= 0) return actual.map((l, j) => (j === i ? { ...l, cantidad: l.cantidad + 1 } : l));
        }
        return [
          ...actual,
          {
            uid: nuevoUid(p.id),
            producto_id: p.id,
            nombre: p.nombre,
            cantidad: 1,
            precio_unitario: conMods ? precioConModificadores(p.precio_venta, opciones) : p.precio_venta,
            iva_tarifa: p.iva_tarifa,
            stock: p.stock,
            inventariable: p.inventariable,
            descuento_pct: 0,
            categoria: p.categoria,
            ...(conMods ? { modificadores: opciones } : {}),
          },
        ];
      });
    },
    [toast],
  );

  // Products chosen (a card tapped, a code typed or scanned with Enter) join the ticket in the order
  // they were chosen, each after the ones before it, however long its own reads take. While one is
  // on its way the charge waits for it: a sheet opened meanwhile would collect the ticket of before.
  const fila = useRef({ cola: Promise.resolve(), pendientes: 0 });
  const [eligiendo, setEligiendo] = useState(0);
  const enOrden = useCallback((acto: () => Promise<void>) => {
    const actual = fila.current;
    actual.pendientes += 1;
    setEligiendo(actual.pendientes);
    // Each act tells its own failures; one that throws all the same must not stop those behind it.
    actual.cola = actual.cola.then(acto).catch(() => undefined).finally(() => {
      actual.pendientes -= 1;
      setEligiendo(actual.pendientes);
    });
  }, []);

  const elegirProducto = useCallback(
    (p: ProductoPos) =>
      enOrden(async () => {
        const venta = ventaEnCurso.current;
        let tieneGrupos = false;
        try {
          tieneGrupos = (await consulta(ctx, null, (h) => gruposDeProducto(h, p.id))).length > 0;
        } catch {
          // Without its options the product is still sold.
        }
        if (ventaEnCurso.current !== venta) return;
        if (tieneGrupos) setConOpciones(p);
        else agregarAlCarrito(p);
      }),
    [ctx, agregarAlCarrito, enOrden],
  );

  /** The catalogue's reads, answered: those under way are waited for, not asked again. */
  async function leerCatalogo(): Promise<CatalogoLeido> {
    const [leidos, cuenta, top, ajustes] = await Promise.all([
      queryClient.ensureQueryData(lecturasCatalogo.productos),
      queryClient.ensureQueryData(lecturasCatalogo.resumen),
      queryClient.ensureQueryData(lecturasCatalogo.masVendidos),
      queryClient.ensureQueryData(lecturasCatalogo.config),
    ]);
    return { productos: leidos, total: cuenta.total, ocultas: ajustes.ocultas, masVendidos: top };
  }

  /** The search text as the cashier left it, also between two renders (a scanner types fast). */
  const textoBusqueda = useRef('');
  const escribirBusqueda = (texto: string) => {
    textoBusqueda.current = texto;
    setBusqueda(texto);
  };

  /**
   * Enter in the search (`productoDeEnter`). Over a catalogue already read whole, and with nothing
   * chosen before still on its way, it is decided at once: the product found is added and the text
   * cleared; nothing found leaves the text. Otherwise the text leaves the field at once, since a
   * scanner types the next code right behind this one, and the product is looked up once the
   * catalogue is read, in the database past what was read: it joins the sale it was scanned into,
   * after what was chosen before it. Not found, or found after that sale was emptied or charged, its
   * text comes back to an empty field; with another text typed there meanwhile the cashier is told.
   */
  function agregarPorCodigo() {
    const escrito = textoBusqueda.current;
    if (plegarPos(escrito.trim()) === '' || !activa) return;
    const venta = ventaEnCurso.current;
    const vista: VistaCatalogoPos = { categoria: categoriaElegida, top: chip === TOP };
    // What the catalogue was drawn from, once every read of it answered.
    const leido: CatalogoLeido | null =
      productosListos && resumen && config && masVendidosLeidos
        ? { productos, total: resumen.total, ocultas: config.ocultas, masVendidos: masVendidosLeidos }
        : null;
    if (leido && entero && fila.current.pendientes === 0) {
      const encontrado = productoDeEnterEn(leido, escrito, vista);
      if (encontrado) {
        agregarAlCarrito(encontrado);
        escribirBusqueda('');
      }
      return;
    }
    escribirBusqueda('');
    const devolverTexto = () => {
      if (textoBusqueda.current !== '') return false;
      escribirBusqueda(escrito);
      return true;
    };
    const empresa = empresaId as number;
    enOrden(async () => {
      let encontrado: ProductoPos | null;
      try {
        const catalogo = leido ?? (await leerCatalogo());
        encontrado = await consulta(ctx, null, (h) => productoDeEnter(h, empresa, catalogo, escrito, vista));
      } catch (error) {
        toast.error('No se pudo buscar el producto', error);
        devolverTexto();
        return;
      }
      if (!encontrado) {
        if (!devolverTexto()) toast.info('Producto no encontrado', `Nada coincide con «${escrito.trim()}»`);
      } else if (ventaEnCurso.current !== venta) devolverTexto();
      else agregarAlCarrito(encontrado);
    });
  }

  const cambiarCantidad = (uid: string, paso: 1 | -1) =>
    setCarrito((actual) =>
      actual
        .map((l) => (l.uid === uid ? { ...l, cantidad: Math.max(0, l.cantidad + paso) } : l))
        .filter((l) => l.cantidad > 0),
    );
  const limitar = (pct: number) => Math.min(100, Math.max(0, pct));
  const fijarDescuentoLinea = (uid: string, pct: number) =>
    setCarrito((actual) => actual.map((l) => (l.uid === uid ? { ...l, descuento_pct: limitar(pct) } : l)));
  const descuentoGeneral = (pct: number) =>
    setCarrito((actual) => actual.map((l) => ({ ...l, descuento_pct: limitar(pct) })));
  const quitarLinea = (uid: string) => setCarrito((actual) => actual.filter((l) => l.uid !== uid));

  /** Back to an empty sale; the credit term stays, and so does the banner unless asked. */
  function reiniciarVenta(limpiarBanner: boolean) {
    ventaEnCurso.current += 1;
    setCarrito([]);
    setCliente(CLIENTE_POS_DEFECTO);
    setMedioPago('efectivo');
    setRecibido(0);
    setDividir(false);
    setPagos([]);
    setCobroAbierto(false);
    setNota('');
    setNotaVisible(false);
    setCobroPedido(false);
    if (limpiarBanner) setResultado(null);
  }

  // The sheet opens on the ticket and settings read: not while a product chosen is on its way.
  const sinAbrirCobro = sinCobro || eligiendo > 0;

  function abrirCobro() {
    if (sinAbrirCobro) return;
    setRecibido(0);
    setDividir(false);
    setPagos([{ medio: 'efectivo', monto: total }]);
    setCobroAbierto(true);
  }

  function cobrarCon(medio: MedioPago, split: boolean) {
    if (sinAbrirCobro) return;
    setRecibido(0);
    setMedioPago(medio);
    setDividir(split);
    setPagos([{ medio: split ? 'efectivo' : (medio as MedioPagoContado), monto: total }]);
    setCobroAbierto(true);
  }

  // ---------------------------------------------------------------------------------------------
  // The charge

  async function cobrar() {
    if (cobrando.current || sinCobro) return;
    cobrando.current = true;
    setEmitiendo(true);
    try {
      const r = await cobrarVenta(
        ctx,
        { carrito, ivaIncluido: config.ivaIncluido, cliente, medioPago, dividir, pagos, diasCredito, nota },
        { dianEnabled: config.dianEnabled, invocar: invocarNativo(), alRegistrar: () => setResultado(null) },
      );
      switch (r.tipo) {
        case 'vacio':
          return;
        case 'caja-cerrada':
          toast.info('Caja cerrada', 'Abrí la caja para poder vender (Ajustes → restricciones de caja)');
          setCobroAbierto(false);
          return;
        case 'fiado-sin-cliente':
          toast.info('El fiado necesita un cliente', 'Elegí o creá el cliente para poder fiar');
          setCobroAbierto(false);
          setPickerAbierto(true);
          return;
        case 'falta-cubrir':
          toast.error('Falta cubrir el total', `Restante: ${formatCOP(r.restante)}`);
          return;
        case 'pago-excedido':
          toast.error('Revisá los montos', r.mensaje);
          return;
        case 'no-vendible':
          toast.error('Producto no disponible', r.mensaje);
          return;
        case 'registrada': {
          const { numero, emision, facturaId } = r;
          reiniciarVenta(false);
          const refrescar = () => {
            for (const area of ['ventas', 'clientes', 'caja', 'reportes'] as const) {
              void queryClient.invalidateQueries({ queryKey: prefijo(empresaId, area) });
            }
          };
          refrescar();
          if (emision === null) {
            setResultado({ ok: true, msg: `Venta ${numero} registrada`, facturaId });
            toast.celebrate(`Venta ${numero} registrada`, formatCOP(r.total));
            return;
          }
          // The outcome is worded from what was stored (a local record is no emission). It may
          // arrive while the cashier goes on: the banner follows it only while it still shows this
          // sale; the toast and the invoice list always tell it.
          const contar = (e: ResultadoEmision) => {
            const msg = desenlaceEmision(e) === 'emitida' ? `¡Factura ${numero} emitida!` : fraseEmision(numero, e);
            setResultado((actual) => (actual?.facturaId === facturaId ? { ok: e.ok, msg, facturaId } : actual));
            const aviso = avisoEmision(numero, e);
            toast[aviso.tono](aviso.titulo, aviso.tono === 'celebrate' ? formatCOP(r.total) : aviso.detalle);
            refrescar();
          };
          if (!emision.enviando) {
            setResultado({ ok: true, msg: `Venta ${numero} registrada`, facturaId });
            contar(emision.resultado);
            return;
          }
          setResultado({ ok: true, msg: `Venta ${numero} registrada · enviando a la DIAN…`, facturaId });
          toast.success(`Venta ${numero} registrada`, 'Enviando a la DIAN… Podés seguir vendiendo.');
          void emision.resultado.then(contar);
          return;
        }
      }
    } catch (error) {
      setResultado({ ok: false, msg: mensajeDeError(error), facturaId: null });
      toast.error('No se pudo registrar la venta', error);
    } finally {
      cobrando.current = false;
      setEmitiendo(false);
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Customers and categories

  async function crearCliente(form: ClienteRapido): Promise<boolean> {
    if (!activa || !form.nombre.trim()) return false;
    try {
      const nuevo = await crearClienteRapido(ctx, form);
      setCliente(nuevo);
      setPickerAbierto(false);
      setBusquedaCliente('');
      void queryClient.invalidateQueries({ queryKey: prefijo(empresaId, 'ventas') });
      toast.success('Cliente creado', nuevo.nombre);
      return true;
    } catch (error) {
      toast.error('No se pudo crear', error);
      return false;
    }
  }

  async function guardarCategorias(orden: string[], ocultas: string[]) {
    try {
      await guardarCategoriasPos(ctx, orden, ocultas);
      await queryClient.invalidateQueries({ queryKey: clavesPos.config(empresaId) });
      toast.success('Guardado');
      setOrganizarAbierto(false);
    } catch (error) {
      toast.error('No se pudo guardar', error);
    }
  }

  // F9 pressed while a product chosen or the settings were still on their way: the sheet opens
  // once they are in (and not at all if the ticket is then empty, or the sale was emptied).
  const listoParaCobro = config !== undefined && eligiendo === 0;
  const abrirCobroActual = useRef(abrirCobro);
  abrirCobroActual.current = abrirCobro;
  useEffect(() => {
    if (!cobroPedido || !listoParaCobro) return;
    setCobroPedido(false);
    if (!cobrando.current) abrirCobroActual.current();
  }, [cobroPedido, listoParaCobro]);

  useAtajos({
    F1: () => buscarRef.current?.focus(),
    F2: () => clienteRef.current?.focus(),
    F9: () => {
      if (cobrando.current) return;
      if (fila.current.pendientes > 0 || config === undefined) setCobroPedido(true);
      else abrirCobro();
    },
    Escape: () => {
      escribirBusqueda('');
      setBusquedaCliente('');
    },
  });

  // ---------------------------------------------------------------------------------------------
  // Render

  const botonCliente = (
    <button
      type="button"
      onClick={() => setPickerAbierto(true)}
      className="flex min-w-0 items-center gap-2 text-left"
      aria-label={`Cliente: ${cliente.nombre}`}
    >
      <User className="h-4 w-4 flex-shrink-0 text-clay-muted" aria-hidden="true" />
      <span className="truncate text-body font-medium text-clay-ink">{cliente.nombre}</span>
    </button>
  );

  return (
    <div className="grid gap-5 pb-28 lg:grid-cols-[1fr_400px] lg:pb-0">
      <div ref={columnaRef} className="min-w-0 space-y-4 lg:max-h-[calc(100vh-7rem)] lg:overflow-y-auto lg:pr-1">
        <div className="flex items-center gap-2">
          <div className="min-w-0 flex-1">
            <ClayInput
              ref={buscarRef}
              aria-label="Buscar producto"
              placeholder="Buscar o escanear código… (F1)"
              startAdornment={<ScanBarcode className="h-4 w-4" aria-hidden="true" />}
              value={busqueda}
              onChange={(e) => escribirBusqueda(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  agregarPorCodigo();
                }
              }}
            />
          </div>
          <ClayIconButton
            aria-label="Cambiar tema"
            onClick={() => {
              const otro = tema === 'dark' ? 'light' : 'dark';
              setTheme(otro);
              setTemaActual(otro);
            }}
          >
            {tema === 'dark' ? <Sun className="h-5 w-5" aria-hidden="true" /> : <Moon className="h-5 w-5" aria-hidden="true" />}
          </ClayIconButton>
          <ClayIconButton aria-label="Notificaciones" onClick={() => toast.info('Sin notificaciones', 'Estás al día')}>
            <Bell className="h-5 w-5" aria-hidden="true" />
          </ClayIconButton>
        </div>

        {(categoriasUnicas > 1 || hayTop) && (
          <div className="flex flex-wrap items-center gap-2" role="group" aria-label="Categorías">
            {hayTop && (
              <ClayChip active={chip === TOP} onSelect={() => setChip(TOP)}>
                <Star className="h-3.5 w-3.5" aria-hidden="true" />
                Top
              </ClayChip>
            )}
            <ClayChip active={chip === TODAS} onSelect={() => setChip(TODAS)}>
              Todas
            </ClayChip>
            {visibles.map((cat) => (
              <ClayChip key={cat} active={chip === cat} onSelect={() => setChip(cat)}>
                {cat}
              </ClayChip>
            ))}
            {/* The dialog saves the whole order and the hidden list: it starts from the ones stored. */}
            <ClayIconButton
              size="sm"
              title="Organizar categorías"
              aria-label="Organizar categorías"
              disabled={config === undefined}
              onClick={() => setOrganizarAbierto(true)}
            >
              <SlidersHorizontal className="h-4 w-4" aria-hidden="true" />
            </ClayIconButton>
          </div>
        )}

        {productos.length > 0 && (
          <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
            <Cifra label="Productos" valor={<Leido de={resumen}>{(r) => numeroCO(r.total)}</Leido>} />
            <Cifra label="Ventas hoy" valor={<Leido de={stats}>{(s) => formatCOP(s.ventasHoy)}</Leido>} />
            <Cifra label="Clientes hoy" valor={<Leido de={stats}>{(s) => s.clientesHoy}</Leido>} />
            <Cifra label="Pedidos activos" valor={<Leido de={stats}>{(s) => s.pedidosActivos}</Leido>} />
          </div>
        )}

        {resultado && (
          <section
            aria-label="Resultado de la venta"
            aria-live="polite"
            className={cn(
              'flex items-start gap-3 rounded-clay-lg border p-3',
              resultado.ok ? 'border-brand-200 bg-brand-50 text-brand-800' : 'border-red-200 bg-red-50 text-red-800',
            )}
          >
            {resultado.ok ? (
              <CircleCheck className="mt-0.5 h-5 w-5 flex-shrink-0" aria-hidden="true" />
            ) : (
              <TriangleAlert className="mt-0.5 h-5 w-5 flex-shrink-0" aria-hidden="true" />
            )}
            <div className="min-w-0 flex-1">
              <p className="text-body font-semibold">{resultado.msg}</p>
              {resultado.ok && resultado.facturaId != null && (
                <Link to={`/facturas/${resultado.facturaId}`} className="text-caption font-semibold underline">
                  Ver e imprimir factura
                </Link>
              )}
            </div>
            <ClayIconButton size="sm" aria-label="Cerrar" onClick={() => setResultado(null)}>
              <X className="h-4 w-4" aria-hidden="true" />
            </ClayIconButton>
          </section>
        )}

        <div ref={inicioCatalogoRef}>
          <CatalogoPos {...catalogo} columnaRef={columnaRef} onElegir={elegirProducto} />
        </div>
      </div>

      <div className="space-y-3">
        <ClayCard padding="md" className="hidden lg:block">
          <p className="text-micro uppercase text-clay-muted">Cliente</p>
          <div className="flex items-center justify-between gap-2">
            {botonCliente}
            <button
              type="button"
              onClick={() => setPickerAbierto(true)}
              className="text-caption font-semibold text-brand-700 hover:underline"
            >
              cambiar
            </button>
          </div>
        </ClayCard>

        <ClayCard padding="md" aria-label="Ticket de venta" role="region">
          <div className="flex items-center justify-between">
            <h2 className="text-body-lg font-semibold text-clay-ink">
              Ticket de venta{unidades > 0 ? ` · ${unidades}` : ''}
            </h2>
            {carrito.length > 0 && (
              <ClayButton variant="ghost" size="sm" onClick={() => reiniciarVenta(true)}>
                Vaciar
              </ClayButton>
            )}
          </div>
          {carrito.length === 0 ? (
            <p className="py-8 text-center text-caption text-clay-muted">Tocá productos para agregarlos</p>
          ) : (
            <ul className="max-h-[34vh] divide-y divide-clay-line overflow-y-auto" aria-label="Líneas del ticket">
              {carrito.map((l, i) => (
                <LineaTicket
                  key={l.uid}
                  linea={l}
                  posicion={i}
                  ivaIncluido={ivaIncluido}
                  onCantidad={(paso) => cambiarCantidad(l.uid, paso)}
                  onDescuento={(pct) => fijarDescuentoLinea(l.uid, pct)}
                  onQuitar={() => quitarLinea(l.uid)}
                />
              ))}
            </ul>
          )}
          {notaVisible ? (
            <ClayTextarea
              className="mt-2"
              aria-label="Nota del pedido"
              placeholder="Nota del pedido…"
              value={nota}
              onChange={(e) => setNota(e.target.value)}
            />
          ) : (
            <button
              type="button"
              onClick={() => setNotaVisible(true)}
              className="mt-2 inline-flex items-center gap-1.5 text-caption font-semibold text-clay-muted hover:text-brand-700"
            >
              <StickyNote className="h-4 w-4" aria-hidden="true" />
              Agregar nota al pedido
            </button>
          )}
          <dl className="mt-3 space-y-1 border-t border-clay-line pt-3 text-body">
            <div className="flex justify-between">
              <dt className="text-clay-muted">Subtotal</dt>
              <dd>
                <Leido de={totales}>{(t) => formatCOP(t.subtotal)}</Leido>
              </dd>
            </div>
            <div className="flex justify-between">
              <dt className="text-clay-muted">Descuento</dt>
              <dd>
                <Leido de={totales}>{(t) => (t.descuento_total > 0 ? `- ${formatCOP(t.descuento_total)}` : formatCOP(0))}</Leido>
              </dd>
            </div>
            <div className="flex justify-between">
              <dt className="text-clay-muted">IVA</dt>
              <dd>
                <Leido de={totales}>{(t) => formatCOP(t.impuestos_total)}</Leido>
              </dd>
            </div>
            <div className="flex items-baseline justify-between pt-1">
              <dt className="font-semibold text-clay-ink">Total</dt>
              <dd className="text-h1 font-bold text-clay-ink" data-testid="total-ticket">
                <Leido de={totales}>{(t) => formatCOP(t.total)}</Leido>
              </dd>
            </div>
          </dl>
          <div className="mt-3 hidden space-y-2 lg:block">
            <ClayButton fullWidth size="lg" disabled={sinAbrirCobro} onClick={abrirCobro}>
              Cobrar (F9)
            </ClayButton>
            <div className="grid grid-cols-4 gap-2">
              <ClayButton variant="soft" size="sm" disabled={sinAbrirCobro} onClick={() => cobrarCon('efectivo', false)}>
                Efectivo
              </ClayButton>
              <ClayButton variant="soft" size="sm" disabled={sinAbrirCobro} onClick={() => cobrarCon('tarjeta', false)}>
                Tarjeta
              </ClayButton>
              <ClayButton variant="soft" size="sm" disabled={sinAbrirCobro} onClick={() => cobrarCon('efectivo', true)}>
                Mixto
              </ClayButton>
              <ClayButton variant="soft" size="sm" disabled={sinAbrirCobro} onClick={abrirCobro}>
                Más
              </ClayButton>
            </div>
          </div>
        </ClayCard>
      </div>

      <div className="fixed inset-x-0 bottom-16 z-30 flex items-center gap-3 border-t border-clay-line bg-clay-surface px-4 py-2 lg:hidden">
        <div className="max-w-[35%]">{botonCliente}</div>
        <div className="flex-1 text-right">
          <p className="text-micro text-clay-muted">{`Total · ${unidades} ít.`}</p>
          <p className="text-body-lg font-bold text-clay-ink">
            <Leido de={totales}>{(t) => formatCOP(t.total)}</Leido>
          </p>
        </div>
        <ClayButton disabled={sinAbrirCobro} onClick={abrirCobro}>
          Cobrar
        </ClayButton>
      </div>

      {cobroAbierto && (
        <CobroSheet
          open
          onClose={() => setCobroAbierto(false)}
          total={total}
          dividir={dividir}
          setDividir={setDividir}
          medioPago={medioPago}
          setMedioPago={setMedioPago}
          recibido={recibido}
          setRecibido={setRecibido}
          cambio={cambio}
          pagos={pagos}
          setPagos={setPagos}
          diasCredito={diasCredito}
          setDiasCredito={setDiasCredito}
          descuentoGeneral={descuentoGeneral}
          descuentoActual={carrito[0]?.descuento_pct ?? 0}
          emitiendo={emitiendo}
          onEmitir={() => void cobrar()}
        />
      )}

      {pickerAbierto && (
        <ClientePicker
          ctx={ctx}
          busqueda={busquedaCliente}
          setBusqueda={setBusquedaCliente}
          inputRef={clienteRef}
          onElegir={(c) => {
            setCliente(c);
            setPickerAbierto(false);
            setBusquedaCliente('');
          }}
          onCrear={crearCliente}
          onClose={() => setPickerAbierto(false)}
        />
      )}

      {organizarAbierto && config && (
        <OrganizarCategoriasDialog
          categorias={ordenCategorias(categoriasDeProductos, config.orden)}
          ocultas={config.ocultas}
          onGuardar={guardarCategorias}
          onClose={() => setOrganizarAbierto(false)}
        />
      )}

      {conOpciones && (
        <ModificadorSheet
          productoId={conOpciones.id}
          nombre={conOpciones.nombre}
          precioBase={conOpciones.precio_venta}
          onClose={() => setConOpciones(null)}
          onConfirm={(elegidos) => {
            agregarAlCarrito(conOpciones, elegidos);
            setConOpciones(null);
          }}
        />
      )}
    </div>
  );
}
