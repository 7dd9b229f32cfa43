// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { ivasTarde } from '../test-support/ivasTarde';
import { sembrarProducto, sembrarVenta } from '../../domain/catalogo/testing/semillas';
import { retenerLecturas } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import { normalizarPermisos, usePermisos } from '../../state/permisos';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { useLocation } from 'react-router-dom';
import { renderPagina } from '../test-support/renderPagina';
import MenuPage from './MenuPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
const ventana = vi.hoisted(() => ({ escritorio: false }));
vi.mock('../../state/nativo', () => ({ invocarNativo: () => (ventana.escritorio ? () => Promise.resolve(null) : null) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina();
});

let soltar = () => {};

afterEach(() => {
  soltar();
  cleanup();
  vi.restoreAllMocks();
});

const espacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');
const panel = () => within(screen.getByRole('region', { name: /^Detalle de/ }));
const campo = (label: string) => panel().getByLabelText(label) as HTMLInputElement;

describe('MenuPage', () => {
  it('creates a dish, builds its recipe with the cost and margin, saves it, copies it and deletes the copy', async () => {
    await sembrarProducto(p.h, { nombre: 'Carne molida', empresaId: p.empresaId, costo: 20000, unidad: 'Kg' });
    renderPagina(<MenuPage />);
    await screen.findByText('Carne molida');

    fireEvent.click(screen.getAllByRole('button', { name: /Agregar producto/ })[0]);
    const hoja = within(screen.getByRole('dialog'));
    expect(hoja.getByRole('button', { name: 'Crear' }).hasAttribute('disabled')).toBe(true);
    fireEvent.change(hoja.getByLabelText('Nombre del producto'), { target: { value: 'Hamburguesa' } });
    fireEvent.change(hoja.getByLabelText('Precio de venta'), { target: { value: '20000' } });
    fireEvent.change(hoja.getByLabelText('Categoría'), { target: { value: 'Platos fuertes' } });
    fireEvent.click(hoja.getByRole('button', { name: 'Crear' }));
    expect(await screen.findByText('Producto creado')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await screen.findByRole('region', { name: 'Detalle de Hamburguesa' })).toBeTruthy();
    expect(panel().getByText('Imagen automática')).toBeTruthy();
    expect(panel().getByText('∞')).toBeTruthy();

    fireEvent.change(await panel().findByLabelText('Insumo'), { target: { value: String((await p.h.select<{ id: number }>("SELECT id FROM producto WHERE nombre = 'Carne molida'"))[0].id) } });
    fireEvent.change(campo('Cantidad del insumo'), { target: { value: '1,2' } });
    fireEvent.click(panel().getByRole('button', { name: 'Agregar insumo' }));
    const costo = await panel().findByText(/Costo receta/);
    expect(espacios(costo.textContent)).toBe('Costo receta $ 24.000');
    expect(espacios(panel().getByText(/^Margen/).textContent)).toBe('Margen $ 0 (-20%)');
    expect(espacios(within(panel().getByRole('list', { name: 'Receta' })).getByRole('listitem').textContent)).toBe('Carne molida1.2 Kg$ 24.000');

    fireEvent.click(panel().getByRole('button', { name: 'Usar' }));
    expect(espacios(campo('Costo').value)).toBe('$ 24.000');
    fireEvent.change(campo('SKU'), { target: { value: 'HAM-001' } });
    fireEvent.change(campo('Precio de venta'), { target: { value: '$ 30.0000' } });
    fireEvent.click(panel().getByRole('button', { name: 'Guardar cambios' }));
    expect(await screen.findByText('Cambios guardados')).toBeTruthy();
    expect(await p.h.select("SELECT codigo, precio_venta, costo, es_plato FROM producto WHERE nombre = 'Hamburguesa'")).toEqual([
      { codigo: 'HAM-001', precio_venta: 300000, costo: 24000, es_plato: 1 },
    ]);
    expect((await p.h.select<{ es_insumo: number }>("SELECT es_insumo FROM producto WHERE nombre = 'Carne molida'"))[0].es_insumo).toBe(1);

    fireEvent.click(panel().getByRole('button', { name: 'Duplicar producto' }));
    expect(await screen.findByText('Producto duplicado')).toBeTruthy();
    expect(await screen.findByRole('region', { name: 'Detalle de Hamburguesa (copia)' })).toBeTruthy();
    expect(campo('SKU').value).toBe('');

    fireEvent.click(panel().getByRole('button', { name: 'Eliminar producto' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Eliminar' }));
    expect(await screen.findByText('Producto eliminado')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('region', { name: /^Detalle de/ })).toBeNull());
    expect(await p.h.select("SELECT COUNT(*) AS n FROM producto WHERE nombre LIKE 'Hamburguesa%'")).toEqual([{ n: 1 }]);
  });

  it('saves only the fields changed in the panel: what another writer changed while it was open stays, before and after a save', async () => {
    const id = await sembrarProducto(p.h, { nombre: 'Churrasco', empresaId: p.empresaId, precio: 30000, costo: 12000, inventariable: 0 });
    renderPagina(<MenuPage />);
    fireEvent.click(await screen.findByRole('button', { name: /Churrasco/ }));
    await screen.findByRole('region', { name: 'Detalle de Churrasco' });
    const producto = () => p.h.select('SELECT nombre, precio_venta, costo FROM producto WHERE id = $1', [id]);

    // Another device's price, brought by the cloud sync while the panel is open.
    await p.h.execute('UPDATE producto SET precio_venta = 35000 WHERE id = $1', [id]);
    fireEvent.change(campo('Nombre del producto'), { target: { value: 'Churrasco 300 g' } });
    fireEvent.click(panel().getByRole('button', { name: 'Guardar cambios' }));
    expect(await screen.findByText('Cambios guardados')).toBeTruthy();
    expect(await producto()).toEqual([{ nombre: 'Churrasco 300 g', precio_venta: 35000, costo: 12000 }]);

    // What was saved is where the next save starts from: a name changed since by another writer stays.
    await p.h.execute("UPDATE producto SET nombre = 'Churrasco de la casa' WHERE id = $1", [id]);
    fireEvent.change(campo('Costo'), { target: { value: '13000' } });
    fireEvent.click(panel().getByRole('button', { name: 'Guardar cambios' }));
    await waitFor(async () => expect(await producto()).toEqual([{ nombre: 'Churrasco de la casa', precio_venta: 35000, costo: 13000 }]));
  });

  it('lists 25 dishes in 3 pages with chips, best sellers, filters and the list layout', async () => {
    for (let i = 1; i <= 25; i++) {
      await sembrarProducto(p.h, {
        nombre: `Plato ${String(i).padStart(2, '0')}`,
        empresaId: p.empresaId,
        precio: 1000 * i,
        inventariable: 0,
        categoria: i <= 5 ? 'Bebidas' : null,
        activo: i === 25 ? 0 : 1,
      });
    }
    const [{ id: estrella }] = await p.h.select<{ id: number }>("SELECT id FROM producto WHERE nombre = 'Plato 07'");
    const [{ id: segundo }] = await p.h.select<{ id: number }>("SELECT id FROM producto WHERE nombre = 'Plato 08'");
    const [{ id: poco }] = await p.h.select<{ id: number }>("SELECT id FROM producto WHERE nombre = 'Plato 09'");
    await sembrarVenta(p.h, {
      empresaId: p.empresaId,
      fecha: new Date().toISOString(),
      lineas: [
        { productoId: estrella, cantidad: 10, subtotal: 70000, total: 70000 },
        { productoId: segundo, cantidad: 6, subtotal: 48000, total: 48000 },
        { productoId: poco, cantidad: 5, subtotal: 45000, total: 45000 },
      ],
    });
    renderPagina(<MenuPage />);

    expect(await screen.findByText('Mostrando 1 a 12 de 25 productos')).toBeTruthy();
    const chips = within(screen.getByRole('group', { name: 'Categorías' }));
    expect(espacios(chips.getAllByRole('button').map((b) => b.textContent).join('|'))).toBe('Todas 25|Sin categoría 20|Bebidas 5');
    const tarjetas = () => within(screen.getByRole('list', { name: 'Productos del menú' })).getAllByRole('listitem');
    expect(tarjetas()[0].textContent).toContain('Plato 07');
    expect(tarjetas()[0].textContent).toContain('Más vendido');
    expect(tarjetas()[1].textContent).toContain('Más vendido');
    expect(tarjetas()[2].textContent).not.toContain('Más vendido');

    fireEvent.click(screen.getByRole('button', { name: '3' }));
    expect(screen.getByText('Mostrando 25 a 25 de 25 productos')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Página siguiente' }).hasAttribute('disabled')).toBe(true);
    fireEvent.change(screen.getByLabelText('Ordenar'), { target: { value: 'precio' } });
    expect(screen.getByText('Mostrando 1 a 12 de 25 productos')).toBeTruthy();
    expect(tarjetas()[0].textContent).toContain('Plato 25');
    expect(tarjetas()[0].textContent).toContain('Inactivo');

    fireEvent.click(chips.getByRole('button', { name: /Bebidas/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Ver en lista' }));
    expect(espacios(tarjetas()[0].textContent)).toBe('Plato 05Bebidas · 0 vendidos$ 5.000Activo');
    fireEvent.change(screen.getByLabelText('Buscar producto'), { target: { value: 'plato 07' } });
    expect(screen.getByText('Ningún plato coincide')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Limpiar filtros' })[1]);
    expect(screen.getByText('Mostrando 1 a 12 de 25 productos')).toBeTruthy();
  });

  it('administers option groups and links them to a dish; deactivates it; a refused delete says why', async () => {
    const plato = await sembrarProducto(p.h, { nombre: 'Churrasco', empresaId: p.empresaId, precio: 30000 });
    await p.h.execute("INSERT INTO movimiento_inventario (producto_id, tipo, cantidad) VALUES ($1, 'salida', 1)", [plato]);
    renderPagina(<MenuPage />);

    fireEvent.click(await screen.findByRole('button', { name: /Modificadores/ }));
    const hoja = within(screen.getByRole('dialog'));
    expect(await hoja.findByText('Todavía no hay grupos de modificadores.')).toBeTruthy();
    fireEvent.change(hoja.getByLabelText('Nombre del grupo'), { target: { value: ' Término ' } });
    fireEvent.click(hoja.getByRole('button', { name: 'Grupo' }));
    const grupo = within(await hoja.findByRole('listitem', { name: 'Término' }));
    fireEvent.change(grupo.getByLabelText('Nueva opción de Término'), { target: { value: 'Bien asado' } });
    fireEvent.change(grupo.getByLabelText('Precio extra de la opción de Término'), { target: { value: '2.000' } });
    fireEvent.click(grupo.getByRole('button', { name: 'Agregar opción a Término' }));
    expect(espacios((await grupo.findByText('Bien asado')).textContent)).toBe('Bien asado+$ 2.000');
    expect((grupo.getByLabelText('Nueva opción de Término') as HTMLInputElement).value).toBe('');
    expect(await p.h.select('SELECT nombre, min_seleccion, max_seleccion FROM modificador_grupo')).toEqual([
      { nombre: 'Término', min_seleccion: 0, max_seleccion: 1 },
    ]);
    fireEvent.click(hoja.getAllByRole('button', { name: 'Cerrar' })[0]);

    fireEvent.click(await screen.findByRole('button', { name: /Churrasco/ }));
    const casilla = await panel().findByRole('checkbox', { name: /Término/ });
    expect(espacios(casilla.closest('label')?.textContent)).toBe('TérminoBien asado');
    fireEvent.click(casilla);
    await waitFor(async () => expect(await p.h.select('SELECT producto_id FROM producto_modificador_grupo')).toEqual([{ producto_id: plato }]));
    expect(await within(panel().getByRole('region', { name: 'Modificadores' })).findByText('1')).toBeTruthy();

    fireEvent.click(panel().getByRole('button', { name: 'Desactivar producto' }));
    expect(await screen.findByText('No aparecerá en el POS ni en la carta.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Desactivar' }));
    expect(await screen.findByText('Producto desactivado')).toBeTruthy();
    expect(await panel().findByRole('button', { name: 'Activar producto' })).toBeTruthy();

    fireEvent.click(panel().getByRole('button', { name: 'Eliminar producto' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Eliminar' }));
    expect(await screen.findByText('No se pudo eliminar')).toBeTruthy();
    expect(screen.getByText(/el producto tiene movimientos de inventario/)).toBeTruthy();
    expect(await p.h.select('SELECT COUNT(*) AS n FROM producto_modificador_grupo')).toEqual([{ n: 1 }]);
  });

  it('a group or an option saved late keeps what was typed meanwhile, and a repeated tap saves it once', async () => {
    renderPagina(<MenuPage />);
    fireEvent.click(await screen.findByRole('button', { name: /Modificadores/ }));
    const hoja = within(screen.getByRole('dialog'));
    expect(await hoja.findByText('Todavía no hay grupos de modificadores.')).toBeTruthy();
    const nombreGrupo = hoja.getByLabelText('Nombre del grupo') as HTMLInputElement;

    soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.change(nombreGrupo, { target: { value: 'Término' } });
    fireEvent.click(hoja.getByRole('button', { name: 'Grupo' }));
    fireEvent.click(hoja.getByRole('button', { name: 'Grupo' }));
    fireEvent.change(nombreGrupo, { target: { value: 'Extras' } });
    soltar();
    expect(await hoja.findByRole('list', { name: 'Grupos de modificadores' })).toBeTruthy();
    expect(nombreGrupo.value).toBe('Extras');
    expect(await p.h.select('SELECT nombre FROM modificador_grupo')).toEqual([{ nombre: 'Término' }]);
    const grupo = within(hoja.getByRole('listitem', { name: 'Término' }));

    const opcion = grupo.getByLabelText('Nueva opción de Término') as HTMLInputElement;
    const extra = grupo.getByLabelText('Precio extra de la opción de Término') as HTMLInputElement;
    soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.change(opcion, { target: { value: 'Término medio' } });
    fireEvent.click(grupo.getByRole('button', { name: 'Agregar opción a Término' }));
    fireEvent.click(grupo.getByRole('button', { name: 'Agregar opción a Término' }));
    fireEvent.change(opcion, { target: { value: 'Tres cuartos' } });
    fireEvent.change(extra, { target: { value: '1000' } });
    soltar();
    expect(await grupo.findByText('Término medio')).toBeTruthy();
    await waitFor(() => expect(grupo.getByRole('button', { name: 'Agregar opción a Término' }).hasAttribute('disabled')).toBe(false));
    expect([opcion.value, extra.value]).toEqual(['Tres cuartos', '1000']);
    expect(await p.h.select('SELECT nombre, precio_extra FROM modificador')).toEqual([{ nombre: 'Término medio', precio_extra: 0 }]);
  });

  it('an ingredient added late to the recipe leaves the next one picked meanwhile', async () => {
    await sembrarProducto(p.h, { nombre: 'Churrasco', empresaId: p.empresaId, precio: 30000, inventariable: 0 });
    const papa = await sembrarProducto(p.h, { nombre: 'Papa', empresaId: p.empresaId, costo: 3000, unidad: 'Kg' });
    const sal = await sembrarProducto(p.h, { nombre: 'Sal', empresaId: p.empresaId, costo: 1000, unidad: 'Kg' });
    renderPagina(<MenuPage />);
    fireEvent.click(await screen.findByRole('button', { name: /Churrasco/ }));
    const insumo = (await panel().findByLabelText('Insumo')) as HTMLSelectElement;

    soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.change(insumo, { target: { value: String(papa) } });
    fireEvent.change(campo('Cantidad del insumo'), { target: { value: '0,5' } });
    fireEvent.click(panel().getByRole('button', { name: 'Agregar insumo' }));
    fireEvent.change(insumo, { target: { value: String(sal) } });
    soltar();
    expect(await within(panel().getByRole('region', { name: 'Insumos del plato' })).findByRole('list', { name: 'Receta' })).toBeTruthy();
    expect(insumo.value).toBe(String(sal));
    // The quantity was not touched after the first was sent: it clears, as it does when the answer is quick.
    expect(campo('Cantidad del insumo').value).toBe('');
    expect(await p.h.select('SELECT insumo_id, cantidad FROM receta_item')).toEqual([{ insumo_id: papa, cantidad: 0.5 }]);
  });

  it.each([
    ['Duplicar producto', null, 'Producto duplicado', ['Bandeja', 'Churrasco', 'Churrasco (copia)']],
    ['Eliminar producto', 'Eliminar', 'Producto eliminado', ['Bandeja']],
  ] as const)('«%s» answered late leaves the dish opened meanwhile open, with what was typed in it', async (accion, confirmacion, aviso, quedan) => {
    await sembrarProducto(p.h, { nombre: 'Churrasco', empresaId: p.empresaId, precio: 30000, inventariable: 0 });
    await sembrarProducto(p.h, { nombre: 'Bandeja', empresaId: p.empresaId, precio: 20000, inventariable: 0 });
    renderPagina(<MenuPage />);
    fireEvent.click(await screen.findByRole('button', { name: /Churrasco/ }));
    await screen.findByRole('region', { name: 'Detalle de Churrasco' });

    soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.click(panel().getByRole('button', { name: accion }));
    if (confirmacion) fireEvent.click(await screen.findByRole('button', { name: confirmacion }));
    fireEvent.click(screen.getByRole('button', { name: /Bandeja/ }));
    await screen.findByRole('region', { name: 'Detalle de Bandeja' });
    fireEvent.change(campo('Nombre del producto'), { target: { value: 'Bandeja paisa' } });
    soltar();
    expect(await screen.findByText(aviso)).toBeTruthy();
    await waitFor(async () => expect((await p.h.select<{ nombre: string }>('SELECT nombre FROM producto ORDER BY nombre')).map((f) => f.nombre)).toEqual(quedan));
    expect(screen.getByRole('region', { name: 'Detalle de Bandeja' })).toBeTruthy();
    expect(campo('Nombre del producto').value).toBe('Bandeja paisa');
  });

  it('«Agregar producto» waits for the VAT rates: a new dish starts from the lowest, never from the empty list before the read', async () => {
    const soltarIvas = ivasTarde();
    renderPagina(<MenuPage />);
    expect(await screen.findByText('Tu carta está vacía')).toBeTruthy();
    const nuevos = () => screen.getAllByRole('button', { name: /Agregar producto|Nuevo plato/ });
    expect(nuevos().map((b) => b.hasAttribute('disabled'))).toEqual([true, true, true]);
    fireEvent.click(nuevos()[0]);
    expect(screen.queryByRole('dialog')).toBeNull();

    soltarIvas();
    await waitFor(() => expect(nuevos().map((b) => b.hasAttribute('disabled'))).toEqual([false, false, false]));
    fireEvent.click(nuevos()[2]);
    const hoja = within(screen.getByRole('dialog'));
    expect((hoja.getByLabelText('Impuesto (IVA)') as HTMLSelectElement).selectedOptions[0].textContent).toBe('IVA 0% (Exento) (0%)');
  });

  // The margins screen needs `reportes`: a cashier must not be led to "Sin acceso".
  it.each([
    ['admin', null, true],
    ['contador', null, true],
    ['cajero', null, false],
    ['cajero', ['productos', 'reportes'], true],
    ['solo_lectura', null, true],
  ] as const)('shows the margins link to a %s with map %j: %s', async (rol, cambio, ve) => {
    usePermisos.setState({ mapa: cambio ? { ...normalizarPermisos(null), [rol]: [...cambio] } : null });
    useAuth.setState((s) => ({ usuario: s.usuario ? { ...s.usuario, rol } : null }));
    renderPagina(<MenuPage />);
    await screen.findByRole('button', { name: 'Ver carta' });
    expect(screen.queryByRole('link', { name: 'Márgenes' }) !== null).toBe(ve);
    expect(screen.getByRole('link', { name: 'Importar' })).toBeTruthy();
  });

  it('"Ver carta" opens the public menu in this same tab (a new one could not open the database), or inside the desktop window with a way back', async () => {
    const abrir = vi.spyOn(window, 'open').mockReturnValue(null);
    const Ruta = () => <p>Ruta: {useLocation().pathname}</p>;
    renderPagina(
      <>
        <MenuPage />
        <Ruta />
      </>,
      { ruta: '/menu' },
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Ver carta' }));
    expect(abrir).not.toHaveBeenCalled();
    expect(await screen.findByText('Ruta: /carta')).toBeTruthy();
    abrir.mockRestore();
    cleanup();
    renderPagina(<MenuPage />);

    ventana.escritorio = true;
    try {
      fireEvent.click(screen.getByRole('button', { name: 'Ver carta' }));
      const carta = within(screen.getByRole('dialog', { name: 'Carta' }));
      await waitFor(() => expect(carta.queryByText('Abriendo la carta…')).toBeNull());
      fireEvent.click(carta.getByRole('button', { name: 'Volver al menú' }));
      expect(screen.queryByRole('dialog', { name: 'Carta' })).toBeNull();
    } finally {
      ventana.escritorio = false;
    }
  });
});
