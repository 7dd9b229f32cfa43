// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import { useEmpresaActiva } from '../../state/empresa';
import { retenerLecturas } from '../../state/test-support/base-prueba';
import { RELOJES_DEL_DIA, fijarHoraEnCadaPrueba } from '../../domain/tiempoDePrueba';
import DashboardPage from './DashboardPage';
import { ComparacionMes } from './Tendencia';
import { CLAVE_TOUR, TourBienvenida } from './TourBienvenida';
import { GUION_COMO_SIGNO, QUINCE_DE_ENERO, alturasDelDibujo, ventaDeDiciembreAnuladaEnEnero } from '../test-support/notaDeOtroMes';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(() => {
  // Reduced motion: figures show their value at once.
  window.matchMedia = vi.fn((q: string) => ({ matches: q.includes('reduce'), media: q }) as unknown as MediaQueryList);
  // The tour has been seen: it stays out of the way of the other checks.
  window.localStorage.setItem(CLAVE_TOUR, '1');
});

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  vi.useRealTimers();
});

const sinEspacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');

describe('DashboardPage', () => {
  it('offers demo data to an empty company, loads it and then shows the month and the trend', async () => {
    p = await prepararPagina();
    renderPagina(<DashboardPage />);
    expect(await screen.findByRole('heading', { name: 'La Tienda' })).toBeTruthy();
    const boton = await screen.findByRole('button', { name: /Cargar datos de prueba/ });
    expect(screen.getByText('¿Primera vez? Probá sin miedo')).toBeTruthy();
    expect(screen.queryByText('Cómo viene el negocio')).toBeNull();
    // No range yet: the first alert says so, with its way out.
    const alertas = await screen.findByRole('list', { name: 'Alertas del negocio' });
    expect(within(alertas).getByText('No hay resolución DIAN activa')).toBeTruthy();
    expect(within(alertas).getByRole('link', { name: /Cargar resolución/ }).getAttribute('href')).toBe('/resoluciones');

    fireEvent.click(boton);
    expect(await screen.findByText('¡Todo listo para explorar!')).toBeTruthy();
    expect(screen.getByText('8 productos · 5 facturas · 2 empleados')).toBeTruthy();
    await waitFor(() => expect(screen.queryByText('¿Primera vez? Probá sin miedo')).toBeNull());
    expect(await screen.findByText('Cómo viene el negocio')).toBeTruthy();
    expect(screen.getByText('Ventas vs gastos · últimos 6 meses')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Ventas y gastos de los últimos meses' })).toBeTruthy();
    const clientes = screen.getByText('Clientes').closest('div') as HTMLElement;
    await waitFor(() => expect(within(clientes.parentElement as HTMLElement).getByText('3')).toBeTruthy());
  });

  it('titles a company without trade name by its legal name, and a failed load keeps the card with an error', async () => {
    p = await prepararPagina();
    await p.h.execute('UPDATE empresa SET nombre_comercial = NULL WHERE id = $1', [p.empresaId]);
    await p.h.execute(
      "INSERT INTO producto (codigo, nombre, tipo, activo, empresa_id) VALUES ($1, 'Viejo', 'producto', 0, $2)",
      [`${p.empresaId}-ARR001`, p.empresaId],
    );
    renderPagina(<DashboardPage />);
    expect(await screen.findByRole('heading', { name: 'Tienda de Prueba S.A.S.' })).toBeTruthy();
    fireEvent.click(await screen.findByRole('button', { name: /Cargar datos de prueba/ }));
    expect(await screen.findByText('No se pudieron cargar')).toBeTruthy();
    expect(screen.getByText('Esta empresa ya tiene los datos de prueba cargados.')).toBeTruthy();
    expect(screen.getByText('¿Primera vez? Probá sin miedo')).toBeTruthy();
  });

  it('is titled "Tu negocio" only once the read found no company of that id', async () => {
    p = await prepararPagina();
    useEmpresaActiva.setState({ activaId: p.empresaId + 1 });
    renderPagina(<DashboardPage />);
    expect(await screen.findByRole('heading', { name: 'Tu negocio' })).toBeTruthy();
  });

  it('shows the trend without the demo card when the company has products but no sale this month', async () => {
    p = await prepararPagina();
    await p.h.execute("INSERT INTO producto (codigo, nombre, tipo, empresa_id) VALUES ('x', 'X', 'producto', $1)", [p.empresaId]);
    renderPagina(<DashboardPage />);
    expect(await screen.findByText('Cómo viene el negocio')).toBeTruthy();
    expect(screen.queryByText('¿Primera vez? Probá sin miedo')).toBeNull();
    expect(screen.getAllByText('vs mes anterior')).toHaveLength(2);
    expect(screen.getByRole('link', { name: /Vender/ }).getAttribute('href')).toBe('/pos');
    expect(screen.getByText('Vender').closest('[data-tour=quick-actions]')).toBeTruthy();
  });

  it('a restaurant gets its own dashboard: no alerts, no demo card', async () => {
    p = await prepararPagina();
    await p.h.execute("UPDATE empresa SET tipo_negocio = 'restaurante', subtipo_negocio = 'restaurante' WHERE id = $1", [p.empresaId]);
    renderPagina(<DashboardPage />);
    expect(await screen.findByText('Acá tenés un resumen de tu negocio')).toBeTruthy();
    expect(await screen.findByText('Sin ventas hoy')).toBeTruthy();
    expect(screen.getByText('Aún no hay ventas este mes')).toBeTruthy();
    expect(screen.getByText('Sin movimientos todavía')).toBeTruthy();
    expect(screen.getByText(/Todo al día, sin pendientes\./)).toBeTruthy();
    expect(screen.queryByText('¿Primera vez? Probá sin miedo')).toBeNull();
    expect(screen.queryByRole('list', { name: 'Alertas del negocio' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));
    expect(screen.queryByText('¡Impulsá tu negocio!')).toBeNull();
  });

  it("draws neither dashboard until the company is read: a restaurant's home never shows the shop's first", async () => {
    p = await prepararPagina();
    await p.h.execute("UPDATE empresa SET tipo_negocio = 'restaurante', subtipo_negocio = 'restaurante' WHERE id = $1", [p.empresaId]);
    const soltar = retenerLecturas({ respuestasTarde: true });
    renderPagina(<DashboardPage />);
    expect(await screen.findByRole('status', { name: 'Cargando datos' })).toBeTruthy();
    expect(screen.queryByRole('heading', { name: '¿Qué querés hacer?' })).toBeNull();
    soltar();
    expect(await screen.findByText('Acá tenés un resumen de tu negocio')).toBeTruthy();
    expect(screen.queryByRole('heading', { name: '¿Qué querés hacer?' })).toBeNull();
  });

  describe('when a credit note took a sale of an earlier month off this one', () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(QUINCE_DE_ENERO);
    });

    it('the month sold less than nothing: its figures carry the minus sign, and its point of the trend stays inside the drawing, below the zero line', async () => {
      p = await prepararPagina();
      await ventaDeDiciembreAnuladaEnEnero(p.h, p.empresaId);
      renderPagina(<DashboardPage />);
      expect(await screen.findByText('Cómo viene el negocio')).toBeTruthy();
      const cifra = (label: string) => sinEspacios(screen.getByText(label, { selector: 'p' }).nextElementSibling?.textContent);
      await waitFor(() => expect(cifra('Ventas')).toBe('−$ 11.900'));
      expect(cifra('Facturas')).toBe('−1');
      expect(screen.getByText('0 emitidas − 1 anulada de un mes anterior')).toBeTruthy();

      const dibujo = screen.getByRole('img', { name: 'Ventas y gastos de los últimos meses' });
      const { alto, alturas } = alturasDelDibujo(dibujo);
      expect(alto).toBe(180);
      expect(alturas.length).toBeGreaterThan(0);
      for (const y of alturas) expect(y >= 0 && y <= alto, `y = ${y}`).toBe(true);
      // December up, January down, the zero line half-way.
      const puntos = dibujo.querySelectorAll('circle');
      expect([puntos[4].getAttribute('cy'), puntos[5].getAttribute('cy')]).toEqual(['16.0', '164.0']);
      expect(dibujo.querySelector('line')?.getAttribute('y1')).toBe('90.0');

      expect(document.body.textContent).not.toMatch(GUION_COMO_SIGNO);
    });

    it("a restaurant's day of notes alone: orders, dishes and sales below zero with the minus sign, their charts inside their drawings", async () => {
      p = await prepararPagina();
      await p.h.execute("UPDATE empresa SET tipo_negocio = 'restaurante', subtipo_negocio = 'restaurante' WHERE id = $1", [p.empresaId]);
      await ventaDeDiciembreAnuladaEnEnero(p.h, p.empresaId);
      renderPagina(<DashboardPage />);
      const ventas = await screen.findByRole('group', { name: 'Ventas del día' });
      await waitFor(() => expect(sinEspacios(ventas.textContent)).toContain('−$ 11.900'));
      expect(sinEspacios(screen.getByRole('group', { name: 'Pedidos atendidos' }).textContent)).toContain('−1');
      expect(screen.getByText('−2 und')).toBeTruthy();

      const porHora = screen.getByRole('heading', { name: 'Ventas por hora' }).closest('div')?.parentElement as HTMLElement;
      const dibujos = [porHora.querySelector('svg'), ...Array.from(ventas.querySelectorAll('svg')).slice(-1)];
      for (const dibujo of dibujos) {
        const { alto, alturas } = alturasDelDibujo(dibujo as SVGElement);
        expect(alturas.length).toBeGreaterThan(0);
        for (const y of alturas) expect(y >= 0 && y <= alto, `y = ${y}`).toBe(true);
      }

      expect(document.body.textContent).not.toMatch(GUION_COMO_SIGNO);
    });

    it("a restaurant's day below zero that sold too: the legend's shares are the ring's, and only what sold has one", async () => {
      p = await prepararPagina();
      await p.h.execute("UPDATE empresa SET tipo_negocio = 'restaurante', subtipo_negocio = 'restaurante' WHERE id = $1", [p.empresaId]);
      await ventaDeDiciembreAnuladaEnEnero(p.h, p.empresaId);
      const { lastInsertId: limonada } = await p.h.execute(
        "INSERT INTO producto (codigo, nombre, tipo, categoria_menu, empresa_id) VALUES ('LIM', 'Limonada', 'producto', 'Bebidas', $1)",
        [p.empresaId],
      );
      // 11:00 in the shop on the note's day.
      const { lastInsertId: factura } = await p.h.execute(
        `INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, subtotal, total, estado_dian, empresa_id)
         VALUES ('10', 'FE', 10, '2025-01-15 16:00:00', 'contado', 5000, 5000, 'aceptada', $1)`,
        [p.empresaId],
      );
      await p.h.execute(
        "INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, $2, 'Limonada', 1, 5000, 5000, 5000)",
        [factura, limonada],
      );
      renderPagina(<DashboardPage />);

      // The legend and the ring come with the day's read, together.
      const leyenda = await screen.findByRole('list', { name: 'Ventas por categoría' });
      expect(within(leyenda).getAllByRole('listitem').map((li) => sinEspacios(li.textContent))).toEqual([
        'Bebidas100%$ 5.000',
        'Herramientas—−$ 11.900',
      ]);
      // The ring gives Bebidas all of it and Herramientas no room.
      const anillo = leyenda.parentElement?.querySelector('svg') as SVGElement;
      const partes = Array.from(anillo.querySelectorAll('circle[stroke-dasharray]'), (c) => {
        const [trazo, blanco] = (c.getAttribute('stroke-dasharray') ?? '').split(' ').map(Number);
        return trazo / (trazo + blanco);
      });
      expect(partes).toEqual([1, 0]);
      expect(sinEspacios(anillo.parentElement?.textContent)).toBe('Total−$ 6.900');
      expect(document.body.textContent).not.toMatch(GUION_COMO_SIGNO);
    });
  });

  // Today against yesterday in the shop's days, in the evening (when the UTC day is already the
  // next) as in the morning.
  describe.each(RELOJES_DEL_DIA)('at $nombre', ({ instante }) => {
    fijarHoraEnCadaPrueba(instante);

    it("a restaurant's day: sales against yesterday, categories and reminders", async () => {
      p = await prepararPagina();
      await p.h.execute("UPDATE empresa SET tipo_negocio = 'restaurante', subtipo_negocio = 'restaurante' WHERE id = $1", [p.empresaId]);
      const { lastInsertId: prod } = await p.h.execute(
        "INSERT INTO producto (codigo, nombre, tipo, inventariable, stock, categoria_menu, empresa_id) VALUES ('b', 'Bandeja Paisa', 'producto', 1, 2, 'Platos fuertes', $1)",
        [p.empresaId],
      );
      const { lastInsertId: f } = await p.h.execute(
        "INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, total, estado_dian, empresa_id) VALUES ('7', 'FE', 7, datetime('now'), 'credito', 56000, 'aceptada', $1)",
        [p.empresaId],
      );
      await p.h.execute(
        "INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES ($1, $2, 'Bandeja Paisa', 2, 28000, 56000, 56000)",
        [f, prod],
      );
      renderPagina(<DashboardPage />);
      const ventas = await screen.findByRole('group', { name: 'Ventas del día' });
      await waitFor(() => expect(sinEspacios(ventas.textContent)).toContain('$ 56.000'));
      expect(sinEspacios(ventas.textContent)).toContain('100% vs ayer');
      expect(screen.getByText('Platos fuertes')).toBeTruthy();
      expect(screen.getByText('1 producto(s) bajo en inventario')).toBeTruthy();
      expect(screen.getByText('1 factura(s) por cobrar')).toBeTruthy();
      expect(screen.getByText('FE7')).toBeTruthy();
      expect(screen.getByText('2 und')).toBeTruthy();
    });
  });
});

describe('ComparacionMes', () => {
  it.each([
    [5000, 0, '▲ 100%'],
    [0, 0, '▲ 0%'],
    [50, 100, '▼ 50%'],
    [150, 100, '▲ 50%'],
  ])('%i against %i reads %s', (actual, anterior, texto) => {
    render(<ComparacionMes label="Ventas del mes" actual={actual} anterior={anterior} />);
    expect(screen.getByText(texto)).toBeTruthy();
    cleanup();
  });

  it('shows a month that sold less than nothing (its notes took earlier sales off) with the minus sign, as the close does', () => {
    render(<ComparacionMes label="Ventas del mes" actual={-10_000} anterior={50_000} />);
    expect(sinEspacios(screen.getByText('Ventas del mes').nextElementSibling?.textContent)).toBe('−$ 10.000');
  });
});

describe('TourBienvenida', () => {
  it('opens 600 ms after mounting when not done, walks the steps and stores "1" when finished', () => {
    window.localStorage.removeItem(CLAVE_TOUR);
    vi.useFakeTimers();
    render(<TourBienvenida />);
    act(() => void vi.advanceTimersByTime(599));
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.getByRole('dialog', { name: '¡Bienvenido! 👋' })).toBeTruthy();
    expect(screen.getByText('Paso 1 de 4')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Atrás' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Siguiente/ }));
    // Its target is missing here: the step shows centred, without a highlight.
    expect(screen.getByRole('dialog', { name: 'Acciones rápidas' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Atrás' }));
    expect(screen.getByText('Paso 1 de 4')).toBeTruthy();
    for (let i = 0; i < 3; i += 1) fireEvent.click(screen.getByRole('button', { name: /Siguiente/ }));
    expect(screen.getByRole('dialog', { name: 'Listo 🎉' })).toBeTruthy();
    expect(window.localStorage.getItem(CLAVE_TOUR)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Empezar/ }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(window.localStorage.getItem(CLAVE_TOUR)).toBe('1');
  });

  it('never opens once stored; Escape ends it and stores it', () => {
    vi.useFakeTimers();
    render(<TourBienvenida />);
    act(() => void vi.advanceTimersByTime(5000));
    expect(screen.queryByRole('dialog')).toBeNull();
    cleanup();

    window.localStorage.setItem(CLAVE_TOUR, 'si');
    render(<TourBienvenida />);
    act(() => void vi.advanceTimersByTime(600));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(window.localStorage.getItem(CLAVE_TOUR)).toBe('1');
  });

  it('is cancelled when the dashboard goes away before it opens', () => {
    window.localStorage.removeItem(CLAVE_TOUR);
    vi.useFakeTimers();
    const vista = render(<TourBienvenida />);
    vista.unmount();
    act(() => void vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
