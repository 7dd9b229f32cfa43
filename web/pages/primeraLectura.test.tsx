// @vitest-environment jsdom
// Every screen of the application before its reads answer: it says it is loading, and draws no
// count, no figure and no empty state from data it has not seen. A slow database (the LAN server
// busy with a long write, years of rows) made the kitchen say "Cocina al día" over open orders and
// the customers page "Total clientes 0" over thousands, for as long as the read took.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, screen, waitFor } from '@testing-library/react';
import { Suspense } from 'react';
import { Route, Routes } from 'react-router-dom';
import { SCREENS } from '../app/screens';
import { useEmpresaActiva } from '../state/empresa';
import { retenerLecturas } from '../state/test-support/base-prueba';
import { prepararPagina } from './clientes/test-support/preparar';
import { renderPagina } from './test-support/renderPagina';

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

beforeEach(async () => {
  await prepararPagina();
});

afterEach(() => {
  soltar?.();
  soltar = null;
  cleanup();
});

const pantallas = SCREENS.filter((s) => !SIN_LECTURAS.has(s.path)).map((s) => [s.path, s] as const);

describe.each([
  ['while its reads are on their way', false],
  ['while the active company it waits on is not read yet either', true],
])('every screen %s', { timeout: 30_000 }, (_caso, sinEmpresa) => {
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
    await waitFor(() => expect(screen.queryByText('Trayendo la pantalla')).toBeNull(), { timeout: 20_000 });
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
