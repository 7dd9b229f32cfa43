// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useQuery } from '@tanstack/react-query';
import { Link, Route, Routes, useParams } from 'react-router-dom';
import { consulta } from '../../domain/contexto';
import { clavesResto, listarOrdenesAbiertas } from '../../domain/restaurante/restaurante';
import { retenerLecturas } from '../../state/test-support/base-prueba';
import { useContexto } from '../../state/contexto';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import MesasPage from './MesasPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  p = await prepararPagina();
});

afterEach(cleanup);

function Comanda() {
  return <p>Comanda {useParams().id}</p>;
}

/**
 * Another screen the waiter can go to: it counts the open accounts from the page's own read, read
 * again only when a change asks for it, so a count of the new account tells the opening ended.
 */
function Cocina() {
  const ctx = useContexto();
  const { data } = useQuery({
    queryKey: clavesResto.ordenesAbiertas(ctx.empresaId),
    queryFn: () => consulta(ctx, null, (h) => listarOrdenesAbiertas(h, ctx.empresaId as number)),
    staleTime: Infinity,
  });
  return <p>Cocina · {data?.length} abiertas</p>;
}

function pintar() {
  return renderPagina(
    <>
      <Link to="/cocina">Ir a Cocina</Link>
      <Routes>
        <Route path="/mesas" element={<MesasPage />} />
        <Route path="/comanda/:id" element={<Comanda />} />
        <Route path="/cocina" element={<Cocina />} />
      </Routes>
    </>,
    { ruta: '/mesas' },
  );
}

const espacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');

describe('MesasPage', () => {
  it('creates a table in a room and opens it with a double tap', async () => {
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Crear primera mesa' }));
    const hoja = within(screen.getByRole('dialog', { name: 'Nueva mesa' }));
    expect(hoja.getByRole('button', { name: 'Crear mesa' }).hasAttribute('disabled')).toBe(true);
    fireEvent.change(hoja.getByLabelText('Nombre *'), { target: { value: ' Mesa 7 ' } });
    fireEvent.change(hoja.getByLabelText('Salón (opcional)'), { target: { value: 'Terraza' } });
    fireEvent.change(hoja.getByLabelText('Capacidad'), { target: { value: '6a' } });
    fireEvent.click(hoja.getByRole('button', { name: 'Crear mesa' }));
    expect(await screen.findByText('Mesa creada')).toBeTruthy();

    const tarjeta = await screen.findByRole('button', { name: 'Mesa 7' });
    expect(within(tarjeta).getByText('07')).toBeTruthy();
    expect(within(tarjeta).getByText('Disponible')).toBeTruthy();
    expect(within(tarjeta).getByText('Terraza')).toBeTruthy();
    expect(within(tarjeta).getByText(/6 pers\./)).toBeTruthy();

    fireEvent.click(tarjeta);
    const panel = within(screen.getByRole('region', { name: 'Detalle de Mesa 7' }));
    expect(espacios(panel.getByText(/La mesa está/).textContent)).toBe('La mesa está disponible. Abrila para tomar el pedido.');

    fireEvent.doubleClick(tarjeta);
    const destino = await screen.findByText(/^Comanda \d+$/);
    const id = destino.textContent?.split(' ')[1];
    expect(await p.h.select('SELECT id, tipo FROM orden')).toEqual([{ id: Number(id), tipo: 'mesa' }]);
  });

  it('shows a table account with its tip, its detail and history, and the counters', async () => {
    const { lastInsertId } = await p.h.execute("INSERT INTO mesa (empresa_id, nombre) VALUES ($1, 'Mesa 3')", [p.empresaId]);
    await p.h.execute(
      `INSERT INTO orden (empresa_id, mesa_id, tipo, total, subtotal, impuestos_total, propina, propina_pct, canal, nota)
       VALUES ($1, $2, 'mesa', 23800, 20000, 3800, 2380, 10, 'web', $3)`,
      [p.empresaId, lastInsertId, 'Cliente: \u202EanA · Sin cebolla'],
    );
    await p.h.execute("INSERT INTO mesa (empresa_id, nombre, zona) VALUES ($1, 'Barra', '')", [p.empresaId]);
    pintar();
    const tarjeta = await screen.findByRole('button', { name: 'Mesa 3' });
    await waitFor(() => expect(within(tarjeta).getByText('Ocupada')).toBeTruthy());
    expect(espacios(within(tarjeta).getByText(/26\.180/).textContent)).toBe('$ 26.180');
    expect(within(screen.getByRole('button', { name: 'Barra' })).getByText('Barr')).toBeTruthy();

    fireEvent.click(tarjeta);
    const panel = within(await screen.findByRole('region', { name: 'Detalle de Mesa 3' }));
    expect(await panel.findByText('Consumidor Final')).toBeTruthy();
    expect(panel.getByText('—')).toBeTruthy();
    // A public-menu order's note, its direction controls kept inside it.
    const nota = panel.getByText('Cliente: \u202EanA · Sin cebolla');
    expect([nota.tagName, nota.getAttribute('dir')]).toEqual(['BDI', 'auto']);
    expect(espacios(panel.getByText('Total').nextElementSibling?.textContent)).toBe('$ 26.180');
    expect(within(panel.getByRole('list', { name: 'Historial de la mesa' })).getByText('Cuenta abierta')).toBeTruthy();

    const resumen = within(screen.getByRole('group', { name: 'Resumen de mesas' }));
    expect(resumen.getByText('Total mesas').nextElementSibling?.textContent).toBe('2');
    expect(resumen.getByText('Ocupadas').nextElementSibling?.textContent).toBe('1');

    fireEvent.click(screen.getByRole('button', { name: /^Disponibles/ }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Mesa 3' })).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: /^Reservadas/ }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Barra' })).toBeNull());
  });

  it('take-away always opens a new account, and accounts without a table stay on the floor plan', async () => {
    await p.h.execute("INSERT INTO orden (empresa_id, tipo, total) VALUES ($1, 'domicilio', 5000)", [p.empresaId]);
    pintar();
    const sinMesa = within(await screen.findByRole('region', { name: 'Para llevar y domicilios' }));
    fireEvent.click(await sinMesa.findByRole('button', { name: /Domicilio #1/ }));
    expect(await screen.findByText('Comanda 1')).toBeTruthy();
  });

  it('take-away from the button goes to a new account each time', async () => {
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Para llevar' }));
    expect(await screen.findByText('Comanda 1')).toBeTruthy();
    expect(await p.h.select('SELECT tipo, mesa_id FROM orden')).toEqual([{ tipo: 'llevar', mesa_id: null }]);
  });

  it.each([
    [
      'another table was tapped',
      () => fireEvent.click(screen.getByRole('button', { name: 'Mesa 7' })),
      () => within(screen.getByRole('button', { name: 'Mesa 5' })).queryByText('Ocupada'),
      () => screen.getByRole('region', { name: 'Detalle de Mesa 7' }),
    ],
    [
      'the waiter went to another screen',
      () => fireEvent.click(screen.getByRole('link', { name: 'Ir a Cocina' })),
      () => screen.queryByText('Cocina · 1 abiertas'),
      () => screen.getByText('Cocina · 1 abiertas'),
    ],
  ])('an account that opens late does not take the waiter to it once %s', async (_caso, irseA, abierta, donde) => {
    for (const nombre of ['Mesa 5', 'Mesa 7']) await p.h.execute('INSERT INTO mesa (empresa_id, nombre) VALUES ($1, $2)', [p.empresaId, nombre]);
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Mesa 5' }));
    const soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.click(within(screen.getByRole('region', { name: 'Detalle de Mesa 5' })).getByRole('button', { name: 'Abrir mesa' }));
    irseA();
    soltar();
    // The account is opened and read again; then the waiter is where they went, not on it.
    await waitFor(() => expect(screen.queryByText(/^Comanda \d+$/) ?? abierta()).toBeTruthy());
    expect(screen.queryByText(/^Comanda \d+$/)).toBeNull();
    expect(donde()).toBeTruthy();
    expect(await p.h.select('SELECT m.nombre FROM orden o JOIN mesa m ON m.id = o.mesa_id')).toEqual([{ nombre: 'Mesa 5' }]);
  });

  it.each(['Para llevar', 'Domicilio'])('«%s» tapped again while the account opens late opens one account', async (boton) => {
    pintar();
    const abrir = await screen.findByRole('button', { name: boton });
    await screen.findByText('Aún no tenés mesas');
    const soltar = retenerLecturas({ respuestasTarde: true });
    // A read on its way keeps the opening waiting behind it, as a busy database does.
    const lectura = p.h.select('SELECT 1');
    fireEvent.click(abrir);
    fireEvent.click(abrir);
    soltar();
    await lectura;
    expect(await screen.findByText(/^Comanda \d+$/)).toBeTruthy();
    expect(await p.h.select('SELECT COUNT(*) AS n FROM orden')).toEqual([{ n: 1 }]);
  });

  it('manages rooms and tables, and shows a refusal as it came', async () => {
    const { lastInsertId } = await p.h.execute("INSERT INTO mesa (empresa_id, nombre) VALUES ($1, 'Mesa 1')", [p.empresaId]);
    await p.h.execute("INSERT INTO orden (empresa_id, mesa_id) VALUES ($1, $2)", [p.empresaId, lastInsertId]);
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Gestionar' }));
    const hoja = within(screen.getByRole('dialog', { name: 'Gestionar mesas y salones' }));
    fireEvent.click(await hoja.findByRole('button', { name: 'Eliminar Mesa 1' }));
    fireEvent.click(hoja.getByRole('button', { name: 'Confirmar' }));
    expect(await screen.findByText('La mesa tiene una cuenta abierta. Cerrala antes de eliminarla.')).toBeTruthy();

    fireEvent.click(hoja.getByRole('button', { name: 'Salones' }));
    expect(await hoja.findByText('1 mesa')).toBeTruthy();
    fireEvent.change(hoja.getByLabelText('Nuevo salón'), { target: { value: 'Terraza' } });
    fireEvent.click(hoja.getByRole('button', { name: 'Agregar' }));
    expect(await screen.findByText('Salón creado')).toBeTruthy();
    fireEvent.click(await hoja.findByRole('button', { name: 'Renombrar Terraza' }));
    fireEvent.change(hoja.getByLabelText('Nuevo nombre de Terraza'), { target: { value: 'Patio' } });
    fireEvent.click(hoja.getByRole('button', { name: 'Confirmar nombre' }));
    expect(await screen.findByText('Salón renombrado')).toBeTruthy();
    expect(await p.h.select('SELECT nombre, zona FROM mesa ORDER BY id')).toEqual([
      { nombre: 'Mesa 1', zona: null },
      { nombre: 'Mesa 1', zona: 'Patio' },
    ]);
  });

  it('clears the new room field once the room is created, unless another name was typed while it was saved', async () => {
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Gestionar' }));
    const hoja = within(screen.getByRole('dialog', { name: 'Gestionar mesas y salones' }));
    fireEvent.click(hoja.getByRole('button', { name: 'Salones' }));
    await hoja.findByText('Sin salones todavía.');
    const campo = hoja.getByLabelText('Nuevo salón') as HTMLInputElement;

    const soltar = retenerLecturas({ respuestasTarde: true });
    // A read on its way keeps the save waiting behind it, as a busy database does.
    const lectura = p.h.select('SELECT 1');
    fireEvent.change(campo, { target: { value: 'Terraza' } });
    fireEvent.click(hoja.getByRole('button', { name: 'Agregar' }));
    fireEvent.change(campo, { target: { value: 'Patio' } });
    soltar();
    await lectura;
    expect(await hoja.findByText('Terraza')).toBeTruthy();
    expect(campo.value).toBe('Patio');

    fireEvent.click(hoja.getByRole('button', { name: 'Agregar' }));
    expect(await hoja.findByText('Patio')).toBeTruthy();
    await waitFor(() => expect(campo.value).toBe(''));
    expect(await p.h.select('SELECT zona FROM mesa ORDER BY id')).toEqual([{ zona: 'Terraza' }, { zona: 'Patio' }]);
  });

  it('saves only what was changed in a table: a room renamed while the list was open stays', async () => {
    await p.h.execute("INSERT INTO mesa (empresa_id, nombre, zona, capacidad) VALUES ($1, 'Mesa 1', 'Terraza', 4)", [p.empresaId]);
    pintar();
    fireEvent.click(await screen.findByRole('button', { name: 'Gestionar' }));
    const hoja = within(screen.getByRole('dialog', { name: 'Gestionar mesas y salones' }));
    await hoja.findByRole('button', { name: 'Editar Mesa 1' });

    await p.h.execute("UPDATE mesa SET zona = 'Patio' WHERE empresa_id = $1", [p.empresaId]);
    fireEvent.click(hoja.getByRole('button', { name: 'Editar Mesa 1' }));
    const fila = within(hoja.getByRole('listitem', { name: 'Editar Mesa 1' }));
    fireEvent.change(fila.getByLabelText('Nombre'), { target: { value: 'Mesa 7' } });
    fireEvent.click(fila.getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('Mesa actualizada')).toBeTruthy();
    expect(await p.h.select('SELECT nombre, zona, capacidad FROM mesa')).toEqual([{ nombre: 'Mesa 7', zona: 'Patio', capacidad: 4 }]);
  });
});
