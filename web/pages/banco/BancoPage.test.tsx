// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import type { DbHandle } from '../../lib/db/types';
import { pendientes, retenerLecturas } from '../../state/test-support/base-prueba';
import { consultarConciliacion } from '../../domain/banco/extracto';
import { empresaDePrueba } from '../test-support/empresaDePrueba';
import { renderPagina } from '../test-support/renderPagina';
import { ARCHIVO_ILEGIBLE } from '../../domain/archivos';
import { ArchivoEnDisco, PALABRAS_DEL_NAVEGADOR } from '../../domain/archivosDePrueba';
import BancoPage from './BancoPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
// The real matching, watched: a test waits for the page's own call to answer.
vi.mock('../../domain/banco/extracto', async (original) => {
  const real = await original<typeof import('../../domain/banco/extracto')>();
  return { ...real, consultarConciliacion: vi.fn(real.consultarConciliacion) };
});

let h: DbHandle;
let empresaId: number;

beforeEach(async () => {
  ({ h, empresaId } = await empresaDePrueba());
});

afterEach(() => {
  cleanup();
  vi.mocked(consultarConciliacion).mockClear();
});

const elegirExtracto = (nombre: string, csv: string) =>
  fireEvent.change(screen.getByLabelText('Archivo del extracto'), { target: { files: [new File([csv], nombre, { type: 'text/csv' })] } });

const cifra = (label: string) => within(screen.getByRole('group', { name: label })).getByText((_, el) => el?.hasAttribute('data-valor') ?? false);

describe('BancoPage', () => {
  it('reads a statement with a byte-order mark, lets the columns be chosen and matches it', async () => {
    const { lastInsertId } = await h.execute(
      "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ('SETP9', 'SETP', 9, '2024-03-14 15:00:00', 120000, 'aceptada', $1)",
      [empresaId],
    );
    expect(Number(lastInsertId)).toBeGreaterThan(0);
    renderPagina(<BancoPage />);
    await screen.findByText('Subí el extracto del banco', { selector: 'h2' });
    const csv = '\uFEFFFecha;Descripción;Valor\n15/03/2024;Pago cliente;120.000\n16/03/2024;Comisión;-3.500\n17/03/2024;Otro;9.999';
    fireEvent.change(screen.getByLabelText('Archivo del extracto'), {
      target: { files: [new File([csv], 'marzo.csv', { type: 'text/csv' })] },
    });
    await screen.findByText('3 movimientos · 3 columnas');
    expect((screen.getByLabelText('Fecha') as HTMLSelectElement).value).toBe('0');
    expect((screen.getByLabelText('Débito / Salida') as HTMLSelectElement).value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Conciliar 3 movimientos' }));
    await screen.findByRole('list', { name: 'Movimientos conciliados' });
    expect(cifra('Movimientos').textContent).toBe('3');
    expect(cifra('Match seguro').textContent).toBe('1');
    expect(cifra('Dudosos').textContent).toBe('0');
    expect(cifra('Sin match').textContent).toBe('2');
    expect(screen.getByText('SETP9')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Quitar archivo' }));
    await screen.findByText('Subí el extracto del banco', { selector: 'h2' });
  });

  // A quote inside a description is part of it, and every count agrees with its number.
  it.each([
    [
      'Fecha,Descripcion,Monto\n2026-01-02,TV 5" pulgadas,1000\n2026-01-03,Pago "uno",2500\n2026-01-04,Otro,3000',
      ['3 movimientos · 3 columnas', 'Conciliar 3 movimientos', '3 de 3 líneas importadas · 0 omitidas'],
      ['TV 5" pulgadas', 'Pago "uno"', 'Otro'],
    ],
    [
      'Fecha,Descripcion,Monto\n2026-01-02,Pago "uno",1000\n2026-01-03,Fecha,x',
      ['2 movimientos · 3 columnas', 'Conciliar 2 movimientos', '1 de 2 líneas importadas · 1 omitida'],
      ['Pago "uno"'],
    ],
    ['Fecha\n2026-01-02', ['1 movimiento · 1 columna', 'Conciliar 1 movimiento', '0 de 1 línea importada · 1 omitida'], []],
  ])('reads %j as a standard CSV reader does and counts in words that agree', async (csv, [cuenta, boton, importadas], descripciones) => {
    renderPagina(<BancoPage />);
    await screen.findByText('Subí el extracto del banco', { selector: 'h2' });
    fireEvent.change(screen.getByLabelText('Archivo del extracto'), {
      target: { files: [new File([csv], 'enero.csv', { type: 'text/csv' })] },
    });
    await screen.findByText(cuenta);
    fireEvent.click(screen.getByRole('button', { name: boton }));
    const lineas = await screen.findByRole('region', { name: 'Líneas del extracto' });
    expect(within(lineas).getByText((_, el) => el?.tagName === 'P' && el.textContent === importadas)).toBeTruthy();
    if (descripciones.length > 0) {
      const lista = await screen.findByRole('list', { name: 'Movimientos conciliados' });
      expect(within(lista).getAllByRole('listitem').map((li) => li.querySelector('p')?.textContent)).toEqual(descripciones);
    }
  });

  // The match of a statement answers late; meanwhile the person took the file away, or chose another.
  it.each([
    [
      '«Quitar archivo»',
      async () => {
        fireEvent.click(screen.getByRole('button', { name: 'Quitar archivo' }));
        await screen.findByText('Subí el extracto del banco', { selector: 'h2' });
      },
      null,
    ],
    [
      'another statement read',
      async () => {
        elegirExtracto('abril.csv', 'Fecha,Descripcion,Monto\n2026-04-01,Pago abril,5000\n2026-04-02,Otro abril,7000');
        await screen.findByText('2 movimientos · 3 columnas');
      },
      ['Pago abril', 'Otro abril'],
    ],
  ])('shows nothing of a statement matched after %s', async (_caso, despues, siguiente) => {
    await h.execute(
      "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ('SETP9', 'SETP', 9, '2024-03-14 15:00:00', 120000, 'aceptada', $1)",
      [empresaId],
    );
    renderPagina(<BancoPage />);
    await screen.findByText('Subí el extracto del banco', { selector: 'h2' });
    elegirExtracto('marzo.csv', 'Fecha;Descripción;Valor\n15/03/2024;Pago cliente;120.000\n16/03/2024;Comisión;-3.500\n17/03/2024;Otro;9.999');
    await screen.findByText('3 movimientos · 3 columnas');
    const soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.click(screen.getByRole('button', { name: 'Conciliar 3 movimientos' }));
    await vi.waitFor(() => expect(consultarConciliacion).toHaveBeenCalledTimes(1));
    await despues();
    soltar();
    await act(() => Promise.allSettled(vi.mocked(consultarConciliacion).mock.results.map((r) => r.value)));

    expect(screen.queryByRole('list', { name: 'Movimientos conciliados' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Líneas del extracto' })).toBeNull();
    expect(screen.queryByText(/^Conciliando/)).toBeNull();
    if (siguiente) {
      // The statement now on the page is matched on its own.
      fireEvent.click(screen.getByRole('button', { name: 'Conciliar 2 movimientos' }));
      const lista = await screen.findByRole('list', { name: 'Movimientos conciliados' });
      expect(within(lista).getAllByRole('listitem').map((li) => li.querySelector('p')?.textContent)).toEqual(siguiente);
    }
  });

  it('shows the last statement chosen, though one chosen before it is read after it', async () => {
    renderPagina(<BancoPage />);
    await screen.findByText('Subí el extracto del banco', { selector: 'h2' });
    // A statement on a slow disk: its bytes come when the test says.
    const csv = 'Fecha,Descripcion,Monto\n2026-03-01,Pago marzo,1000\n2026-03-02,Otro marzo,2000\n2026-03-03,Más marzo,3000';
    let soltar!: () => void;
    const leido = new Promise<void>((resolve) => {
      soltar = resolve;
    });
    const lento = new File([csv], 'marzo.csv', { type: 'text/csv' });
    lento.arrayBuffer = async () => {
      await leido;
      return new TextEncoder().encode(csv).buffer;
    };
    fireEvent.change(screen.getByLabelText('Archivo del extracto'), { target: { files: [lento] } });
    elegirExtracto('abril.csv', 'Fecha,Descripcion,Monto\n2026-04-01,Pago abril,5000\n2026-04-02,Otro abril,7000');
    await screen.findByText('2 movimientos · 3 columnas');
    await act(async () => {
      soltar();
      await pendientes();
    });

    expect(screen.getByText('abril.csv')).toBeTruthy();
    expect(screen.getByText('2 movimientos · 3 columnas')).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('says in Spanish that a statement replaced since it was chosen could not be read, the browser\'s words under "Detalle"', async () => {
    renderPagina(<BancoPage />);
    await screen.findByText('Subí el extracto del banco', { selector: 'h2' });
    const archivo = new ArchivoEnDisco(['Fecha,Descripcion,Monto\n2026-01-02,Pago,1000'], 'enero.csv', { type: 'text/csv' });
    archivo.reemplazar();
    fireEvent.change(screen.getByLabelText('Archivo del extracto'), { target: { files: [archivo] } });
    expect(await screen.findByText('No se pudo usar el archivo')).toBeTruthy();
    expect(screen.getByText(ARCHIVO_ILEGIBLE)).toBeTruthy();
    expect(screen.getByText(PALABRAS_DEL_NAVEGADOR).closest('details')?.querySelector('summary')?.textContent).toBe('Detalle');
    expect(screen.getByText('Subí el extracto del banco', { selector: 'h2' })).toBeTruthy();
  });

  it('applies verified gateway payments with its toast', async () => {
    const { lastInsertId } = await h.execute(
      "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ('SETP1', 'SETP', 1, '2024-03-14', 50000, 'aceptada', $1)",
      [empresaId],
    );
    await h.execute(
      "INSERT INTO pago_entrante (empresa_id, transaccion_id, referencia, estado, monto) VALUES ($1, 'tx1', $2, 'APPROVED', 50000)",
      [empresaId, `QELO-${Number(lastInsertId)}-SETP1`],
    );
    renderPagina(<BancoPage />);
    await screen.findByText('1 nuevo');
    fireEvent.click(screen.getByRole('button', { name: 'Conciliar' }));
    await screen.findByText('1 pago aplicado');
    expect(cifra('Aplicados').textContent).toBe('1');
    expect(screen.queryByText('1 nuevo')).toBeNull();
    expect(screen.queryByRole('list', { name: 'Excedentes por devolver' })).toBeNull();
  });

  it('says what a gateway payment brought beyond the open balance, and keeps saying it', async () => {
    const { lastInsertId } = await h.execute(
      "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ('SETP2', 'SETP', 2, '2024-03-14', 30000, 'aceptada', $1)",
      [empresaId],
    );
    await h.execute(
      "INSERT INTO pago_entrante (empresa_id, transaccion_id, referencia, estado, monto) VALUES ($1, 'tx2', $2, 'APPROVED', 35000)",
      [empresaId, `QELO-${Number(lastInsertId)}-SETP2`],
    );
    renderPagina(<BancoPage />);
    await screen.findByText('1 nuevo');
    fireEvent.click(screen.getByRole('button', { name: 'Conciliar' }));
    await screen.findByText('1 pago aplicado');
    const sinEspacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');
    expect(sinEspacios(screen.getByText(/^Cobrado .*excedente/).textContent)).toBe('Cobrado $ 30.000 · excedente por devolver $ 5.000');
    expect(sinEspacios(screen.getByText(/^Pagaron más/).textContent)).toBe('Pagaron más de lo que se debía: excedente por devolver $ 5.000.');
    const lista = await screen.findByRole('list', { name: 'Excedentes por devolver' });
    expect(sinEspacios(lista.textContent)).toBe(
      `SETP2 · QELO-${Number(lastInsertId)}-SETP2: recibido $ 35.000, aplicado $ 30.000, excedente por devolver $ 5.000`,
    );
    cleanup();
    renderPagina(<BancoPage />);
    expect(await screen.findByRole('list', { name: 'Excedentes por devolver' })).toBeTruthy();
  });
});
