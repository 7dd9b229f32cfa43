// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import CocinaPage from './CocinaPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

// The display's clock is the page's Date: fixed here, so ages are exact.
const AHORA = Date.UTC(2024, 4, 1, 18, 0, 0);

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(AHORA);
  p = await prepararPagina();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** The stored UTC text of `minutos` before the fixed clock. */
const hace = (minutos: number) => new Date(AHORA - minutos * 60_000).toISOString().slice(0, 19).replace('T', ' ');

async function cuenta(cambios: { mesa?: string; canal?: string; tipo?: string; hace: number; lineas: string[]; nota?: string }) {
  let mesaId: number | null = null;
  if (cambios.mesa) {
    mesaId = Number((await p.h.execute('INSERT INTO mesa (empresa_id, nombre) VALUES ($1, $2)', [p.empresaId, cambios.mesa])).lastInsertId);
  }
  const { lastInsertId } = await p.h.execute(
    "INSERT INTO orden (empresa_id, mesa_id, tipo, canal, estado, nota) VALUES ($1, $2, $3, $4, 'en_cocina', $5)",
    [p.empresaId, mesaId, cambios.tipo ?? 'mesa', cambios.canal ?? 'local', cambios.nota ?? null],
  );
  for (const d of cambios.lineas) {
    await p.h.execute(
      `INSERT INTO orden_item (orden_id, descripcion, cantidad, precio_unitario, estado_cocina, enviado_at, nota_cocina)
       VALUES ($1, $2, 1, 5000, 'preparando', $3, $4)`,
      [lastInsertId, d, hace(cambios.hace), d === 'Sopa' ? 'Sin sal' : null],
    );
  }
  return Number(lastInsertId);
}

const columna = (nombre: string) => within(screen.getByRole('region', { name: nombre }));

describe('CocinaPage', () => {
  it("shows a public-menu order's note, its direction controls kept inside it and a long run wrapped", async () => {
    const nota = 'Cliente: \u202EanA · Dir: ' + 'x'.repeat(300);
    await cuenta({ canal: 'web', tipo: 'domicilio', hace: 1, lineas: ['Jugo'], nota });
    renderPagina(<CocinaPage />, { ruta: '/cocina' });
    const pedido = await screen.findByRole('article', { name: 'Pedido 0001' });
    const texto = within(pedido).getByLabelText('Nota del pedido').querySelector('bdi');
    expect(texto?.textContent).toBe(nota);
    expect(texto?.getAttribute('dir')).toBe('auto');
    expect(texto?.className).toContain('[overflow-wrap:anywhere]');
  });

  it('sorts accounts into columns, marks one ready and hands it over', async () => {
    await cuenta({ mesa: 'Mesa 5', hace: 1, lineas: ['Sopa', 'Arroz'] });
    await cuenta({ canal: 'web', tipo: 'domicilio', hace: 25, lineas: ['Jugo'] });
    renderPagina(<CocinaPage />, { ruta: '/cocina' });

    const nuevo = await screen.findByRole('article', { name: 'Pedido 0001' });
    expect(columna('Nuevos').getByRole('article', { name: 'Pedido 0001' })).toBe(nuevo);
    expect(within(nuevo).getByText('Mesa 5')).toBeTruthy();
    expect(within(nuevo).getByText('Sin sal').parentElement?.textContent).toBe('⚠ Sin sal');
    expect(within(nuevo).getByText('2 productos', { exact: false })).toBeTruthy();
    const tarde = columna('Retrasados').getByRole('article', { name: 'Pedido 0002' });
    expect(within(tarde).getByText('carta')).toBeTruthy();
    expect(within(tarde).getByText('domicilio')).toBeTruthy();
    expect(within(tarde).getByText('Sin asignar')).toBeTruthy();
    expect(screen.getByText('1 pedido(s) retrasado(s)')).toBeTruthy();
    expect(columna('En preparación').getByText('Sin pedidos')).toBeTruthy();

    const resumen = within(screen.getByRole('group', { name: 'Resumen de cocina' }));
    expect(resumen.getByText('Pedidos totales').nextElementSibling?.textContent).toBe('2');
    expect(resumen.getByText('Valor en cocina').nextElementSibling?.textContent?.replace(/\s/g, ' ')).toBe('$ 15.000');

    fireEvent.click(within(nuevo).getByRole('button', { name: 'Marcar listo' }));
    const listo = await waitFor(() => columna('Listos').getByRole('article', { name: 'Pedido 0001' }));
    expect((within(listo).getAllByRole('checkbox') as HTMLInputElement[]).every((c) => c.checked)).toBe(true);
    fireEvent.click(within(listo).getByRole('button', { name: 'Entregar' }));
    await waitFor(() => expect(screen.queryByRole('article', { name: 'Pedido 0001' })).toBeNull());
    expect(await p.h.select("SELECT COUNT(*) AS n FROM orden_item WHERE estado_cocina = 'entregado'")).toEqual([{ n: 2 }]);
  });

  it('a tapped line is ready and back; with nothing in the kitchen the empty state shows', async () => {
    await cuenta({ hace: 5, lineas: ['Arepa'] });
    renderPagina(<CocinaPage />, { ruta: '/cocina' });
    const tarjeta = await screen.findByRole('article', { name: 'Pedido 0001' });
    expect(columna('En preparación').getByRole('article', { name: 'Pedido 0001' })).toBe(tarjeta);
    fireEvent.click(within(tarjeta).getByRole('checkbox', { name: /Arepa/ }));
    await waitFor(() => expect(columna('Listos').queryByRole('article', { name: 'Pedido 0001' })).not.toBeNull());
    fireEvent.click(within(columna('Listos').getByRole('article', { name: 'Pedido 0001' })).getByRole('checkbox', { name: /Arepa/ }));
    await waitFor(() => expect(columna('En preparación').queryByRole('article', { name: 'Pedido 0001' })).not.toBeNull());

    await p.h.execute("UPDATE orden SET estado = 'cerrada'");
    cleanup();
    renderPagina(<CocinaPage />, { ruta: '/cocina' });
    expect(await screen.findByText('Cocina al día')).toBeTruthy();
    expect(screen.getByText('Todo bajo control')).toBeTruthy();
  });
});
