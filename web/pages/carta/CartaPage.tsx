// The public menu: guests browse the active products, fill a cart (with options) and send the order
// straight to the kitchen, for a table or for delivery. Reachable without signing in. Prices are
// shown as the account will charge them, VAT included, and a delivery fee shown is charged too.
import { useMemo, useRef, useState, type CSSProperties } from 'react';
import { useParams } from 'react-router-dom';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import {
  Armchair,
  Beef,
  Bike,
  CircleCheck,
  CupSoda,
  Headphones,
  House,
  IceCreamCone,
  MapPin,
  Package,
  Plus,
  Salad,
  Search,
  ShieldCheck,
  ShoppingBag,
  Truck,
  User,
  UtensilsCrossed,
  type LucideIcon,
} from 'lucide-react';
import { ModificadorSheet, Star } from '../../components/ventas/ModificadorSheet';
import { fotoDeProducto } from '../../domain/catalogo/fotos';
import { gruposDeProducto, type GrupoConOpciones, type ModificadorElegido } from '../../domain/catalogo/modificadores';
import { consulta } from '../../domain/contexto';
import { mensajeDeError } from '../../domain/errores';
import { CARTA_DEFAULTS, cargarCartaConfig } from '../../domain/restaurante/carta-config';
import { buscarCarta, categoriasCarta, filtrarCarta, type CartaEncontrada, type FiltroCarta } from '../../domain/restaurante/carta-menu';
import { avisoCatalogoParcial, plegarPos } from '../../domain/ventas/catalogo-pos';
import { textoONulo } from '../../domain/valores';
import {
  categoriaCarta,
  categoriasDeProductos,
  crearPedidoPublico,
  FALTA_MESA,
  FALTAN_DATOS_DOMICILIO,
  iconoCategoria,
  precioConIva,
  slugCategoria,
  totalesCarta,
  type IconoCategoria,
  type ProductoCarta as Producto,
  type TipoPedido,
} from '../../domain/restaurante/pedido-publico';
import { clavesResto } from '../../domain/restaurante/restaurante';
import { buscarEnCartaDelServidor, enviarPedidoAlServidor, fuenteDeCarta } from '../../state/carta-lan';
import { cn } from '../../components/cn';
import { useAsentado } from '../../components/useAsentado';
import { useContexto } from '../../state/contexto';
import { useCargarEmpresaActiva, useEmpresa } from '../../state/empresa';
import { formatCOP } from '../../components/format';
import { FotoProducto } from '../pos/FotoProducto';
import { agregarAlCarrito, cambiarCantidad, idsDeOpciones, type LineaCarrito } from './carrito';
import { LineaPedido, Montos, PedidoSheet, type DatosPedido } from './PedidoSheet';

const ICONOS: Record<IconoCategoria, LucideIcon> = {
  bebida: CupSoda,
  entrada: Salad,
  carne: Beef,
  postre: IceCreamCone,
  combo: Package,
  especial: Star,
  plato: UtensilsCrossed,
};

const CLASE_CHIP =
  'flex flex-shrink-0 items-center gap-1.5 rounded-full bg-clay-surface px-3 py-2 text-caption font-semibold text-clay-ink shadow-clay-sm hover:text-[var(--carta)]';

const FEATURES: readonly { icono: LucideIcon; titulo: string; texto: string }[] = [
  { icono: Truck, titulo: 'Envío rápido', texto: '25-40 min' },
  { icono: ShieldCheck, titulo: 'Pago seguro', texto: '100% protegido' },
  { icono: MapPin, titulo: 'Seguimiento', texto: 'En tiempo real' },
  { icono: Headphones, titulo: 'Atención', texto: 'Estamos para ti' },
];

const mayuscula = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);

// While they load: the same empty list at every render.
const SIN_PRODUCTOS: Producto[] = [];

// How long the guest's typing rests before a search goes to the shop: one request per pause, not
// one per letter (the shop's server allows a phone only so many).
const PAUSA_BUSQUEDA_MS = 300;

interface Confirmacion {
  id: number;
  tipo: TipoPedido;
  mesa: string;
}

function ProductoCarta({ item, marca, onAgregar }: { item: Producto; marca?: string; onAgregar: () => void }) {
  const foto = fotoDeProducto(item.nombre, item.categoria_menu);
  const agotado = item.agotado;
  const Icono = ICONOS[iconoCategoria(item.categoria_menu ?? '')];
  return (
    <article className={cn('flex flex-col overflow-hidden rounded-clay-lg bg-clay-surface shadow-clay-sm', agotado && 'opacity-60')}>
      <div className="relative flex aspect-[4/3] items-center justify-center bg-[var(--carta)]/10 text-[var(--carta)]">
        <Icono className="h-10 w-10" aria-hidden="true" />
        <FotoProducto src={foto} />
        {marca && (
          <span className="absolute left-2 top-2 rounded-full bg-[var(--carta)] px-2 py-0.5 text-micro font-bold text-white">{marca}</span>
        )}
      </div>
      <div className="flex flex-1 flex-col gap-1 p-3">
        <h3 className="text-body font-semibold text-clay-ink">{item.nombre}</h3>
        {item.descripcion && <p className="line-clamp-2 text-caption text-clay-muted">{item.descripcion}</p>}
        <div className="mt-auto flex items-center justify-between pt-2">
          <span className="text-body font-bold text-clay-ink">{formatCOP(precioConIva(Number(item.precio_venta), Number(item.iva_tarifa)))}</span>
          <button
            type="button"
            aria-label={`Agregar ${item.nombre}`}
            disabled={agotado}
            onClick={onAgregar}
            className="flex h-9 w-9 items-center justify-center rounded-full bg-[var(--carta)] text-white shadow-clay-sm disabled:cursor-not-allowed disabled:opacity-50"
          >
            <Plus className="h-5 w-5" aria-hidden="true" />
          </button>
        </div>
      </div>
    </article>
  );
}

const vacio = { mesa: '', nombre: '', telefono: '', direccion: '', nota: '' };

export default function CartaPage() {
  const { mesa: mesaRuta } = useParams();
  const ctx = useContexto();
  const empresaId = ctx.empresaId;
  // In a browser the page first asks the serving host for the shop's menu (state/carta-lan says
  // how the answer is read); the desktop window works on the shop's own database.
  const fuente = useQuery({
    queryKey: ['carta', 'fuente'],
    queryFn: fuenteDeCarta,
    retry: false,
    staleTime: Infinity,
  });
  const local = fuente.data?.modo === 'local';
  const servidor = fuente.data?.modo === 'servidor' ? fuente.data : null;
  const cartaServidor = servidor && 'carta' in servidor ? servidor.carta : null;
  // The active company of this browser's database, read only when the menu comes from it.
  useCargarEmpresaActiva(local);
  const { empresa: empresaLocal, loading: empresaCargando } = useEmpresa();
  const queryClient = useQueryClient();
  // The menu of this browser's own database: it may not open at all (another tab of this browser
  // holds it), and then the page says why instead of showing an empty menu.
  const base = useQuery({
    queryKey: ['carta', 'base'],
    queryFn: async () => {
      await ctx.datos.db();
      return true;
    },
    enabled: local,
    retry: false,
  });
  const menuLocal = useQuery({
    queryKey: clavesResto.cartaMenu(empresaId),
    queryFn: () => consulta(ctx, null, (h) => buscarCarta(h, empresaId as number)),
    enabled: local && empresaId != null,
  });
  const categoriasLocal = useQuery({
    queryKey: clavesResto.cartaCategorias(empresaId),
    queryFn: () => consulta(ctx, null, (h) => categoriasCarta(h, empresaId as number)),
    enabled: local && empresaId != null,
  });
  const { data: configLocal } = useQuery({
    queryKey: clavesResto.cartaConfig(empresaId),
    queryFn: () => consulta(ctx, null, cargarCartaConfig),
    enabled: local,
  });
  // The menu's first drawing: the whole menu, or its first dishes when it holds more than are
  // sent at once; then a search or a section reaches the rest where the menu is kept.
  const primera: CartaEncontrada | undefined = cartaServidor ?? menuLocal.data;
  const menu = primera?.productos ?? SIN_PRODUCTOS;
  const entera = primera === undefined || primera.total <= primera.productos.length;
  const config = cartaServidor?.config ?? configLocal;
  const empresa = cartaServidor ? cartaServidor.empresa : local ? empresaLocal : null;
  // The local menu waits on the active company too: before it is known, the menu is not empty, it is unread.
  const cargando = fuente.isPending || (local && (base.isLoading || empresaCargando || menuLocal.isLoading));
  const sinBase = local && base.isError ? mensajeDeError(base.error) : null;
  const sinCarta = servidor && 'error' in servidor ? servidor.error : sinBase;
  const color = config?.color ?? CARTA_DEFAULTS.color;
  const umbral = config?.envioGratis ?? CARTA_DEFAULTS.envioGratis;

  const [carrito, setCarrito] = useState<LineaCarrito[]>([]);
  const [tipo, setTipo] = useState<TipoPedido>(mesaRuta ? 'mesa' : 'domicilio');
  const [paso, setPaso] = useState<'carrito' | 'datos' | null>(null);
  const [busqueda, setBusqueda] = useState('');
  const [categoria, setCategoria] = useState<string | null>(null);
  const [datos, setDatos] = useState<DatosPedido>({ ...vacio, mesa: mesaRuta ?? '' });
  const [error, setError] = useState('');
  const [enviando, setEnviando] = useState(false);
  const [confirmacion, setConfirmacion] = useState<Confirmacion | null>(null);
  const [conOpciones, setConOpciones] = useState<{ item: Producto; grupos: GrupoConOpciones[] } | null>(null);
  const arriba = useRef<HTMLDivElement>(null);

  // A menu read whole is searched here, at once, and its sections are reached by scrolling. Over a
  // menu larger than what was read, the search and the chosen section are read from where the
  // menu is kept (the shop's server, or this runtime's database); meanwhile the dishes of them
  // already read stand in.
  const texto = busqueda.trim();
  const plegado = plegarPos(texto);
  const categoriaElegida = entera ? null : categoria;
  const textoPedido = useAsentado(texto, PAUSA_BUSQUEDA_MS);
  const enBase = !entera && (plegado !== '' || categoriaElegida !== null);
  const filtroPedido: FiltroCarta = { texto: textoPedido, categoria: categoriaElegida };
  const encontrada = useQuery({
    queryKey: cartaServidor
      ? ['carta', 'servidor', plegarPos(textoPedido), categoriaElegida]
      : clavesResto.cartaMenu(empresaId, plegarPos(textoPedido), categoriaElegida),
    queryFn: () =>
      cartaServidor
        ? buscarEnCartaDelServidor(filtroPedido)
        : consulta(ctx, null, (h) => buscarCarta(h, empresaId as number, filtroPedido)),
    enabled: enBase && (cartaServidor !== null || (local && empresaId != null)),
    placeholderData: keepPreviousData,
    retry: false,
  });
  const alDia = enBase && encontrada.isSuccess && !encontrada.isPlaceholderData && plegarPos(textoPedido) === plegado;
  const leida = alDia ? encontrada.data : undefined;
  const filtrados = useMemo(
    () => leida?.productos ?? filtrarCarta(menu, { texto, categoria: categoriaElegida }),
    [leida, menu, texto, categoriaElegida],
  );
  const buscando = enBase && !alDia && !encontrada.isError;
  const sinBusqueda = enBase && !alDia && encontrada.isError ? mensajeDeError(encontrada.error) : null;
  // What is shown holds only part of what matches: the page says so.
  const mostrada = entera ? undefined : enBase ? leida : primera;
  const aviso = mostrada ? avisoCatalogoParcial(mostrada.productos.length, mostrada.total) : null;
  // Every section of the menu has its chip, also those of dishes past what was read.
  const chips = useMemo(
    () => (cartaServidor?.categorias ?? categoriasLocal.data ?? categoriasDeProductos(menu)).map((c) => c.nombre),
    [cartaServidor, categoriasLocal.data, menu],
  );
  const secciones = useMemo(() => {
    const grupos = new Map<string, Producto[]>();
    for (const m of filtrados) {
      const c = categoriaCarta(m.categoria_menu);
      const lista = grupos.get(c);
      if (lista) lista.push(m);
      else grupos.set(c, [m]);
    }
    return [...grupos.entries()];
  }, [filtrados]);
  const banner = useMemo(
    () => menu.slice(0, 8).map((m) => fotoDeProducto(m.nombre, m.categoria_menu)).find((f) => f !== null) ?? null,
    [menu],
  );
  const totales = totalesCarta(
    carrito.map((l) => ({ precio: l.precio, qty: l.qty, iva_tarifa: Number(l.item.iva_tarifa) })),
    tipo,
    config ?? null,
  );
  const nombreNegocio = empresa?.nombre_comercial || empresa?.razon_social || 'Nuestra carta';
  const subtitulo = mesaRuta
    ? `${mesaRuta} · pedí desde tu celular`
    : empresa?.tipo_negocio
      ? mayuscula(empresa.tipo_negocio)
      : 'Restaurante';
  const logo = empresa?.logo_base64?.startsWith('data:image/') ? empresa.logo_base64 : null;

  async function agregar(item: Producto) {
    let grupos: GrupoConOpciones[] = item.grupos ?? [];
    if (item.grupos === null) {
      try {
        grupos = await consulta(ctx, null, (h) => gruposDeProducto(h, item.id));
      } catch {
        // Without its options the product is still added.
      }
    }
    if (grupos.length > 0) setConOpciones({ item, grupos });
    else setCarrito((c) => agregarAlCarrito(c, item, null));
  }

  function confirmarOpciones(elegidos: ModificadorElegido[]) {
    if (!conOpciones) return;
    const { item, grupos } = conOpciones;
    setConOpciones(null);
    setCarrito((c) => agregarAlCarrito(c, item, { mods: elegidos, opciones: idsDeOpciones(grupos, elegidos) }));
  }

  /** Sets the order type and opens the checkout at the guest's data. */
  function pedir(t?: TipoPedido) {
    if (t) setTipo(t);
    setError('');
    setPaso('datos');
  }

  async function enviar() {
    setError('');
    // Trimmed as the order command and the shop's server trim them: what is empty here is empty there.
    const mesa = textoONulo(datos.mesa);
    const nombre = textoONulo(datos.nombre);
    const telefono = textoONulo(datos.telefono);
    const direccion = textoONulo(datos.direccion);
    if (tipo === 'mesa' && mesa === null) {
      setError(FALTA_MESA);
      return;
    }
    if (tipo === 'domicilio' && (nombre === null || telefono === null || direccion === null)) {
      setError(FALTAN_DATOS_DOMICILIO);
      return;
    }
    setEnviando(true);
    try {
      const pedido = {
        tipo,
        mesaNombre: tipo === 'mesa' ? mesa : null,
        cliente_nombre: nombre,
        cliente_telefono: telefono,
        direccion: tipo === 'domicilio' ? direccion : null,
        nota: textoONulo(datos.nota),
        items: carrito.map((l) => ({ producto_id: l.item.id, cantidad: l.qty, opciones: l.opciones })),
      };
      const id = cartaServidor ? await enviarPedidoAlServidor(pedido) : await crearPedidoPublico(ctx, pedido);
      setCarrito([]);
      // The next order starts blank: this guest's data and note stay with this order only.
      setDatos({ ...vacio, mesa: mesaRuta ?? '' });
      setPaso(null);
      setConfirmacion({ id, tipo, mesa: mesa ?? '' });
    } catch (e) {
      setError(mensajeDeError(e));
    } finally {
      setEnviando(false);
    }
  }

  const estilo = { '--carta': color } as CSSProperties;
  const irArriba = () => arriba.current?.scrollIntoView({ behavior: 'smooth' });

  if (confirmacion) {
    return (
      <main style={estilo} className="flex min-h-screen flex-col items-center justify-center gap-4 bg-clay-base p-6 text-center">
        <span className="flex h-20 w-20 items-center justify-center rounded-full bg-[var(--carta)] text-white">
          <CircleCheck className="h-10 w-10" aria-hidden="true" />
        </span>
        <h1 className="text-display font-display font-bold text-clay-ink">¡Pedido enviado a cocina!</h1>
        <p className="max-w-sm text-body-lg text-clay-muted">
          {confirmacion.tipo === 'mesa'
            ? `Tu pedido de la mesa ${confirmacion.mesa} ya está en preparación.`
            : 'Estamos preparando tu domicilio. Te contactamos para confirmar.'}
        </p>
        <p className="font-mono text-body font-semibold text-clay-ink">Pedido #{confirmacion.id}</p>
        <button
          type="button"
          onClick={() => setConfirmacion(null)}
          className="rounded-clay-md bg-[var(--carta)] px-6 py-3 text-body font-semibold text-white"
        >
          Volver a la carta
        </button>
      </main>
    );
  }

  const tarjetaBanner = (
    <div className="relative overflow-hidden rounded-clay-xl bg-[var(--carta)] p-5 text-white">
      <p className="text-h2 font-bold">Envío gratis</p>
      <p className="text-body">en pedidos +{formatCOP(umbral)}</p>
      <button
        type="button"
        onClick={() => pedir('domicilio')}
        className="mt-3 rounded-full bg-white px-4 py-2 text-caption font-bold text-[var(--carta)]"
      >
        Pedir ahora
      </button>
      {banner && (
        <span className="absolute inset-y-0 right-0 w-2/5">
          <FotoProducto src={banner} className="opacity-90" />
        </span>
      )}
    </div>
  );

  return (
    <div ref={arriba} style={estilo} className="min-h-screen bg-clay-base pb-24 lg:pb-10">
      <header className="sticky top-0 z-20 border-b border-clay-line bg-clay-surface/95 backdrop-blur">
        <div className="mx-auto flex max-w-6xl items-center gap-3 px-4 py-3">
          {logo ? (
            <img src={logo} alt="" className="h-11 w-11 rounded-clay-md object-contain" />
          ) : (
            <span className="flex h-11 w-11 items-center justify-center rounded-clay-md bg-[var(--carta)] text-white">
              <UtensilsCrossed className="h-6 w-6" aria-hidden="true" />
            </span>
          )}
          <div className="min-w-0 flex-1">
            <h1 className="truncate text-body-lg font-bold text-clay-ink">{nombreNegocio}</h1>
            <p className="truncate text-caption text-clay-muted">{subtitulo}</p>
          </div>
          {empresa?.direccion && (
            <p className="hidden items-center gap-1 text-caption text-clay-muted lg:flex">
              <MapPin className="h-4 w-4 text-[var(--carta)]" aria-hidden="true" />
              Enviar a <strong className="text-clay-ink">{empresa.direccion}</strong>
            </p>
          )}
          <button
            type="button"
            aria-label={`Carrito: ${totales.unidades} productos`}
            onClick={() => setPaso('carrito')}
            className="flex items-center gap-2 rounded-full bg-[var(--carta)] px-3 py-2 text-caption font-bold text-white"
          >
            <ShoppingBag className="h-4 w-4" aria-hidden="true" />
            {totales.unidades}
            <span className="hidden sm:inline">· {formatCOP(totales.total)}</span>
          </button>
        </div>
      </header>

      <main className="mx-auto max-w-6xl space-y-6 px-4 py-5">
        {/* Narrow screens: how to order and the delivery banner. */}
        <section className="space-y-4 lg:hidden">
          <h2 className="text-body-lg font-bold text-clay-ink">¿Cómo deseas pedir?</h2>
          <div className="grid grid-cols-2 gap-3">
            <button type="button" onClick={() => pedir('domicilio')} className="rounded-clay-lg bg-clay-surface p-4 text-left shadow-clay-sm">
              <Bike className="mb-2 h-6 w-6 text-[var(--carta)]" aria-hidden="true" />
              <span className="block text-body font-bold text-clay-ink">Domicilio</span>
              <span className="block text-caption text-clay-muted">Te lo llevamos</span>
            </button>
            <button type="button" onClick={() => pedir('mesa')} className="rounded-clay-lg bg-clay-surface p-4 text-left shadow-clay-sm">
              <Armchair className="mb-2 h-6 w-6 text-[var(--carta)]" aria-hidden="true" />
              <span className="block text-body font-bold text-clay-ink">Para la mesa</span>
              <span className="block text-caption text-clay-muted">Te atendemos aquí</span>
            </button>
          </div>
          {tarjetaBanner}
        </section>

        {/* Wide screens: the hero. */}
        <section className="relative hidden overflow-hidden rounded-clay-2xl bg-neutral-900 p-10 text-white lg:block">
          <div className="relative z-10 max-w-md space-y-4">
            <p className="font-display text-display font-bold leading-tight">
              {config ? config.sloganPre : CARTA_DEFAULTS.sloganPre}{' '}
              <span className="underline decoration-[var(--carta)] decoration-4 underline-offset-4">
                {config ? config.slogan : CARTA_DEFAULTS.slogan}
              </span>
            </p>
            <p className="text-body-lg text-white/80">{config ? config.subtitulo : CARTA_DEFAULTS.subtitulo}</p>
            <div className="flex gap-3">
              <button type="button" onClick={() => pedir('domicilio')} className="rounded-full bg-[var(--carta)] px-5 py-3 text-body font-bold">
                Pedir domicilio
              </button>
              <button type="button" onClick={() => pedir('mesa')} className="rounded-full bg-white/15 px-5 py-3 text-body font-bold">
                Para la mesa
              </button>
            </div>
          </div>
          {banner && (
            <span className="absolute inset-y-0 right-0 w-1/2">
              <FotoProducto src={banner} />
            </span>
          )}
          <span className="absolute bottom-5 right-5 z-10 rounded-clay-lg bg-white px-4 py-2 text-clay-ink shadow-clay">
            <strong className="block text-body">Envío gratis</strong>
            <span className="text-caption">en pedidos +{formatCOP(umbral)}</span>
          </span>
        </section>

        <label className="flex items-center gap-2 rounded-clay-md border border-clay-line bg-clay-surface px-4 py-2.5 focus-within:border-[var(--carta)]">
          <Search className="h-4 w-4 text-clay-soft" aria-hidden="true" />
          <input
            aria-label="Buscar productos"
            className="w-full bg-transparent text-body text-clay-ink outline-none"
            placeholder="Buscar productos…"
            value={busqueda}
            onChange={(e) => setBusqueda(e.target.value)}
          />
        </label>

        {entera
          ? secciones.length > 0 && (
              <nav aria-label="Categorías" className="flex gap-2 overflow-x-auto pb-1">
                {secciones.map(([c]) => {
                  const Icono = ICONOS[iconoCategoria(c)];
                  return (
                    <a key={c} href={`#cat-${slugCategoria(c)}`} className={CLASE_CHIP}>
                      <Icono className="h-4 w-4 text-[var(--carta)]" aria-hidden="true" />
                      {c}
                    </a>
                  );
                })}
              </nav>
            )
          : // Not every section was read: a chip reads its section, wherever its dishes sit.
            chips.length > 0 && (
              <nav aria-label="Categorías" className="flex gap-2 overflow-x-auto pb-1">
                {[null, ...chips].map((c) => {
                  const Icono = c === null ? UtensilsCrossed : ICONOS[iconoCategoria(c)];
                  const elegida = categoriaElegida === c;
                  return (
                    <button
                      key={c ?? ''}
                      type="button"
                      aria-pressed={elegida}
                      onClick={() => setCategoria(c)}
                      className={cn(CLASE_CHIP, elegida && 'bg-[var(--carta)] text-white hover:text-white')}
                    >
                      <Icono className={cn('h-4 w-4', elegida ? 'text-white' : 'text-[var(--carta)]')} aria-hidden="true" />
                      {c ?? 'Todas'}
                    </button>
                  );
                })}
              </nav>
            )}
        {aviso && <p className="text-caption font-medium text-clay-muted">{aviso}</p>}

        <div className="grid gap-6 lg:grid-cols-[1fr_20rem]">
          <div className="min-w-0 space-y-8">
            {cargando ? (
              <p className="py-10 text-center text-body text-clay-muted">Cargando carta…</p>
            ) : sinCarta !== null ? (
              <div role="alert" className="space-y-3 py-10 text-center">
                <p className="text-body font-semibold text-clay-ink">{sinCarta}</p>
                <button
                  type="button"
                  // This browser's database: open it again, and read everything it failed to give.
                  onClick={() => void (sinBase !== null ? queryClient.invalidateQueries() : fuente.refetch())}
                  className="rounded-clay-md bg-[var(--carta)] px-5 py-2.5 text-body font-semibold text-white"
                >
                  Volver a intentar
                </button>
              </div>
            ) : filtrados.length === 0 && sinBusqueda === null ? (
              <p className="py-10 text-center text-body text-clay-muted">
                {buscando
                  ? 'Cargando carta…'
                  : plegado !== '' || categoriaElegida !== null
                    ? 'Sin resultados.'
                    : 'Esta carta todavía no tiene productos.'}
              </p>
            ) : (
              <>
                {sinBusqueda !== null && (
                  <div role="alert" className="flex flex-wrap items-center gap-3">
                    <p className="text-body font-semibold text-clay-ink">{sinBusqueda}</p>
                    <button
                      type="button"
                      onClick={() => void encontrada.refetch()}
                      className="rounded-clay-md bg-[var(--carta)] px-4 py-2 text-caption font-semibold text-white"
                    >
                      Volver a intentar
                    </button>
                  </div>
                )}
                {plegado === '' && categoriaElegida === null && (
                  <section aria-label="Lo más pedido" className="space-y-3">
                    <h2 className="text-h2 font-bold text-clay-ink">Lo más pedido</h2>
                    <div className="grid grid-cols-2 gap-3 md:grid-cols-3">
                      {menu.slice(0, 6).map((m, i) => (
                        <ProductoCarta
                          key={m.id}
                          item={m}
                          marca={i === 0 ? 'Más pedido' : i === 1 ? 'Popular' : undefined}
                          onAgregar={() => void agregar(m)}
                        />
                      ))}
                    </div>
                  </section>
                )}
                {secciones.map(([c, productos]) => (
                  <section key={c} id={`cat-${slugCategoria(c)}`} aria-label={c} className="scroll-mt-20 space-y-3">
                    <h2 className="text-h2 font-bold text-clay-ink">{c}</h2>
                    <div className="grid grid-cols-2 gap-3 md:grid-cols-3">
                      {productos.map((m) => (
                        <ProductoCarta key={m.id} item={m} onAgregar={() => void agregar(m)} />
                      ))}
                    </div>
                  </section>
                ))}
              </>
            )}
          </div>

          <aside className="hidden lg:block" aria-label="Tu pedido">
            <div className="sticky top-24 space-y-3 rounded-clay-lg bg-clay-surface p-5 shadow-clay">
              <h2 className="text-body-lg font-bold text-clay-ink">Tu pedido</h2>
              <p className="text-caption text-clay-muted">{totales.unidades} producto(s)</p>
              {carrito.length === 0 ? (
                <p className="py-4 text-center text-caption text-clay-muted">Tu carrito está vacío</p>
              ) : (
                <>
                  <ul className="divide-y divide-clay-line">
                    {carrito.map((l) => (
                      <LineaPedido key={l.uid} linea={l} onCambiar={(p) => setCarrito((c) => cambiarCantidad(c, l.uid, p))} />
                    ))}
                  </ul>
                  <Montos totales={totales} tipo={tipo} />
                  <button
                    type="button"
                    onClick={() => pedir()}
                    className="w-full rounded-clay-md bg-[var(--carta)] px-4 py-3 text-body font-semibold text-white"
                  >
                    Ir a pagar
                  </button>
                </>
              )}
            </div>
          </aside>
        </div>

        <section className="grid grid-cols-2 gap-3 md:grid-cols-4" aria-label="Por qué pedirnos">
          {FEATURES.map(({ icono: Icono, titulo, texto: detalle }) => (
            <div key={titulo} className="flex items-center gap-3 rounded-clay-lg bg-clay-surface p-3 shadow-clay-sm">
              <span className="flex h-10 w-10 items-center justify-center rounded-clay-md bg-[var(--carta)]/15 text-[var(--carta)]">
                <Icono className="h-5 w-5" aria-hidden="true" />
              </span>
              <span>
                <span className="block text-caption font-bold text-clay-ink">{titulo}</span>
                <span className="block text-micro text-clay-muted">{detalle}</span>
              </span>
            </div>
          ))}
        </section>
      </main>

      {/* Narrow screens: the floating order button and the bottom bar. */}
      {carrito.length > 0 && (
        <button
          type="button"
          onClick={() => pedir()}
          className="fixed inset-x-4 bottom-20 z-30 rounded-full bg-[var(--carta)] px-5 py-3 text-body font-bold text-white shadow-clay-lg lg:hidden"
        >
          Ver pedido · {formatCOP(totales.total)}
        </button>
      )}
      <nav aria-label="Barra inferior" className="fixed inset-x-0 bottom-0 z-30 grid grid-cols-4 border-t border-clay-line bg-clay-surface lg:hidden">
        {[
          { label: 'Inicio', icono: House, onClick: irArriba },
          { label: 'Buscar', icono: Search, onClick: irArriba },
          { label: 'Pedido', icono: ShoppingBag, onClick: () => setPaso('carrito') },
          { label: 'Perfil', icono: User, onClick: () => pedir('domicilio') },
        ].map(({ label, icono: Icono, onClick }) => (
          <button key={label} type="button" onClick={onClick} className="flex flex-col items-center gap-0.5 py-2 text-micro text-clay-muted">
            <Icono className="h-5 w-5" aria-hidden="true" />
            {label === 'Pedido' ? `${label} (${totales.unidades})` : label}
          </button>
        ))}
      </nav>

      {paso && (
        <PedidoSheet
          color={color}
          paso={paso}
          setPaso={setPaso}
          carrito={carrito}
          totales={totales}
          tipo={tipo}
          setTipo={setTipo}
          datos={datos}
          setDatos={setDatos}
          error={error}
          enviando={enviando}
          onCambiar={(uid, p) => setCarrito((c) => cambiarCantidad(c, uid, p))}
          onEnviar={() => void enviar()}
          onClose={() => setPaso(null)}
        />
      )}
      {conOpciones && (
        <ModificadorSheet
          productoId={conOpciones.item.id}
          grupos={conOpciones.item.grupos ?? undefined}
          nombre={conOpciones.item.nombre}
          precioBase={Number(conOpciones.item.precio_venta)}
          ivaTarifa={Number(conOpciones.item.iva_tarifa)}
          onClose={() => setConOpciones(null)}
          onConfirm={confirmarOpciones}
        />
      )}
    </div>
  );
}
