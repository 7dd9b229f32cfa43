// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { Route, Routes } from 'react-router-dom';
import { IVA0, sembrarGrupo, sembrarPlato } from '../../domain/restaurante/testing/semillas';
import { useAuth } from '../../state/auth-store';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import { SIN_CONEXION, type FuenteCarta } from '../../state/carta-lan';
import { CARTA_DEFAULTS } from '../../domain/restaurante/carta-config';
import type { PedidoPublico, ProductoCarta } from '../../domain/restaurante/pedido-publico';
import type { CartaEncontrada, FiltroCarta } from '../../domain/restaurante/carta-menu';
import { OTHER_TAB_MESSAGE } from '../../lib/db/tabLock';
import CartaPage from './CartaPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
// The page asks its host for the shop's menu first; by default the host is no LAN server.
const lan = vi.hoisted(() => ({
  fuente: vi.fn<() => Promise<FuenteCarta>>(),
  enviar: vi.fn<(p: PedidoPublico) => Promise<number>>(),
  buscar: vi.fn<(f: FiltroCarta) => Promise<CartaEncontrada>>(),
}));
vi.mock('../../state/carta-lan', async (original) => ({
  ...(await original<typeof import('../../state/carta-lan')>()),
  fuenteDeCarta: lan.fuente,
  enviarPedidoAlServidor: lan.enviar,
  buscarEnCartaDelServidor: lan.buscar,
}));

let p: Preparado;

beforeEach(async () => {
  lan.fuente.mockReset().mockResolvedValue({ modo: 'local' });
  lan.enviar.mockReset();
  lan.buscar.mockReset();
  p = await prepararPagina();
  // Guests are not signed in.
  useAuth.setState({ usuario: null, cargando: false });
});

afterEach(cleanup);

function pintar(ruta: string) {
  return renderPagina(
    <Routes>
      <Route path="/carta" element={<CartaPage />} />
      <Route path="/carta/:mesa" element={<CartaPage />} />
    </Routes>,
    { ruta },
  );
}

const espacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');
const hoja = () => within(screen.getByRole('dialog'));
const monto = (label: string) =>
  espacios(within(hoja().getByRole('group', { name: 'Montos del pedido' })).getByText(label).nextElementSibling?.textContent);

describe('CartaPage', () => {
  it('orders for a table named in the route: one line of two, sent to the kitchen', async () => {
    const mesa = Number((await p.h.execute("INSERT INTO mesa (empresa_id, nombre) VALUES ($1, 'Mesa 5')", [p.empresaId])).lastInsertId);
    await sembrarPlato(p.h, p.empresaId, 'Bandeja', 10000, { categoria: 'Platos fuertes' });
    pintar('/carta/Mesa%205');
    expect(await screen.findByText('Mesa 5 · pedí desde tu celular')).toBeTruthy();
    expect(await screen.findByRole('heading', { name: 'La Tienda' })).toBeTruthy();
    const agregar = (await screen.findAllByRole('button', { name: 'Agregar Bandeja' }))[0];
    // The price as the account charges it: 10 000 and its 19 % VAT.
    expect(screen.getAllByText('$ 11.900').length).toBeGreaterThan(0);
    expect(screen.getByRole('link', { name: 'Platos fuertes' }).getAttribute('href')).toBe('#cat-platos-fuertes');
    fireEvent.click(agregar);
    await screen.findByRole('button', { name: 'Carrito: 1 productos' });
    fireEvent.click(agregar);
    fireEvent.click(await screen.findByRole('button', { name: 'Carrito: 2 productos' }));
    expect(hoja().getByLabelText('Cantidad de Bandeja').textContent).toBe('2');
    expect(hoja().getAllByRole('listitem')).toHaveLength(1);
    expect(monto('Total')).toBe('$ 23.800');
    fireEvent.click(hoja().getByRole('button', { name: 'Continuar' }));
    expect((hoja().getByLabelText('Número de mesa') as HTMLInputElement).value).toBe('Mesa 5');
    fireEvent.click(hoja().getByRole('button', { name: 'Enviar pedido a cocina' }));

    expect(await screen.findByText('¡Pedido enviado a cocina!')).toBeTruthy();
    expect(screen.getByText('Tu pedido de la mesa Mesa 5 ya está en preparación.')).toBeTruthy();
    expect(screen.getByText('Pedido #1')).toBeTruthy();
    expect(await p.h.select('SELECT mesa_id, canal, estado, total FROM orden')).toEqual([
      { mesa_id: mesa, canal: 'web', estado: 'en_cocina', total: 23800 },
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Volver a la carta' }));
    expect(await screen.findByRole('button', { name: 'Carrito: 0 productos' })).toBeTruthy();
  });

  it('delivery: asks for the data, shows the fee and the account charges the total shown', async () => {
    await sembrarPlato(p.h, p.empresaId, 'Jugo', 5000, { iva: IVA0, categoria: 'Bebidas' });
    pintar('/carta');
    const agregar = (await screen.findAllByRole('button', { name: 'Agregar Jugo' }))[0];
    for (let i = 0; i < 5; i++) fireEvent.click(agregar);
    await screen.findByRole('button', { name: 'Carrito: 5 productos' });
    fireEvent.click(screen.getByRole('button', { name: 'Ir a pagar' }));
    fireEvent.click(hoja().getByRole('button', { name: 'Enviar pedido a cocina' }));
    expect(hoja().getByRole('alert').textContent).toBe('Completá nombre, teléfono y dirección para el domicilio.');
    fireEvent.change(hoja().getByLabelText('Tu nombre'), { target: { value: 'Ana' } });
    fireEvent.change(hoja().getByLabelText('Teléfono'), { target: { value: '300 123 4567' } });
    fireEvent.change(hoja().getByLabelText('Dirección'), { target: { value: 'Calle 1' } });
    fireEvent.click(hoja().getByRole('button', { name: 'Volver al pedido' }));
    expect(monto('Subtotal')).toBe('$ 25.000');
    expect(monto('Envío')).toBe('$ 3.000');
    expect(monto('Total')).toBe('$ 28.000');
    fireEvent.click(hoja().getByRole('button', { name: 'Continuar' }));
    fireEvent.click(hoja().getByRole('button', { name: 'Enviar pedido a cocina' }));
    expect(await screen.findByText('Estamos preparando tu domicilio. Te contactamos para confirmar.')).toBeTruthy();
    expect(await p.h.select('SELECT tipo, total, nota FROM orden')).toEqual([
      { tipo: 'domicilio', total: 28000, nota: 'Cliente: Ana · Tel: 300 123 4567 · Dir: Calle 1' },
    ]);
  });

  it('shows option surcharges and the sheet total with VAT, as the account charges them', async () => {
    const plato = await sembrarPlato(p.h, p.empresaId, 'Bandeja', 10000);
    await sembrarGrupo(p.h, p.empresaId, plato, 'Extras', [['Queso', 2000], ['Huevo', 1000]], { max: 2 });
    pintar('/carta/Mesa%201');
    fireEvent.click((await screen.findAllByRole('button', { name: 'Agregar Bandeja' }))[0]);
    const opciones = within(await screen.findByRole('dialog', { name: 'Bandeja' }));
    // 19 % VAT: 2 000 shows as 2 380, 1 000 as 1 190, the dish alone 11 900.
    expect(espacios((await opciones.findByRole('button', { name: /Queso/ })).textContent)).toBe('Queso+$ 2.380');
    expect(espacios(opciones.getByRole('button', { name: /Huevo/ }).textContent)).toBe('Huevo+$ 1.190');
    const agregar = () => opciones.getByRole('button', { name: /^Agregar · / });
    expect(espacios(agregar().textContent)).toBe('Agregar · $ 11.900');
    fireEvent.click(opciones.getByRole('button', { name: /Queso/ }));
    fireEvent.click(opciones.getByRole('button', { name: /Huevo/ }));
    expect(espacios(agregar().textContent)).toBe('Agregar · $ 15.470');
    fireEvent.click(agregar());
    fireEvent.click(await screen.findByRole('button', { name: 'Carrito: 1 productos' }));
    expect(monto('Total')).toBe('$ 15.470');
    fireEvent.click(hoja().getByRole('button', { name: 'Continuar' }));
    fireEvent.click(hoja().getByRole('button', { name: 'Enviar pedido a cocina' }));
    expect(await screen.findByText('¡Pedido enviado a cocina!')).toBeTruthy();
    expect(await p.h.select('SELECT total FROM orden')).toEqual([{ total: 15470 }]);
  });

  it('a dish with options goes through the sheet; the settings colour, slogan and search', async () => {
    await p.h.execute("INSERT INTO configuracion (clave, valor) VALUES ('carta_slogan', ''), ('carta_color', '')");
    const plato = await sembrarPlato(p.h, p.empresaId, 'Hamburguesa', 18000, { iva: IVA0 });
    await sembrarGrupo(p.h, p.empresaId, plato, 'Término', [['Medio', 0]]);
    const { container } = pintar('/carta');
    fireEvent.click((await screen.findAllByRole('button', { name: 'Agregar Hamburguesa' }))[0]);
    const opciones = within(await screen.findByRole('dialog', { name: 'Hamburguesa' }));
    fireEvent.click(await opciones.findByRole('button', { name: /Medio/ }));
    fireEvent.click(opciones.getByRole('button', { name: /Agregar/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Carrito: 1 productos' }));
    expect(hoja().getByText('Medio')).toBeTruthy();
    fireEvent.click(hoja().getByRole('button', { name: 'Cerrar' }));

    expect((container.firstElementChild as HTMLElement).style.getPropertyValue('--carta')).toBe('#f97316');
    expect(screen.getByText('El sabor que').textContent?.trim()).toBe('El sabor que');

    fireEvent.change(screen.getByLabelText('Buscar productos'), { target: { value: 'pizza' } });
    expect(await screen.findByText('Sin resultados.')).toBeTruthy();
    await waitFor(() => expect(screen.queryByText('Lo más pedido')).toBeNull());
  });

  it('on a guest phone: the menu of the shop server, the order sent there, the form cleared after sending', async () => {
    let responder: (f: FuenteCarta) => void = () => {};
    lan.fuente.mockReturnValue(new Promise<FuenteCarta>((r) => (responder = r)));
    lan.enviar.mockResolvedValue(41);
    // The phone's own database has a product of its own: it must not show.
    await sembrarPlato(p.h, p.empresaId, 'Del teléfono', 1000);
    pintar('/carta/Mesa 1');
    expect(await screen.findByText('Cargando carta…')).toBeTruthy();
    expect(screen.queryByText('Esta carta todavía no tiene productos.')).toBeNull();
    responder({
      modo: 'servidor',
      carta: {
        empresa: { razon_social: 'Sabores SAS', nombre_comercial: 'La Brasa', tipo_negocio: 'restaurante', direccion: null, logo_base64: null },
        config: { ...CARTA_DEFAULTS, color: '#10b981' },
        productos: [
          {
            id: 7,
            nombre: 'Hamburguesa',
            descripcion: null,
            precio_venta: 20000,
            iva_tarifa: 0,
            categoria_menu: 'Platos',
            agotado: false,
            grupos: [{ id: 1, nombre: 'Término', min_seleccion: 1, max_seleccion: 1, opciones: [{ id: 3, nombre: 'Medio', precio_extra: 0 }] }],
          },
        ],
        total: 1,
        categorias: [{ nombre: 'Platos', productos: 1 }],
      },
    });
    expect(await screen.findByRole('heading', { name: 'La Brasa' })).toBeTruthy();
    expect(screen.queryByText('Del teléfono')).toBeNull();
    fireEvent.click((await screen.findAllByRole('button', { name: 'Agregar Hamburguesa' }))[0]);
    const opciones = within(await screen.findByRole('dialog', { name: 'Hamburguesa' }));
    fireEvent.click(opciones.getByRole('button', { name: /Medio/ }));
    fireEvent.click(opciones.getByRole('button', { name: /Agregar/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Carrito: 1 productos' }));
    fireEvent.click(hoja().getByRole('button', { name: 'Continuar' }));
    fireEvent.change(hoja().getByLabelText('Nota (opcional)'), { target: { value: 'Sin cebolla' } });
    fireEvent.click(hoja().getByRole('button', { name: 'Enviar pedido a cocina' }));
    expect(await screen.findByText('Pedido #41')).toBeTruthy();
    expect(lan.enviar.mock.calls[0][0]).toEqual({
      tipo: 'mesa',
      mesaNombre: 'Mesa 1',
      cliente_nombre: null,
      cliente_telefono: null,
      direccion: null,
      nota: 'Sin cebolla',
      items: [{ producto_id: 7, cantidad: 1, opciones: [3] }],
    });
    expect(await p.h.select('SELECT COUNT(*) AS n FROM orden')).toEqual([{ n: 0 }]);

    // The next order starts with an empty note.
    fireEvent.click(screen.getByRole('button', { name: 'Volver a la carta' }));
    fireEvent.click((await screen.findAllByRole('button', { name: 'Agregar Hamburguesa' }))[0]);
    fireEvent.click(within(await screen.findByRole('dialog', { name: 'Hamburguesa' })).getByRole('button', { name: /Medio/ }));
    fireEvent.click(within(screen.getByRole('dialog', { name: 'Hamburguesa' })).getByRole('button', { name: /Agregar/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Carrito: 1 productos' }));
    fireEvent.click(hoja().getByRole('button', { name: 'Continuar' }));
    expect((hoja().getByLabelText('Nota (opcional)') as HTMLInputElement).value).toBe('');
  });

  it('a menu larger than it reads at once: says so, and a dish past the 200th is found by its section and by its name, and ordered', async () => {
    // 250 dishes in 12 sections in turn: the first 200 read hold sections 01 to 10 only.
    await p.h.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
       INSERT INTO producto (empresa_id, nombre, tipo, precio_venta, iva_id, inventariable, categoria_menu, es_plato)
       SELECT $1, 'Plato ' || printf('%03d', i), 'producto', 10000, 1, 0, 'Sección ' || printf('%02d', (i - 1) % 12 + 1), 1 FROM n`,
      [p.empresaId],
    );
    pintar('/carta/Mesa 3');
    expect(await screen.findByText('Mostrando 200 de 250: buscá o elegí una categoría')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Agregar Plato 240' })).toBeNull();
    const categorias = within(screen.getByRole('navigation', { name: 'Categorías' }));
    fireEvent.click(await categorias.findByRole('button', { name: 'Sección 12' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Agregar Plato 240' }));
    await screen.findByRole('button', { name: 'Carrito: 1 productos' });
    expect(screen.queryByText(/^Mostrando/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Agregar Plato 001' })).toBeNull();

    // Back to every section, a search by name reaches another dish past the 200th.
    fireEvent.click(categorias.getByRole('button', { name: 'Todas' }));
    fireEvent.change(screen.getByLabelText('Buscar productos'), { target: { value: 'PLATO 23' } });
    fireEvent.click(await screen.findByRole('button', { name: 'Agregar Plato 233' }));
    await screen.findByRole('button', { name: 'Carrito: 2 productos' });

    fireEvent.click(screen.getByRole('button', { name: 'Ir a pagar' }));
    fireEvent.click(hoja().getByRole('button', { name: 'Enviar pedido a cocina' }));
    expect(await screen.findByText('¡Pedido enviado a cocina!')).toBeTruthy();
    expect(await p.h.select('SELECT descripcion, cantidad FROM orden_item ORDER BY id')).toEqual([
      { descripcion: 'Plato 240', cantidad: 1 },
      { descripcion: 'Plato 233', cantidad: 1 },
    ]);
  });

  it('on a guest phone, a menu larger than the server sends at once: a section is read from the server', async () => {
    const plato = (id: number, nombre: string, categoria_menu: string): ProductoCarta => ({
      id,
      nombre,
      descripcion: null,
      precio_venta: 10000,
      iva_tarifa: 0,
      categoria_menu,
      agotado: false,
      grupos: [],
    });
    lan.fuente.mockResolvedValue({
      modo: 'servidor',
      carta: {
        empresa: { razon_social: 'Sabores SAS', nombre_comercial: 'La Brasa', tipo_negocio: 'restaurante', direccion: null, logo_base64: null },
        config: CARTA_DEFAULTS,
        productos: [plato(1, 'Plato 001', 'Sección 01')],
        total: 250,
        categorias: [
          { nombre: 'Sección 01', productos: 249 },
          { nombre: 'Sección 12', productos: 1 },
        ],
      },
    });
    lan.buscar.mockResolvedValue({ productos: [plato(240, 'Plato 240', 'Sección 12')], total: 1 });
    lan.enviar.mockResolvedValue(8);
    pintar('/carta/Mesa 3');
    expect(await screen.findByText('Mostrando 1 de 250: buscá o elegí una categoría')).toBeTruthy();
    fireEvent.click(within(screen.getByRole('navigation', { name: 'Categorías' })).getByRole('button', { name: 'Sección 12' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Agregar Plato 240' }));
    expect(lan.buscar.mock.calls).toEqual([[{ texto: '', categoria: 'Sección 12' }]]);
    fireEvent.click(await screen.findByRole('button', { name: 'Carrito: 1 productos' }));
    fireEvent.click(hoja().getByRole('button', { name: 'Continuar' }));
    fireEvent.click(hoja().getByRole('button', { name: 'Enviar pedido a cocina' }));
    expect(await screen.findByText('Pedido #8')).toBeTruthy();
    expect(lan.enviar.mock.calls[0][0].items).toEqual([{ producto_id: 240, cantidad: 1, opciones: null }]);
  });

  it('says that another tab of this browser holds the database, instead of an empty menu, and tries again', async () => {
    await sembrarPlato(p.h, p.empresaId, 'Bandeja', 10000, { categoria: 'Platos fuertes' });
    const capa = (globalThis as { __qeloCapaDePrueba?: { db: () => Promise<unknown> } }).__qeloCapaDePrueba;
    const abrir = vi.spyOn(capa as { db: () => Promise<unknown> }, 'db').mockRejectedValue(new Error(OTHER_TAB_MESSAGE));
    pintar('/carta');
    expect(await screen.findByText(OTHER_TAB_MESSAGE)).toBeTruthy();
    expect(screen.queryByText('Esta carta todavía no tiene productos.')).toBeNull();
    // The other tab closed.
    abrir.mockRestore();
    fireEvent.click(screen.getByRole('button', { name: 'Volver a intentar' }));
    expect((await screen.findAllByRole('button', { name: 'Agregar Bandeja' })).length).toBeGreaterThan(0);
  });

  it('on a guest phone that cannot reach the shop: says so and tries again', async () => {
    lan.fuente.mockResolvedValueOnce({ modo: 'servidor', error: SIN_CONEXION });
    pintar('/carta');
    expect((await screen.findByRole('alert')).textContent).toContain(SIN_CONEXION);
    expect(screen.queryByText('Esta carta todavía no tiene productos.')).toBeNull();
    lan.fuente.mockResolvedValueOnce({ modo: 'servidor', error: 'La carta no está disponible en este momento.' });
    fireEvent.click(screen.getByRole('button', { name: 'Volver a intentar' }));
    expect(await screen.findByText('La carta no está disponible en este momento.')).toBeTruthy();
  });
});
