import { describe, expect, it } from 'vitest';
import { escenario } from '../testing';
import {
  conciliarMovimientos,
  detectarColumnas,
  fechaExtracto,
  montoExtracto,
  movimientosDesdeCsv,
  parsearCsvExtracto,
  type MovimientoBanco,
} from './extracto';

describe('parsearCsvExtracto', () => {
  it.each([
    ['Fecha;Descripción;Valor\n01/02/2024;Pago, cliente;100', [['Fecha', 'Descripción', 'Valor'], ['01/02/2024', 'Pago, cliente', '100']]],
    ['a,b;c,d;e\n1,2;3', [['a', 'b;c', 'd;e'], ['1', '2;3']]],
    ['a\tb\tc\r\n1\t2\t3\r\n\r\n   \n', [['a', 'b', 'c'], ['1', '2', '3']]],
    ['solo', [['solo']]],
    ['x,"dijo ""hola"", y",z', [['x', 'dijo "hola", y', 'z']]],
    ['', []],
  ])('%j', (texto, filas) => expect(parsearCsvExtracto(texto)).toEqual(filas));
});

describe('fechaExtracto', () => {
  it.each([
    ['15/03/2024', '2024-03-15'],
    ['2024-3-15 10:22', '2024-03-15'],
    ['2024/03-5', '2024-03-05'],
    ['  5-3-2024 cargo', '2024-03-05'],
    ['15 de marzo de 2024', null],
    ['', null],
  ])('%j → %s', (texto, fecha) => expect(fechaExtracto(texto)).toBe(fecha));
});

describe('montoExtracto', () => {
  it.each([
    ['1.234.567,89', 1234567.89],
    ['1,234,567.89', 1234567.89],
    ['1.500', 1500],
    ['1.50', 1.5],
    ['(20.000)', -20000],
    ['-1.200,50', -1200.5],
    ['$ 45 000', 45000],
    ['1.234.56', 0],
    ['abc', 0],
    ['', 0],
  ])('%j → %d', (texto, monto) => expect(montoExtracto(texto)).toBe(monto));
});

describe('movimientos', () => {
  it('detects the columns by keyword and keeps defaults', () => {
    expect(detectarColumnas(['FECHA', 'Concepto', 'Valor', 'Débito', 'Abono'])).toEqual({
      fecha: 0,
      descripcion: 1,
      monto: 2,
      debito: 3,
      credito: 4,
    });
    expect(detectarColumnas(['x', 'y', 'z'])).toEqual({ fecha: 0, descripcion: 1, monto: 2, debito: null, credito: null });
  });

  it('with debit and credit columns, a debit written "-50.000" is 50 000 out; empty rows are skipped', () => {
    const filas = parsearCsvExtracto(
      'Fecha;Detalle;Débito;Crédito\n01/03/2024;Arriendo;-50.000;0\n02/03/2024;Venta;;120.000\n03/03/2024;Nada;;\nsin fecha;X;1;2',
    );
    expect(movimientosDesdeCsv(filas, detectarColumnas(filas[0]))).toEqual([
      { fecha: '2024-03-01', descripcion: 'Arriendo', monto: 50000, tipo: 'debito' },
      { fecha: '2024-03-02', descripcion: 'Venta', monto: 120000, tipo: 'credito' },
    ]);
  });

  it('with one amount column the sign decides', () => {
    const filas = [['Fecha', 'Descripción', 'Monto'], ['2024-03-01', 'Comisión', '-1.200,50'], ['2024-03-02', 'Abono', '300']];
    expect(movimientosDesdeCsv(filas, detectarColumnas(filas[0])).map((m) => [m.tipo, m.monto])).toEqual([
      ['debito', 1200.5],
      ['credito', 300],
    ]);
  });
});

describe('conciliarMovimientos', () => {
  it('takes the nearest invoice of the same total, grades it by days, and never an annulled one', async () => {
    const { h, empresaId } = await escenario();
    const factura = (numero: string, fecha: string, total: number, estado = 'aceptada') =>
      h.execute(
        `INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ($1, 'F', 1, $2, $3, $4, $5)`,
        [numero, fecha, total, estado, empresaId],
      );
    await factura('LEJOS', '2024-03-15 10:00:00', 100000.4);
    await factura('CERCA', '2024-03-12 10:00:00', 100000.4);
    await factura('ANULADA', '2024-03-10 12:00:00', 100000, 'anulada');
    await factura('SOLA', '2024-04-13 00:00:00', 70000);
    await factura('MEDIA', '2024-05-08 00:00:00', 5000);
    await h.execute("INSERT INTO gasto (fecha, total, descripcion, empresa_id) VALUES ('2024-03-10', 100000, 'Arriendo', $1)", [empresaId]);
    const m = (fecha: string, monto: number, tipo: MovimientoBanco['tipo']): MovimientoBanco => ({ fecha, descripcion: '', monto, tipo });
    const r = await conciliarMovimientos(
      h,
      [m('2024-03-10', 100000, 'credito'), m('2024-04-01', 70000, 'credito'), m('2024-05-01', 5000, 'credito'), m('2024-03-10', 100000, 'debito'), m('2024-03-10', 1, 'credito')],
      empresaId,
    );
    expect(r.map((c) => [c.tipo_match, c.candidato && ('numero' in c.candidato ? c.candidato.numero : c.candidato.id), c.confianza])).toEqual([
      ['factura', 'CERCA', 0.95],
      ['factura', 'SOLA', 0.4],
      ['factura', 'MEDIA', 0.7],
      ['gasto', 1, 0.95],
      ['sin_match', undefined, 0],
    ]);
  });
});
