// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { nuevaBase } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import { useEmpresaActiva } from '../../state/empresa';
import { formatCOP } from '../../components/format';
import type { DbHandle } from '../../lib/db/types';
import { renderPagina } from '../test-support/renderPagina';
import CajaPage from './CajaPage';
import { formatFechaHora } from '../../domain/tiempo';
import { duracionJornada, pesosDeTexto } from './presentacion';
import { GUION_COMO_SIGNO } from '../test-support/notaDeOtroMes';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let h: DbHandle;
let empresaId: number;
let consecutivo = 0;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-03-10T13:00:00Z'));
  h = await nuevaBase();
  const { lastInsertId } = await h.execute(
    "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio) VALUES ('900123456', 'Tienda', 'comun', 'general')",
  );
  empresaId = Number(lastInsertId);
  useEmpresaActiva.setState({ activaId: empresaId });
  useAuth.setState({ usuario: { id: 1, nombre: 'Ana Caja', rol: 'cajero' } as never, cargando: false });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function venta(medio: string, total: number) {
  consecutivo += 1;
  const { lastInsertId } = await h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, medio_pago, total, estado_dian, empresa_id)
     VALUES ($1, 'FE', $2, datetime('now'), $3, $4, 'aceptada', $5)`,
    [`FE${consecutivo}`, consecutivo, medio, total, empresaId],
  );
  await h.execute("INSERT INTO pago (factura_id, fecha, medio, monto) VALUES ($1, datetime('now'), $2, $3)", [
    Number(lastInsertId),
    medio,
    total,
  ]);
}

// Query texts are matched with their spaces collapsed, as the library reads the page.
const pesos = (n: number) => formatCOP(n).replace(/\s/g, ' ');
const pesosVistos = (texto: string | null) => (texto ?? '').replace(/\s/g, ' ');
const tile = (label: string) => screen.getByRole('group', { name: label });
const campo = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const linea = (termino: string) => within(screen.getByLabelText('Resumen del cierre')).getByText(termino).nextElementSibling;

describe('presentation rules', () => {
  it.each([
    ['12.500', 12_500],
    ['$ 12,500', 12_500],
    ['abc', 0],
    ['', 0],
  ])('reads %j as %i pesos', (texto, pesos) => expect(pesosDeTexto(texto)).toBe(pesos));

  it('shows stored UTC texts as the local day and 12-hour time, and other texts whole', () => {
    // Bogotá is UTC−5 all year.
    expect(formatFechaHora('2025-03-11 04:30:00')).toEqual({ fecha: '10/03/2025', hora: '11:30 p. m.' });
    expect(formatFechaHora('2025-03-11T04:30:00.000Z')).toEqual({ fecha: '10/03/2025', hora: '11:30 p. m.' });
    expect(formatFechaHora('ayer')).toEqual({ fecha: 'ayer', hora: '' });
  });

  it.each([
    ['2025-03-10 13:00:00', Date.UTC(2025, 2, 10, 15, 5, 29), '02h 05m'],
    ['2025-03-10 13:00:00', Date.UTC(2025, 2, 10, 12, 0), '00h 00m'],
    ['no es fecha', 0, '—'],
  ])('lasts from %s to %i: %s', (apertura, ahora, texto) => expect(duracionJornada(apertura, ahora)).toBe(texto));
});

describe('CajaPage', () => {
  it('without an active company runs nothing and opens nothing', async () => {
    useEmpresaActiva.setState({ activaId: null });
    renderPagina(<CajaPage />);
    await new Promise((r) => setTimeout(r, 50));
    // Whether a shift is open cannot be read without a company: there is no form to open one.
    expect(screen.queryByRole('button', { name: 'Abrir caja' })).toBeNull();
    expect(screen.getAllByRole('status', { name: 'Cargando datos' }).length).toBeGreaterThan(0);
    expect(await h.select('SELECT id FROM turno_caja')).toEqual([]);
    expect(screen.queryByText('Sin ventas hoy')).toBeNull();
    for (const accion of ['Ingreso de dinero', 'Retiro de dinero', 'Cierre de caja']) {
      expect(screen.getByRole('button', { name: accion }).hasAttribute('disabled')).toBe(true);
    }
  });

  it('opens with a typed base, adds up the close card, and closes with a surplus', async () => {
    await venta('tarjeta', 50_000);
    renderPagina(<CajaPage />);
    await screen.findByText('Sin cierres aún');
    const base = campo('Base inicial (efectivo)');
    fireEvent.change(base, { target: { value: 'abc' } });
    expect(base.value).toBe('');
    fireEvent.change(base, { target: { value: '$ 100,000' } });
    expect(base.value).toBe(formatCOP(100_000));
    fireEvent.change(campo('Observación (opcional)'), { target: { value: '  Turno mañana ' } });
    vi.setSystemTime(new Date('2025-03-10T13:30:00Z'));
    fireEvent.click(screen.getByRole('button', { name: 'Abrir caja' }));

    expect(await screen.findByText('Caja abierta', { selector: '[role=status] *' })).toBeTruthy();
    expect(screen.getByText(`Base: ${pesos(100_000)}`)).toBeTruthy();
    await screen.findByText('Apertura de caja');
    expect(screen.getByText('Turno mañana')).toBeTruthy();
    expect(await h.select('SELECT base_inicial, notas FROM turno_caja')).toEqual([
      { base_inicial: 100_000, notas: 'Turno mañana' },
    ]);

    expect(screen.getByText('10/03/2025 · 8:30 a. m.')).toBeTruthy();
    vi.setSystemTime(new Date('2025-03-10T14:00:00Z'));
    await venta('efectivo', 20_000);
    fireEvent.click(screen.getByRole('button', { name: 'Ingreso de dinero' }));
    const guardar = screen.getByRole('button', { name: 'Guardar' });
    expect(guardar.hasAttribute('disabled')).toBe(true);
    expect(campo('Concepto').placeholder).toBe('Préstamo, aporte…');
    fireEvent.change(campo('Concepto'), { target: { value: 'Aporte socio' } });
    fireEvent.change(campo('Monto'), { target: { value: '5000' } });
    fireEvent.click(guardar);
    expect(await screen.findByText('Ingreso registrado')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    // Base + cash sales + cash income − expenses = expected; the card sale stays out of it.
    await waitFor(() => expect(linea('Saldo final esperado')?.textContent).toBe(formatCOP(125_000)));
    expect(linea('Base inicial')?.textContent).toBe(formatCOP(100_000));
    expect(linea('+ Cobros en efectivo')?.textContent).toBe(formatCOP(20_000));
    expect(linea('+ Ingresos')?.textContent).toBe(formatCOP(5_000));
    expect(linea('− Egresos')?.textContent).toBe(formatCOP(0));
    await waitFor(() => expect(within(tile('Ventas del día')).getByText(pesos(70_000))).toBeTruthy());
    expect(within(tile('Ventas del día')).getByText('2 facturas')).toBeTruthy();
    expect(within(tile('Saldo actual en caja')).getByText(pesos(125_000))).toBeTruthy();
    expect(within(tile('Ingresos')).getByText(pesos(75_000))).toBeTruthy();
    const movimientos = within(screen.getByRole('table', { name: 'Movimientos de caja' }));
    // The list runs from the opening: the card sale before it is not there.
    expect(movimientos.getByText('RC-0001')).toBeTruthy();
    expect(movimientos.getByText('Venta - Factura FE' + consecutivo)).toBeTruthy();
    expect(movimientos.getAllByText('Ana Caja')).toHaveLength(2);

    fireEvent.change(campo('Saldo contado'), { target: { value: '126000' } });
    expect(screen.getByTestId('caja-diferencia').textContent).toBe(`+${formatCOP(1_000)}`);
    fireEvent.click(screen.getByRole('button', { name: 'Cerrar caja' }));
    expect(await screen.findByText(`Sobrante ${pesos(1_000)}`)).toBeTruthy();
    await screen.findByRole('button', { name: 'Abrir caja' });
    const historial = within(screen.getByRole('list', { name: 'Historial de cierres' }));
    expect(historial.getByText(`+${pesos(1_000)}`).className).toContain('rose');
    expect(historial.getByText(pesos(126_000))).toBeTruthy();
  });

  it('rounds the expected cash and the difference alike, and lists the cash instalment it counts', async () => {
    await h.execute("INSERT INTO turno_caja (empresa_id, apertura, base_inicial, estado) VALUES ($1, datetime('now'), 0, 'abierto')", [empresaId]);
    vi.setSystemTime(new Date('2025-03-10T14:00:00Z'));
    await venta('efectivo', 100_000.5);
    const { lastInsertId } = await h.execute(
      `INSERT INTO factura (numero, prefijo, consecutivo, fecha, forma_pago, medio_pago, total, estado_dian, empresa_id)
       VALUES ('FE90', 'FE', 90, datetime('now', '-3 days'), 'credito', 'credito', 61000, 'aceptada', $1)`,
      [empresaId],
    );
    await h.execute("INSERT INTO pago (factura_id, fecha, medio, monto) VALUES ($1, datetime('now'), 'efectivo', 61000)", [Number(lastInsertId)]);
    renderPagina(<CajaPage />);

    await waitFor(() => expect(linea('Saldo final esperado')?.textContent).toBe(formatCOP(161_001)));
    expect(linea('+ Cobros en efectivo')?.textContent).toBe(formatCOP(161_001));
    // Below zero the live difference has the minus sign, as the history beside it.
    expect(screen.getByTestId('caja-diferencia').textContent).toBe(`−${formatCOP(161_001)}`);
    fireEvent.change(campo('Saldo contado'), { target: { value: '161000' } });
    expect(pesosVistos(screen.getByTestId('caja-diferencia').textContent)).toBe('−$ 1');
    fireEvent.change(campo('Saldo contado'), { target: { value: '101001' } });
    expect(pesosVistos(screen.getByTestId('caja-diferencia').textContent)).toBe('−$ 60.000');
    expect(document.body.textContent).not.toMatch(GUION_COMO_SIGNO);
    fireEvent.change(campo('Saldo contado'), { target: { value: '' } });
    const movimientos = within(screen.getByRole('table', { name: 'Movimientos de caja' }));
    expect(movimientos.getByText('Abono - Factura FE90')).toBeTruthy();
    // Sold three days ago on credit: today only its instalment is money, in the tiles too.
    expect(movimientos.queryByText('Venta a crédito - Factura FE90')).toBeNull();
    await waitFor(() => expect(within(tile('Ingresos')).getByText(pesos(161_000.5))).toBeTruthy());
    expect(within(tile('Ventas del día')).getByText(pesos(100_000.5))).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Cerrar caja' }));
    expect(await screen.findByText(`Faltante ${pesos(161_001)}`)).toBeTruthy();
    const historial = within(await screen.findByRole('list', { name: 'Historial de cierres' }));
    expect(historial.getByText(`−${pesos(161_001)}`)).toBeTruthy();
  });

  it('shows the first 8 movements of the chosen filter and the method split', async () => {
    for (let i = 0; i < 6; i++) await venta('nequi', 1_000 + i);
    await h.execute(
      `INSERT INTO comprobante_caja (empresa_id, tipo, fecha, concepto, monto, medio, numero)
       VALUES ($1, 'egreso', datetime('now'), 'Hielo', 300, 'efectivo', 'CE-0001'),
              ($1, 'egreso', datetime('now'), 'Gas', 400, 'efectivo', 'CE-0002'),
              ($1, 'egreso', datetime('now'), 'Bolsas', 500, 'efectivo', 'CE-0003')`,
      [empresaId],
    );
    renderPagina(<CajaPage />);
    const tabla = await screen.findByRole('table', { name: 'Movimientos de caja' });
    await waitFor(() => expect(within(tabla).getAllByRole('row')).toHaveLength(1 + 8));
    fireEvent.click(screen.getByRole('button', { name: 'Egresos' }));
    await waitFor(() => expect(within(tabla).getAllByRole('row')).toHaveLength(1 + 3));
    expect(within(tabla).getAllByText('Egreso')).toHaveLength(3);
    expect(within(tabla).getByText(`−${pesos(500)}`)).toBeTruthy();
    const medios = within(screen.getByRole('list', { name: 'Medios de pago' }));
    expect(medios.getByText('Nequi')).toBeTruthy();
    expect(medios.queryByText('Otros')).toBeNull();
    expect(medios.getByText('100%')).toBeTruthy();
  });
});
