// The set-up's first step in the start page itself. The build draws the step into the page
// (vite.config.ts), hidden; the page's first line of script shows it when this start is a first
// start (a browser that holds nothing of the app and remembers nobody), so that it is on screen
// with the page's first drawing, before any of the app's code has arrived. A business type can be
// chosen on it at once: the choice is kept for the wizard, which takes the page over (the app's
// first drawing replaces the copy) with it. "Siguiente" stays off until then: the copy has no
// second step to show, and a press that led nowhere would be lost.
//
// The decision is the one the app takes itself (arranque.ts) with the same functions: the start
// page's script is built from their own text. They must therefore name nothing outside themselves.
import { DB_IMAGE_KEY, DB_KEPT_KEY, IDB_NAME, JOURNAL_KEY } from '../lib/db/storageKeys';
import { EARLY_DATABASE_LIST } from '../lib/db/earlyStart';
import { HOST_BRIDGE_PROPERTY } from '../lib/db/hostBridge';
import { CLOUD_AUTH_STORAGE_KEY, SESION_USUARIO_KEY } from '../state/clavesGuardadas';
import { BAR_COLOUR, THEME_STORAGE_KEY } from '../state/theme';
import { CLASES_ICONO, CLASES_OPCION, ELECCION_PREVIA } from '../pages/onboarding/eleccionPrevia';

/** The element of the start page that holds the step's copy. */
export const PRIMER_PASO_ID = 'qelo-primer-paso';

/** The class on the page's root element while the copy is to show. */
export const CLASE_PRIMER_PASO = 'qelo-primer-paso';

/** The copy is hidden unless the page's first line shows it, and then takes no box of its own. */
export const ESTILO_PRIMER_PASO = `#${PRIMER_PASO_ID}{display:none}html.${CLASE_PRIMER_PASO} #${PRIMER_PASO_ID}{display:contents}`;

/** What tells a first start, as the page finds it before anything of the app runs. */
export interface EntornoDeInicio {
  ruta: string;
  /** The desktop window's bridge is there: its database is the host's. */
  escritorio: boolean;
  /** Reads local storage; throws where the browser refuses it. */
  guardado: (clave: string) => string | null;
  /** The build has cloud accounts. */
  nube: boolean;
  /** The address carries a query or a fragment (a cloud sign-in's answer comes that way). */
  direccionConDatos: boolean;
}

export interface ConfigPrimerPaso {
  /** Local-storage keys any of which tells that this browser holds something of the app. */
  guardadas: string[];
  /** The cloud client's session key. */
  sesionNube: string;
  nube: boolean;
  puente: string;
  /** Where the page's first line keeps its request for the list of IndexedDB databases. */
  lista: string;
  /** The IndexedDB database of the stored image. */
  base: string;
  clase: string;
  id: string;
  eleccion: string;
  tema: string;
  /** The browser bar's colour in each appearance, as the app sets it. */
  barra: { dark: string; light: string };
  opcion: { elegida: string; libre: string };
  icono: { elegida: string; libre: string };
}

export function configPrimerPaso(nube: boolean): ConfigPrimerPaso {
  return {
    guardadas: [DB_KEPT_KEY, DB_IMAGE_KEY, JOURNAL_KEY, SESION_USUARIO_KEY],
    sesionNube: CLOUD_AUTH_STORAGE_KEY,
    nube,
    puente: HOST_BRIDGE_PROPERTY,
    lista: EARLY_DATABASE_LIST,
    base: IDB_NAME,
    clase: CLASE_PRIMER_PASO,
    id: PRIMER_PASO_ID,
    eleccion: ELECCION_PREVIA,
    tema: THEME_STORAGE_KEY,
    barra: { ...BAR_COLOUR },
    opcion: { ...CLASES_OPCION },
    icono: { ...CLASES_ICONO },
  };
}

/**
 * Whether this start may be a first start, as far as local storage and the address tell (the
 * list of IndexedDB databases has the last word): not inside the desktop window nor on the public
 * menu; no database ever opened here nor anything of one in local storage, nobody remembered
 * signed in, and, with cloud
 * accounts, no cloud session nor a cloud sign-in's answer in the address. Storage that cannot be
 * read tells nothing for sure: no first start.
 */
export function primerInicioPosible(entorno: EntornoDeInicio, config: ConfigPrimerPaso): boolean {
  if (entorno.escritorio || entorno.ruta.indexOf('/carta') === 0) return false;
  try {
    for (const clave of config.guardadas) if (entorno.guardado(clave) !== null) return false;
    if (config.nube && (entorno.guardado(config.sesionNube) !== null || entorno.direccionConDatos)) return false;
  } catch {
    return false;
  }
  return true;
}

/** The start's surroundings as the page `w` finds them. */
export function entornoDeLaPagina(w: Window, config: ConfigPrimerPaso): EntornoDeInicio {
  const puente = (w as unknown as Record<string, { invoke?: unknown } | undefined>)[config.puente];
  return {
    ruta: w.location.pathname,
    escritorio: !!puente && typeof puente.invoke === 'function',
    guardado: (clave) => w.localStorage.getItem(clave),
    nube: config.nube,
    direccionConDatos: w.location.search !== '' || w.location.hash !== '',
  };
}

/**
 * Run by the start page's first line: when this start may be a first start, shows the step's copy
 * in the appearance this device will have, and keeps the business type chosen on it for the
 * wizard. It shows at once, with the page's first drawing, unless the app has run in this browser
 * before (its offline copy serves the page): a browser that had a database before this page kept
 * the mark of one would have it flash, so there the copy waits for the list of IndexedDB
 * databases. That list has the last word: a database of the app on it, or no answer, hides the
 * copy, and the app decides as it always did. Without the list nothing shows.
 */
export function mostrarPrimerPaso(
  w: Window,
  config: ConfigPrimerPaso,
  posible: typeof primerInicioPosible,
  entorno: typeof entornoDeLaPagina,
): void {
  if (!posible(entorno(w, config), config)) return;
  const lista = (w as unknown as Record<string, Promise<IDBDatabaseInfo[]> | undefined>)[config.lista];
  if (!lista || typeof lista.then !== 'function') return;
  const d = w.document;
  const raiz = d.documentElement;
  let mostrado = false;
  const mostrar = () => {
    if (mostrado) return;
    mostrado = true;
    // The appearance the app will give the page, the browser bar's colour with it, so that its
    // first drawing changes nothing of what the copy shows.
    let oscuro = false;
    try {
      const tema = w.localStorage.getItem(config.tema);
      oscuro = tema === 'dark' || (tema !== 'light' && w.matchMedia('(prefers-color-scheme: dark)').matches);
    } catch {
      // The light appearance, as the app's own start would take it.
    }
    raiz.classList.toggle('dark', oscuro);
    // This line runs before the page's head has its bar colour: that waits until it is all read.
    const barra = () =>
      d.querySelector('meta[name="theme-color"]')?.setAttribute('content', oscuro ? config.barra.dark : config.barra.light);
    if (d.readyState === 'loading') d.addEventListener('DOMContentLoaded', barra, { once: true });
    else barra();
    const hecho: { vertical: string | null } = { vertical: null };
    (w as unknown as Record<string, unknown>)[config.eleccion] = hecho;
    raiz.classList.add(config.clase);
    const poner = (elemento: Element | null, clases: { elegida: string; libre: string }, elegida: boolean) => {
      if (!elemento) return;
      elemento.classList.remove(...(elegida ? clases.libre : clases.elegida).split(' '));
      elemento.classList.add(...(elegida ? clases.elegida : clases.libre).split(' '));
    };
    d.addEventListener('click', (evento) => {
      const paso = d.getElementById(config.id);
      const destino = evento.target as Element | null;
      const boton = destino && typeof destino.closest === 'function' ? destino.closest('button') : null;
      if (!mostrado || !paso || !boton || !paso.contains(boton)) return;
      const vertical = boton.getAttribute('data-vertical');
      if (!vertical) return;
      hecho.vertical = vertical;
      paso.querySelectorAll('[data-vertical]').forEach((opcion) => {
        const elegida = opcion === boton;
        opcion.setAttribute('aria-pressed', String(elegida));
        poner(opcion, config.opcion, elegida);
        poner(opcion.firstElementChild, config.icono, elegida);
      });
    });
  };
  const ocultar = () => {
    mostrado = false;
    raiz.classList.remove(config.clase);
    delete (w as unknown as Record<string, unknown>)[config.eleccion];
  };
  const servidoSinRed = !!(w.navigator.serviceWorker && w.navigator.serviceWorker.controller);
  if (!servidoSinRed) mostrar();
  lista.then(
    (bases) => {
      if (bases.some((base) => base.name === config.base)) ocultar();
      else mostrar();
    },
    () => ocultar(),
  );
}

/** Marks this browser as one where a database has opened (read by the start page's first line). */
export function marcarBaseAbierta(): void {
  try {
    globalThis.localStorage?.setItem(DB_KEPT_KEY, '1');
  } catch {
    // Unmarked: the next start waits for the list of IndexedDB databases.
  }
}

/** The start page's line of script that shows the step's copy on a first start. */
export function guionPrimerPaso(nube: boolean): string {
  return `(${mostrarPrimerPaso.toString()})(window,${JSON.stringify(configPrimerPaso(nube))},${primerInicioPosible.toString()},${entornoDeLaPagina.toString()});`;
}

/**
 * Property of `window` under which the start page's first line leaves its module preloads, while
 * the step's copy shows, for its last line to start.
 */
export const PRECARGAS = '__qeloPrecargas';

/**
 * Starts the app's entry module `entrada` (run by the start page's last line, once its elements
 * are all there and its style sheet is in). While the step's copy shows, it starts it, and the
 * module preloads the first line left, with the drawing that shows the copy: compiled and run
 * before it, the modules held that drawing back by as long again as the page takes to show. In a
 * hidden page there is no drawing to wait for.
 */
export function cargarEntrada(w: Window, entrada: string, clase: string, precargas: string): void {
  const cargar = () => {
    const precargar = (w as unknown as Record<string, unknown>)[precargas];
    if (typeof precargar === 'function') precargar();
    void import(/* @vite-ignore */ entrada);
  };
  if (w.document.documentElement.classList.contains(clase) && w.document.visibilityState !== 'hidden') {
    w.requestAnimationFrame(cargar);
  } else {
    cargar();
  }
}

/** The start page's last line of script, which starts the app's entry module `entrada`. */
export function guionDeEntrada(entrada: string): string {
  const argumentos = [entrada, CLASE_PRIMER_PASO, PRECARGAS].map((valor) => JSON.stringify(valor)).join(',');
  return `(${cargarEntrada.toString()})(window,${argumentos});`;
}

/** Whether the page's first line shows the step's copy. */
export function primerPasoALaVista(): boolean {
  return typeof document !== 'undefined' && document.documentElement.classList.contains(CLASE_PRIMER_PASO);
}
