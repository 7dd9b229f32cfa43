// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { baseActual, nuevaBase, retenerLecturas } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import { useEmpresaActiva } from '../../state/empresa';
import { listarUsuarios } from '../../domain/identidad/usuarios';
import type { DbHandle } from '../../lib/db/types';
import { clavesPos } from '../../domain/ventas/venta';
import type { Invocar } from '../../domain/ventas/factus';
import { renderPagina } from '../test-support/renderPagina';
import { ajustesTarde } from '../test-support/ajustesTarde';
import PosPage from './PosPage';
import { diaTienda } from '../../domain/tiempoDePrueba';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
const nativo = vi.hoisted(() => ({ invocar: null as Invocar | null }));
vi.mock('../../state/nativo', () => ({ invocarNativo: () => nativo.invocar }));

let h: DbHandle;
let empresaId: number;

async function producto(nombre: string, precio: number, cambios: { stock?: number; categoria?: string; codigo?: string } = {}) {
  const { lastInsertId } = await h.execute(
    `INSERT INTO producto (nombre, tipo, precio_venta, iva_id, stock, categoria_menu, codigo, empresa_id)
     VALUES ($1, 'producto', $2, 1, $3, $4, $5, $6)`,
    [nombre, precio, cambios.stock ?? 10, cambios.categoria ?? null, cambios.codigo ?? null, empresaId],
  );
  return Number(lastInsertId);
}

beforeEach(async () => {
  h = await nuevaBase();
  empresaId = Number(
    (await h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('900', 'Tienda', 'comun')")).lastInsertId,
  );
  await h.execute(
    `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual)
     VALUES ($1, 'SETP', '1876', $2, 1, 5000, 0)`,
    [empresaId, diaTienda(-30)],
  );
  const [admin] = await listarUsuarios(h);
  useAuth.setState({ usuario: admin, cargando: false });
  useEmpresaActiva.setState({ activaId: empresaId, loading: false });
});

afterEach(() => {
  cleanup();
  nativo.invocar = null;
  vi.unstubAllGlobals();
});

const ticket = () => screen.getByRole('region', { name: 'Ticket de venta' });
const enTicket = (nombre: string) => within(ticket()).queryByText(nombre);
const tarjeta = (nombre: string) => screen.findByRole('button', { name: nombre });
const tarjetas = () => document.querySelectorAll('button[data-card]').length;

/** The page's idle moments come when the test says so: each call of the result runs those asked for. */
function momentosLibres(): () => Promise<void> {
  const enEspera: IdleRequestCallback[] = [];
  vi.stubGlobal('requestIdleCallback', (cb: IdleRequestCallback) => enEspera.push(cb));
  vi.stubGlobal('cancelIdleCallback', () => undefined);
  return async () => {
    await waitFor(() => expect(enEspera.length).toBeGreaterThan(0));
    act(() => {
      for (const cb of enEspera.splice(0)) cb({ didTimeout: false, timeRemaining: () => 50 });
    });
  };
}

/** The cards drawn at first and after each idle moment, until all `total` are. */
async function tarjetasPorMomento(momentoLibre: () => Promise<void>, total: number): Promise<number[]> {
  const cuentas = [tarjetas()];
  while ((cuentas.at(-1) ?? 0) < total) {
    await momentoLibre();
    cuentas.push(tarjetas());
  }
  return cuentas;
}

describe('PosPage', () => {
  it('adds a product, charges it with F9 and shows the result with its invoice link', async () => {
    const cafe = await producto('Café', 10000, { codigo: 'CAF-1' });
    renderPagina(<PosPage />, { ruta: '/pos' });
    fireEvent.click(await tarjeta('Café'));
    fireEvent.click(await tarjeta('Café'));
    await waitFor(() => expect(within(ticket()).getByLabelText('Cantidad').textContent).toBe('2'));
    expect(within(ticket()).getByText('Ticket de venta · 2')).toBeTruthy();
    expect(within(ticket()).getByTestId('total-ticket').textContent).toMatch(/20\.000/);

    fireEvent.keyDown(window, { key: 'F9' });
    const hoja = await screen.findByRole('dialog');
    expect(within(hoja).getByText('Total a cobrar')).toBeTruthy();
    expect(within(hoja).getByRole('button', { name: 'Exacto' })).toBeTruthy();
    fireEvent.click(within(hoja).getByRole('button', { name: 'Cobrar y facturar' }));

    // The celebration toast and the result banner say the same.
    await waitFor(() => expect(screen.getAllByText('Venta SETP1 registrada')).toHaveLength(2));
    const enlace = screen.getByRole('link', { name: 'Ver e imprimir factura' });
    const [f] = await h.select<{ id: number; total: number }>('SELECT id, total FROM factura');
    expect(enlace.getAttribute('href')).toBe(`/facturas/${f.id}`);
    expect(f.total).toBe(20000);
    expect(await h.select('SELECT stock FROM producto WHERE id = $1', [cafe])).toEqual([{ stock: 8 }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(within(ticket()).getByText('Tocá productos para agregarlos')).toBeTruthy();
  });

  it('words the outcome from what was stored: e-invoicing switched off in another window gives a local record, not an emission', async () => {
    await producto('Café', 10000);
    await h.execute("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('factus_enabled', '1')");
    nativo.invocar = vi.fn(async () => {
      throw new Error('no debía llamarse');
    });
    const { queryClient } = renderPagina(<PosPage />, { ruta: '/pos' });
    await waitFor(() => expect(queryClient.getQueryData(clavesPos.config(empresaId))).toMatchObject({ dianEnabled: true }));
    // Another window turns e-invoicing off; this till still has it on.
    await h.execute("UPDATE configuracion SET valor = '0' WHERE clave = 'factus_enabled'");
    fireEvent.click(await tarjeta('Café'));
    await waitFor(() => expect(within(ticket()).getByText('Café')).toBeTruthy());
    fireEvent.keyDown(window, { key: 'F9' });
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Cobrar y facturar' }));

    expect(await screen.findByText('Venta SETP1 registrada localmente (sin DIAN)')).toBeTruthy();
    expect(screen.getByText('Venta SETP1 registrada localmente')).toBeTruthy();
    expect(screen.queryByText(/emitida/)).toBeNull();
    const [f] = await h.select<{ estado_dian: string; cufe: string }>('SELECT estado_dian, cufe FROM factura');
    expect(f.estado_dian).toBe('aceptada');
    expect(f.cufe).toMatch(/^LOCAL-/);
    expect(nativo.invocar).not.toHaveBeenCalled();
  });

  it('charges nothing before the till has read its settings; an F9 pressed meanwhile opens the sheet on the totals read', async () => {
    // Prices without VAT: a coffee of 10 000 at 19% is charged 11 900.
    await producto('Café', 10000, { categoria: 'Bebidas' });
    await producto('Pan', 2000, { categoria: 'Panadería' });
    await h.execute("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('precios_incluyen_iva', '0')");
    const soltar = ajustesTarde(h, ['precios_incluyen_iva']);
    renderPagina(<PosPage />, { ruta: '/pos' });
    fireEvent.click(await tarjeta('Café'));
    await waitFor(() => expect(enTicket('Café')).toBeTruthy());

    // Whether the VAT is inside the price is not known yet: no figure, no charge.
    const total = within(ticket()).getByTestId('total-ticket');
    expect(within(total).getByRole('status', { name: 'Cargando datos' })).toBeTruthy();
    expect(total.textContent).not.toMatch(/\$/);
    for (const nombre of ['Cobrar (F9)', 'Efectivo', 'Tarjeta', 'Mixto', 'Más', 'Cobrar']) {
      expect((screen.getByRole('button', { name: nombre }) as HTMLButtonElement).disabled).toBe(true);
    }
    // F9 waits for the settings: the sheet opens once they are read, on the total drawn from them.
    fireEvent.keyDown(window, { key: 'F9' });
    expect(screen.queryByRole('dialog')).toBeNull();
    // Nor are the categories organised from a stand-in: the dialog saves the whole hidden list.
    const organizar = screen.getByRole('button', { name: 'Organizar categorías' }) as HTMLButtonElement;
    expect(organizar.disabled).toBe(true);

    soltar();
    const hoja = await screen.findByRole('dialog');
    expect(total.textContent).toMatch(/11\.900/);
    expect(within(hoja).getAllByText(/11\.900/).length).toBeGreaterThan(0);
    expect(organizar.disabled).toBe(false);
    fireEvent.click(within(hoja).getByRole('button', { name: 'Cobrar y facturar' }));
    await waitFor(() => expect(screen.getAllByText('Venta SETP1 registrada')).toHaveLength(2));
    expect(await h.select('SELECT total, impuestos_total FROM factura')).toEqual([{ total: 11900, impuestos_total: 1900 }]);
  });

  // A product is added once its options are read; one chosen for a sale emptied meanwhile stays out
  // of the next. The reads answer in the order they were asked: the third product's add comes
  // after the second's late answer, which it waits behind.
  it.each([
    [
      'a tapped card',
      async () => {
        for (const nombre of ['Café', 'Pan', 'Té']) await producto(nombre, 2000);
        return ['Café', 'Pan', 'Té'];
      },
      async (nombre: string) => fireEvent.click(await tarjeta(nombre)),
    ],
    [
      'a code typed with Enter beyond the products read',
      async () => {
        await h.execute(
          `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
           INSERT INTO producto (codigo, nombre, tipo, precio_venta, iva_id, stock, empresa_id)
           SELECT printf('P%04d', i), 'Producto ' || printf('%04d', i), 'producto', 1000, 1, 10, $1 FROM n`,
          [empresaId],
        );
        return ['Producto 0001', 'Producto 0599', 'Producto 0600'];
      },
      async (nombre: string) => {
        const buscar = screen.getByLabelText('Buscar producto');
        fireEvent.change(buscar, { target: { value: `P${nombre.slice(-4)}` } });
        fireEvent.keyDown(buscar, { key: 'Enter' });
      },
    ],
  ])('%s, answered after «Vaciar», stays out of the new sale', async (_caso, preparar, elegir) => {
    const [primero, tarde, despues] = await preparar();
    renderPagina(<PosPage />, { ruta: '/pos' });
    await tarjeta(primero);
    await elegir(primero);
    await waitFor(() => expect(enTicket(primero)).toBeTruthy());

    const soltar = retenerLecturas({ respuestasTarde: true });
    await elegir(tarde);
    fireEvent.click(within(ticket()).getByRole('button', { name: 'Vaciar' }));
    expect(within(ticket()).getByText('Tocá productos para agregarlos')).toBeTruthy();
    await elegir(despues);
    soltar();

    await waitFor(() => expect(enTicket(despues)).toBeTruthy());
    expect(enTicket(tarde)).toBeNull();
    expect(enTicket(primero)).toBeNull();
    expect(within(ticket()).getByText('Ticket de venta · 1')).toBeTruthy();
  });

  it('adds by code with Enter, refuses a sold-out product, and hides a category from "Todas"', async () => {
    await producto('Café', 10000, { codigo: 'CAF-1', categoria: 'Bebidas' });
    await producto('Pan', 2000, { stock: 0, categoria: 'Panadería' });
    renderPagina(<PosPage />, { ruta: '/pos' });
    const pan = await tarjeta('Pan');
    expect(within(pan).getByText('agotado')).toBeTruthy();
    expect((pan as HTMLButtonElement).disabled).toBe(true);

    const buscar = screen.getByLabelText('Buscar producto');
    fireEvent.change(buscar, { target: { value: 'caf-1' } });
    fireEvent.keyDown(buscar, { key: 'Enter' });
    await waitFor(() => expect(within(ticket()).getByText('Café')).toBeTruthy());
    expect((buscar as HTMLInputElement).value).toBe('');

    fireEvent.click(screen.getByRole('button', { name: 'Organizar categorías' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Ocultar Panadería' }));
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('Guardado')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Pan' })).toBeNull());
    expect(screen.getByRole('region', { name: 'Bebidas' })).toBeTruthy();
  });

  it('draws the cards that fit first and the rest at the next idle moment, every product sellable meanwhile', async () => {
    const momentoLibre = momentosLibres();
    for (let i = 1; i <= 12; i += 1) await producto(`Bebida ${String(i).padStart(2, '0')}`, 3000, { categoria: 'Bebidas' });
    for (let i = 1; i <= 6; i += 1) await producto(`Plato ${i}`, 15000, { categoria: 'Platos', codigo: `PL-${i}` });
    // A phone's window; the column is not laid out (jsdom), so the window's width stands for it.
    vi.stubGlobal('innerWidth', 390);
    renderPagina(<PosPage />, { ruta: '/pos' });
    await tarjeta('Bebida 01');
    // Two columns of 189 px cards in 390 px; 5 + 1 rows in a 768 px window.
    expect(tarjetas()).toBe(12);
    // Each category tells its whole count from the first paint.
    expect(within(screen.getByRole('region', { name: 'Bebidas' })).getByRole('heading').textContent).toBe('Bebidas · 12');
    expect(within(screen.getByRole('region', { name: 'Platos' })).getByRole('heading').textContent).toBe('Platos · 6');
    // A product not drawn yet is sold by its code.
    const buscar = screen.getByLabelText('Buscar producto');
    fireEvent.change(buscar, { target: { value: 'PL-6' } });
    fireEvent.keyDown(buscar, { key: 'Enter' });
    await waitFor(() => expect(within(ticket()).getByText('Plato 6')).toBeTruthy());

    await momentoLibre();
    expect(tarjetas()).toBe(18);
    fireEvent.click(await tarjeta('Plato 5'));
    await waitFor(() => expect(within(ticket()).getByText('Plato 5')).toBeTruthy());
  });

  it('adds the cards not drawn at first a screenful at each idle moment, never all the rest at once', async () => {
    const momentoLibre = momentosLibres();
    for (let i = 1; i <= 40; i += 1) await producto(`Bebida ${String(i).padStart(2, '0')}`, 3000, { categoria: 'Bebidas' });
    vi.stubGlobal('innerWidth', 390);
    renderPagina(<PosPage />, { ruta: '/pos' });
    await tarjeta('Bebida 01');
    // Twelve cards make a screenful of a phone (two columns, 5 + 1 rows in a 768 px window).
    expect(await tarjetasPorMomento(momentoLibre, 40)).toEqual([12, 24, 36, 40]);
    // In the order of the catalogue, none left out.
    expect([...document.querySelectorAll('button[data-card]')].map((b) => b.getAttribute('aria-label'))).toEqual(
      Array.from({ length: 40 }, (_, i) => `Bebida ${String(i + 1).padStart(2, '0')}`),
    );
  });

  it('counts a screenful from where the catalogue starts in the window, below the search, chips and figures', async () => {
    const momentoLibre = momentosLibres();
    for (let i = 1; i <= 20; i += 1) await producto(`Bebida ${String(i).padStart(2, '0')}`, 3000, { categoria: 'Bebidas' });
    vi.stubGlobal('innerWidth', 390);
    // The catalogue starts 400 px down a 768 px window (jsdom lays nothing out).
    const medida = vi
      .spyOn(HTMLElement.prototype, 'getBoundingClientRect')
      .mockReturnValue({ top: 400, bottom: 400, left: 0, right: 390, width: 390, height: 0, x: 0, y: 400 } as DOMRect);
    try {
      renderPagina(<PosPage />, { ruta: '/pos' });
      await tarjeta('Bebida 01');
      // Two columns of 189 px cards; 368 px below the start hold 2 rows and a cut one, + 1.
      expect(await tarjetasPorMomento(momentoLibre, 20)).toEqual([8, 16, 20]);
    } finally {
      medida.mockRestore();
    }
  });

  it('sells every product of a catalogue larger than it draws: by code, by search and by the chip of any category', async () => {
    const categorias = ['Aseo', 'Bebidas', 'Café y Té', 'Carnes', 'Congelados', 'Dulces', 'Enlatados', 'Frutas', 'Granos', 'Lácteos', 'Panadería', 'Verduras'];
    await h.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
       INSERT INTO producto (codigo, nombre, tipo, precio_venta, iva_id, stock, categoria_menu, empresa_id)
       SELECT printf('P%04d', i), json_extract($1, '$[' || ((i - 1) % 12) || ']') || ' ' || printf('%04d', i),
              'producto', 1000, 1, 10, json_extract($1, '$[' || ((i - 1) % 12) || ']'), $2
         FROM n`,
      [JSON.stringify(categorias), empresaId],
    );
    renderPagina(<PosPage />, { ruta: '/pos' });
    await tarjeta('Aseo 0001');
    expect(await screen.findByText('Mostrando 500 de 2.000: buscá o elegí una categoría')).toBeTruthy();
    expect(screen.getByText('2.000')).toBeTruthy();
    const chips = within(screen.getByRole('group', { name: 'Categorías' }));
    await waitFor(() => expect(chips.getAllByRole('button').map((b) => b.textContent)).toEqual(['Todas', ...categorias, '']));

    // A code far past the cards drawn, as a scanner sends it.
    const buscar = screen.getByLabelText('Buscar producto');
    fireEvent.change(buscar, { target: { value: 'P0012' } });
    fireEvent.keyDown(buscar, { key: 'Enter' });
    await waitFor(() => expect(within(ticket()).getByText('Verduras 0012')).toBeTruthy());
    expect((buscar as HTMLInputElement).value).toBe('');

    // A search reaches it too, and a word reaches a whole category not drawn.
    fireEvent.change(buscar, { target: { value: 'P1999' } });
    fireEvent.click(await tarjeta('Enlatados 1999'));
    await waitFor(() => expect(within(ticket()).getByText('Enlatados 1999')).toBeTruthy());
    fireEvent.change(buscar, { target: { value: 'LÁCTEOS' } });
    await tarjeta('Lácteos 0010');
    expect(screen.queryByText(/^Mostrando/)).toBeNull();
    fireEvent.change(buscar, { target: { value: '' } });

    // The chip of the last category shows its products, with its whole count.
    fireEvent.click(chips.getByRole('button', { name: 'Verduras' }));
    fireEvent.click(await tarjeta('Verduras 0024'));
    await waitFor(() => expect(within(ticket()).getByText('Verduras 0024')).toBeTruthy());
    expect(screen.queryByText(/^Mostrando/)).toBeNull();
  });

  it('over a catalogue larger than it draws, asks the database once the typing rests, not at every letter', async () => {
    await h.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
       INSERT INTO producto (codigo, nombre, tipo, precio_venta, iva_id, stock, empresa_id)
       SELECT printf('P%04d', i), 'Producto ' || printf('%04d', i), 'producto', 1000, 1, 10, $1 FROM n`,
      [empresaId],
    );
    renderPagina(<PosPage />, { ruta: '/pos' });
    expect(await screen.findByText('Mostrando 500 de 600: buscá o elegí una categoría')).toBeTruthy();
    const busquedas = vi.spyOn(h, 'select');
    const buscar = screen.getByLabelText('Buscar producto');
    for (const escrito of ['P', 'P0', 'P05', 'P059', 'P0599']) fireEvent.change(buscar, { target: { value: escrito } });
    await tarjeta('Producto 0599');
    expect(busquedas.mock.calls.filter(([sql]) => sql.includes('instr(')).length).toBe(1);
  });

  it('keeps every code scanned before the till read its catalogue, in the order scanned, and charges them with F9', async () => {
    await producto('Café', 10000, { codigo: 'CAF-1' });
    await producto('Pan', 2000, { codigo: 'PAN-1' });
    await producto('Galleta', 1500, { codigo: 'GAL-9' });
    const soltar = retenerLecturas({ respuestasTarde: true });
    renderPagina(<PosPage />, { ruta: '/pos' });
    const buscar = screen.getByLabelText('Buscar producto') as HTMLInputElement;
    // As a scanner sends them, each code right behind the Enter of the one before; the last is no code.
    for (const codigo of ['GAL-9', 'CAF-1', 'GAL-9', 'XYZ-0']) {
      fireEvent.change(buscar, { target: { value: codigo } });
      fireEvent.keyDown(buscar, { key: 'Enter' });
      expect(buscar.value).toBe('');
    }
    fireEvent.keyDown(window, { key: 'F9' });
    expect(tarjetas()).toBe(0);
    expect(within(ticket()).getByText('Tocá productos para agregarlos')).toBeTruthy();

    soltar();
    // F9 waited for them: the sheet opens on the ticket with every scan.
    const hoja = await screen.findByRole('dialog');
    expect(within(ticket()).getByText('Ticket de venta · 3')).toBeTruthy();
    expect([...within(ticket()).getByRole('list', { name: 'Líneas del ticket' }).querySelectorAll('li')].map((li) => li.textContent)).toEqual([
      expect.stringContaining('Galleta'),
      expect.stringContaining('Café'),
    ]);
    expect(within(ticket()).getByTestId('total-ticket').textContent).toMatch(/13\.000/);
    // The code found nowhere is back in the field, as typed.
    expect(buscar.value).toBe('XYZ-0');
    fireEvent.click(within(hoja).getByRole('button', { name: 'Cobrar y facturar' }));
    await waitFor(() => expect(screen.getAllByText('Venta SETP1 registrada')).toHaveLength(2));
    expect(await h.select('SELECT descripcion, cantidad FROM factura_item ORDER BY id')).toEqual([
      { descripcion: 'Galleta', cantidad: 2 },
      { descripcion: 'Café', cantidad: 1 },
    ]);
  });

  it('tells of a code scanned before the read and found nowhere when another text was typed meanwhile', async () => {
    await producto('Café', 10000, { codigo: 'CAF-1' });
    const soltar = retenerLecturas({ respuestasTarde: true });
    renderPagina(<PosPage />, { ruta: '/pos' });
    const buscar = screen.getByLabelText('Buscar producto') as HTMLInputElement;
    fireEvent.change(buscar, { target: { value: 'XYZ-0' } });
    fireEvent.keyDown(buscar, { key: 'Enter' });
    fireEvent.change(buscar, { target: { value: 'caf' } });
    soltar();
    expect(await screen.findByText('Producto no encontrado')).toBeTruthy();
    expect(screen.getByText('Nada coincide con «XYZ-0»')).toBeTruthy();
    expect(buscar.value).toBe('caf');
    expect(within(ticket()).getByText('Tocá productos para agregarlos')).toBeTruthy();
  });

  it('has the search ready for the scanner once drawn', async () => {
    await producto('Café', 10000, { codigo: 'CAF-1' });
    renderPagina(<PosPage />, { ruta: '/pos' });
    await tarjeta('Café');
    const buscar = screen.getByLabelText('Buscar producto');
    await waitFor(() => expect(document.activeElement).toBe(buscar));
    fireEvent.change(buscar, { target: { value: 'CAF-1' } });
    fireEvent.keyDown(buscar, { key: 'Enter' });
    await waitFor(() => expect(within(ticket()).getByText('Café')).toBeTruthy());
  });

  it('asks for a customer before a credit sale and creates one with "Crear y usar"', async () => {
    await producto('Café', 10000);
    renderPagina(<PosPage />, { ruta: '/pos' });
    fireEvent.click(await tarjeta('Café'));
    await waitFor(() => expect(within(ticket()).getByText('Café')).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'Cobrar (F9)' }));
    const hoja = await screen.findByRole('dialog');
    fireEvent.click(within(hoja).getByRole('button', { name: 'Fiado' }));
    fireEvent.change(within(hoja).getByLabelText('Días de plazo'), { target: { value: '' } });
    expect((within(hoja).getByLabelText('Días de plazo') as HTMLInputElement).value).toBe('1');
    fireEvent.click(within(hoja).getByRole('button', { name: 'Registrar fiado' }));

    expect(await screen.findByText('El fiado necesita un cliente')).toBeTruthy();
    const picker = await screen.findByRole('dialog', { name: 'Elegir cliente' });
    // While the search is on its way it says so: that no customer matches is known only once it answered.
    const soltar = retenerLecturas();
    fireEvent.change(within(picker).getByLabelText('Buscar cliente'), { target: { value: '1020' } });
    await act(() => new Promise((listo) => setTimeout(listo, 0)));
    expect(within(picker).getByText('Buscando clientes…')).toBeTruthy();
    expect(within(picker).queryByText('Cliente nuevo — creá y usá al instante')).toBeNull();
    soltar();
    expect(await within(picker).findByText('Cliente nuevo — creá y usá al instante')).toBeTruthy();
    expect((within(picker).getByLabelText('Documento') as HTMLInputElement).value).toBe('1020');
    const crear = within(picker).getByRole('button', { name: 'Crear y usar' });
    expect((crear as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(picker).getByLabelText('Nombre *'), { target: { value: 'Ana Ruiz' } });
    fireEvent.click(crear);
    expect(await screen.findByText('Cliente creado')).toBeTruthy();
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Cliente: Ana Ruiz' }).length).toBeGreaterThan(0));
    expect(await (await baseActual()).select('SELECT numero_documento FROM cliente')).toEqual([
      { numero_documento: '1020' },
    ]);
    expect(await h.select('SELECT consecutivo_actual FROM resolucion_dian')).toEqual([{ consecutivo_actual: 0 }]);
  });

  it('opens the option sheet for a product with groups and adds it at its price with the options', async () => {
    const burger = await producto('Hamburguesa', 18000);
    const grupo = Number(
      (
        await h.execute(
          "INSERT INTO modificador_grupo (empresa_id, nombre, min_seleccion, max_seleccion) VALUES ($1, 'Término', 1, 1)",
          [empresaId],
        )
      ).lastInsertId,
    );
    await h.execute(
      "INSERT INTO modificador (grupo_id, nombre, precio_extra) VALUES ($1, 'Medio', 0), ($1, 'Con queso', 2000)",
      [grupo],
    );
    await h.execute('INSERT INTO producto_modificador_grupo (producto_id, grupo_id) VALUES ($1, $2)', [burger, grupo]);
    renderPagina(<PosPage />, { ruta: '/pos' });
    fireEvent.click(await tarjeta('Hamburguesa'));
    const hoja = await screen.findByRole('dialog', { name: 'Hamburguesa' });
    expect(await within(hoja).findByText('Término *')).toBeTruthy();
    const agregar = within(hoja).getByRole('button', { name: /^Agregar · / });
    expect((agregar as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(hoja).getByRole('button', { name: /Medio/ }));
    fireEvent.click(within(hoja).getByRole('button', { name: /Con queso/ }));
    expect(agregar.textContent).toMatch(/20\.000/);
    fireEvent.click(agregar);
    await waitFor(() => expect(within(ticket()).getByText('Con queso')).toBeTruthy());
    expect(within(ticket()).getByTestId('total-ticket').textContent).toMatch(/20\.000/);
  });
});
