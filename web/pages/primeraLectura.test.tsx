// @vitest-environment jsdom
// Every screen of the application before its reads answer: it says it is loading, and draws no
// count, no figure and no empty state from data it has not seen. A slow database (the LAN server
// busy with a long write, years of rows) made the kitchen say "Cocina al día" over open orders and
// the customers page "Total clientes 0" over thousands, for as long as the read took.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { Suspense } from 'react';
import { Route, Routes } from 'react-router-dom';
import { SCREENS, precargarPantalla } from '../app/screens';
import { useEmpresaActiva } from '../state/empresa';
import { retenerLecturas } from '../state/test-support/base-prueba';
import { prepararPagina } from './clientes/test-support/preparar';
import { renderPagina } from './test-support/renderPagina';
import AjustesPage from './ajustes/AjustesPage';

vi.mock('../lib/db', () => import('../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

/** Screens that read nothing to draw: help, the design showcase, the questions box and the bank's uploads. */
const SIN_LECTURAS = new Set(['/ayuda', '/design', '/preguntar', '/banco']);

/** Labels that begin like an empty state but name a figure's meaning ("Sin stock": the out-of-stock count). */
const ROTULOS = new Set(['Sin stock', 'Sin costo']);

/** What a screen draws of its own, not of a read: the totals of the empty sale the till starts with. */
const PROPIOS: Record<string, readonly string[]> = { '/pos': ['$ 0'] };

/** What a screen says only when a read found nothing: an empty state, or a count or amount of none. */
const DICE_QUE_NO_HAY = [
  /^(Sin|No hay|No tenés|Aún no|Todavía no|Ningún|Ninguna|Tu .* está vací[oa])\b/,
  /(^|[\s·(])\$?\s?0(\s?%| min| facturas| proveedores)?\)?$/,
  /al día/,
  /Todo bajo control|Cliente no encontrado|Primero agregá/,
  // The business's name when its company has none.
  /^Tu negocio$/,
];

/** The texts the user sees: not those of hidden parts, nor a select's options. */
function textosALaVista(raiz: Element): string[] {
  const textos: string[] = [];
  const recorrer = (nodo: Node) => {
    if (nodo instanceof HTMLElement && (nodo.hidden || nodo.tagName === 'OPTION')) return;
    if (nodo.nodeType === Node.TEXT_NODE) {
      const texto = nodo.textContent?.replace(/\s+/g, ' ').trim();
      if (texto) textos.push(texto);
      return;
    }
    nodo.childNodes.forEach(recorrer);
  };
  recorrer(raiz);
  return textos;
}

let soltar: (() => void) | null = null;

const pantallas = SCREENS.filter((s) => !SIN_LECTURAS.has(s.path)).map((s) => [s.path, s] as const);

// Every screen's code, once for the file: the first screen opened compiled most of the app's
// modules on first use, which on a loaded machine outlasted any wait of its case. Each case then
// waits only for its screen to draw.
beforeAll(async () => {
  await Promise.all(pantallas.map(([path]) => precargarPantalla(path.replace(':id', '1'))));
});

beforeEach(async () => {
  await prepararPagina();
});

afterEach(() => {
  soltar?.();
  soltar = null;
  cleanup();
});

describe.each([
  ['while its reads are on their way', false],
  ['while the active company it waits on is not read yet either', true],
])('every screen %s', (_caso, sinEmpresa) => {
  it.each(pantallas)('%s says it is loading and draws no count nor empty state', async (path, pantalla) => {
    soltar = retenerLecturas();
    if (sinEmpresa) useEmpresaActiva.setState({ activaId: null, loading: true });
    const Pagina = pantalla.page;
    const { container } = renderPagina(
      <Suspense fallback={<p>Trayendo la pantalla</p>}>
        <Routes>
          <Route path={path} element={<Pagina />} />
        </Routes>
      </Suspense>,
      { ruta: path.replace(':id', '1') },
    );
    await waitFor(() => expect(screen.queryByText('Trayendo la pantalla')).toBeNull());
    // What the screen draws by itself meanwhile (its parts' code, its effects); the reads stay held.
    for (let i = 0; i < 20; i++) await act(() => new Promise((listo) => setTimeout(listo, 0)));

    const propios = new Set(PROPIOS[path] ?? []);
    const dichos = textosALaVista(container).filter(
      (t) => !ROTULOS.has(t) && !propios.has(t) && DICE_QUE_NO_HAY.some((r) => r.test(t)),
    );
    expect(dichos).toEqual([]);
    const cargando =
      screen.queryAllByRole('status', { name: /^Cargando/ }).length > 0 || screen.queryAllByText(/^Cargando .*…$|^Cargando…$/).length > 0;
    expect(cargando).toBe(true);
  });
});

/** The settings page's cards that show stored settings, by tab. */
const TARJETAS_DE_AJUSTES: readonly (readonly [string, readonly string[]])[] = [
  ['Negocio', ['Tu negocio y módulos']],
  ['Ventas y carta', ['Punto de venta (POS) e IVA', 'Carta digital']],
  ['Integraciones', ['Facturación DIAN', 'WhatsApp (kelvora.com)', 'Cobros online', 'Sync a la nube (Turso)']],
  ['Datos y respaldo', ['Plantillas de mensajes', 'Impresión de factura', 'Escáner de facturas (OCR)']],
  ['Usuarios y permisos', ['Roles y permisos']],
];

/** What a card says of an integration, or lets the person change: drawn only from the settings read. */
const ESTADOS = /^(activo|sin configurar|sin conectar|conectado)$/;

describe('the settings page while its reads are on their way', () => {
  it.each(TARJETAS_DE_AJUSTES)('tab %s: its cards show no state badge and no field to type over, only that they are loading', async (tab, tarjetas) => {
    soltar = retenerLecturas();
    renderPagina(<AjustesPage />, { ruta: '/ajustes' });
    fireEvent.click(screen.getByRole('tab', { name: tab }));
    for (let i = 0; i < 20; i++) await act(() => new Promise((listo) => setTimeout(listo, 0)));

    for (const titulo of tarjetas) {
      const tarjeta = within(screen.getByRole('region', { name: titulo }));
      expect(tarjeta.queryAllByText(ESTADOS)).toEqual([]);
      // Fields, switches, choices and the role map's cells: nothing to change before it is read.
      const campos = ['textbox', 'switch', 'combobox', 'checkbox'].flatMap((rol) => tarjeta.queryAllByRole(rol));
      const celdas = [true, false].flatMap((pressed) => tarjeta.queryAllByRole('button', { pressed }));
      expect([...campos, ...celdas]).toEqual([]);
      expect(tarjeta.getAllByRole('status', { name: 'Cargando datos' }).length).toBeGreaterThan(0);
    }

    // Once the reads answer, the same cards show the stored values to edit.
    soltar();
    for (const titulo of tarjetas) {
      const cargando = () => within(screen.getByRole('region', { name: titulo })).queryAllByRole('status', { name: 'Cargando datos' });
      await waitFor(() => expect(cargando()).toEqual([]));
    }
  });
});
