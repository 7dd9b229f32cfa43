import { describe, expect, it } from 'vitest';
import { PermisoDenegado } from '../contexto';
import { escenario } from '../testing';
import { conciliarMovimientos } from './extracto';
import { formatCOP } from '../valores';
import {
  clasificarEntrantes,
  conciliarPagosPasarela,
  estadoPasarela,
  excedentesPasarela,
  evidenciaAMovimiento,
  facturaDeReferencia,
  montoDesdeTexto,
  parsearEvidenciaPago,
  FACTURA_YA_PAGADA,
  registrarPagoVerificado,
  textoExcedente,
  verificarPago,
  type EntrantePendiente,
  type EvidenciaPago,
} from './pagos';

const fila = (id: number, referencia: string, monto: number, estado = 'APPROVED', conciliado = 0): EntrantePendiente => ({
  id,
  referencia,
  estado,
  monto,
  transaccion_id: `tx-${id}`,
  medio: null,
  conciliado,
});

describe('gateway rules', () => {
  it.each([
    ['APPROVED', 'aprobado'],
    ['DECLINED', 'rechazado'],
    ['VOIDED', 'anulado'],
    ['ERROR', 'error'],
    ['PENDING', 'pendiente'],
    ['approved', 'pendiente'],
  ])('%s → %s', (estado, esperado) => expect(estadoPasarela(estado)).toBe(esperado));

  it.each([
    ['QELO-15-SETP3', 15],
    ['QELO-15-', 15],
    ['QELO-0-X', null],
    ['QELO-15', null],
    ['SETP15', null],
    ['xQELO-15-a', null],
  ])('%s → %s', (ref, id) => expect(facturaDeReferencia(ref)).toBe(id));

  it('classifies against a balance that goes down within the run', () => {
    const facturas = [
      { id: 15, numero: 'SETP15', total: 100000, saldo: 60000 },
      { id: 16, numero: 'SETP16', total: 100000, saldo: 100000 },
      { id: 17, numero: 'SETP17', total: 50000, saldo: 0 },
    ];
    const c = clasificarEntrantes(
      [
        fila(1, 'QELO-15-x', 60000, 'PENDING'),
        fila(2, 'QELO-15-x', 60000),
        fila(3, 'QELO-15-x', 100000),
        fila(4, 'QELO-16-x', 30000),
        fila(5, 'QELO-16-x', 100000),
        fila(6, 'QELO-16-x', 100000),
        fila(7, 'SETP16', 100000),
        fila(8, 'QELO-17-x', 50000),
        fila(9, 'QELO-16-x', 100000, 'APPROVED', 1),
      ],
      facturas,
    );
    expect(c.ignorados.map((f) => f.id)).toEqual([1]);
    expect(c.aplicables.map((a) => [a.entrante.id, a.factura.id, a.monto])).toEqual([
      [2, 15, 60000],
      [5, 16, 100000],
    ]);
    expect(c.sinDestino.map((s) => [s.entrante.id, s.motivo])).toEqual([
      [3, 'factura_ya_saldada'],
      [4, 'monto_no_coincide'],
      [6, 'factura_ya_saldada'],
      [7, 'factura_no_encontrada'],
      [8, 'factura_ya_saldada'],
    ]);
  });

  it.each([
    [100000, 60000, 60000, 40000],
    [60000.6, 60000, 60000, 0],
    [60000, 60000, 60000, 0],
    [61000, 60000, 60000, 1000],
  ])('a payment of %d on a balance of %d applies %d and leaves %d to give back', (recibido, saldo, aplicado, excedente) => {
    const c = clasificarEntrantes([fila(1, 'QELO-15-x', recibido)], [{ id: 15, numero: 'F', total: 100000, saldo }]);
    expect([c.aplicables[0].monto, c.aplicables[0].excedente]).toEqual([aplicado, excedente]);
  });
});

describe('conciliarPagosPasarela', () => {
  it('inserts the payments, marks the rows and leaves the rest for next time', async () => {
    const e = await escenario();
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ('SETP1', 'SETP', 1, '2025-01-01', 100000, 'aceptada', $1)",
      [e.empresaId],
    );
    const id = Number(lastInsertId);
    await e.h.execute("INSERT INTO pago (factura_id, medio, monto) VALUES ($1, 'efectivo', 40000)", [id]);
    await e.h.execute(
      `INSERT INTO pago_entrante (empresa_id, transaccion_id, referencia, estado, monto, medio) VALUES
         ($1, 't1', $2, 'APPROVED', 100000, 'NEQUI'), (NULL, 't2', $2, 'APPROVED', 100000, NULL), ($1, 't3', $2, 'PENDING', 5, NULL)`,
      [e.empresaId, `QELO-${id}-SETP1`],
    );
    await expect(conciliarPagosPasarela(e.ctx('cajero'))).rejects.toBeInstanceOf(PermisoDenegado);
    const excedente = { referencia: `QELO-${id}-SETP1`, transaccion_id: 't1', factura: 'SETP1', recibido: 100000, aplicado: 60000, excedente: 40000 };
    expect(await conciliarPagosPasarela(e.ctx())).toEqual({
      aplicados: 1,
      total_cobrado: 60000,
      sin_destino: 1,
      ignorados: 1,
      excedente_total: 40000,
      excedentes: [excedente],
    });
    expect(await e.h.select('SELECT medio, monto, referencia, notas FROM pago WHERE factura_id = $1 ORDER BY id', [id])).toEqual([
      { medio: 'efectivo', monto: 40000, referencia: null, notas: null },
      {
        medio: 'NEQUI',
        monto: 60000,
        referencia: 't1',
        notas: `Verificado vía pasarela (QELO-${id}-SETP1) · excedente por devolver ${formatCOP(40000)}`,
      },
    ]);
    // The gateway row keeps what it received beside the payment that applied part of it.
    expect(await excedentesPasarela(e.h, e.empresaId)).toEqual([excedente]);
    expect(await e.h.select('SELECT transaccion_id, conciliado, pago_id IS NOT NULL AS con_pago FROM pago_entrante ORDER BY id')).toEqual([
      { transaccion_id: 't1', conciliado: 1, con_pago: 1 },
      { transaccion_id: 't2', conciliado: 0, con_pago: 0 },
      { transaccion_id: 't3', conciliado: 0, con_pago: 0 },
    ]);
  });
});

describe('a gateway payment larger than the open balance', () => {
  it('35 000 on 30 000 open: records 30 000 and keeps 5 000 to give back in sight', async () => {
    const e = await escenario();
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ('SETP8', 'SETP', 8, '2025-01-01', 30000, 'aceptada', $1)",
      [e.empresaId],
    );
    const id = Number(lastInsertId);
    await e.h.execute(
      "INSERT INTO pago_entrante (empresa_id, transaccion_id, referencia, estado, monto, medio) VALUES ($1, 'w-1', $2, 'APPROVED', 35000, 'CARD'), ($1, 'w-2', $3, 'APPROVED', 100, 'CARD')",
      [e.empresaId, `QELO-${id}-a`, 'QELO-999-x'],
    );
    const r = await conciliarPagosPasarela(e.ctx());
    expect(r).toMatchObject({ aplicados: 1, total_cobrado: 30000, sin_destino: 1, excedente_total: 5000 });
    expect(textoExcedente(r.excedente_total)).toBe(`excedente por devolver ${formatCOP(5000)}`);
    expect(await e.h.select('SELECT SUM(monto) AS pagado FROM pago WHERE factura_id = $1', [id])).toEqual([{ pagado: 30000 }]);
    expect(await excedentesPasarela(e.h, e.empresaId)).toEqual([
      { referencia: `QELO-${id}-a`, transaccion_id: 'w-1', factura: 'SETP8', recibido: 35000, aplicado: 30000, excedente: 5000 },
    ]);
    // Another company sees none of it.
    const otra = Number((await e.h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('1', 'Otra', 'simple')")).lastInsertId);
    expect(await excedentesPasarela(e.h, otra)).toEqual([]);
  });
});

describe('parsearEvidenciaPago', () => {
  it('reads a wallet receipt', () => {
    const e = parsearEvidenciaPago('Nequi\nRecibiste $ 50.000 de Tienda Norte\n12 de marzo de 2025\nReferencia: M123456', 'ocr');
    expect(e).toMatchObject({
      origen: 'nequi',
      sentido: 'recibido',
      monto: 50000,
      fecha: '2025-03-12',
      referencia: 'M123456',
      contraparte: 'Tienda Norte',
      verificado: false,
    });
  });

  it('reads a bank alert mail', () => {
    const texto =
      'Bancolombia le informa: te enviaron $1,250,000.50 y $ 300 a tu cuenta el 2025/3/9. Comprobante No. 00ABC-77 para Juan Pérez López';
    expect(parsearEvidenciaPago(texto, 'correo')).toMatchObject({
      origen: 'bancolombia',
      sentido: 'recibido',
      monto: 1250000.5,
      fecha: '2025-03-09',
      referencia: '00ABC-77',
      contraparte: 'Juan Pérez López',
      verificado: true,
    });
  });

  it.each([
    ['Transferiste $ 20.000 a Ana', 'enviado'],
    ['El dinero llegó a tu cuenta', 'desconocido'],
    ['Pago recibió', 'recibido'],
    ['Pago recibió más tarde', 'recibido'],
    ['recibiórecibido', 'desconocido'],
    ['Envío exitoso', 'enviado'],
  ])('%j is %s', (texto, sentido) => expect(parsearEvidenciaPago(texto, 'ocr').sentido).toBe(sentido));

  it.each([
    ['Pagado el 05-03-2025', '2025-03-05'],
    ['el 3 de setiembre 2024', '2024-09-03'],
    ['el 3 de brumario de 2024', null],
    ['sin fecha 1999-01-01', null],
  ])('date of %j', (texto, fecha) => expect(parsearEvidenciaPago(texto, 'ocr').fecha).toBe(fecha));

  it.each([
    ['$ 1.234', 1234],
    ['1,5', 1.5],
    ['$0', null],
    ['x', null],
  ])('montoDesdeTexto(%j)', (texto, monto) => expect(montoDesdeTexto(texto)).toBe(monto));
});

describe('verificarPago', () => {
  const ev = (monto: number | null, fecha: string | null, sentido: EvidenciaPago['sentido'] = 'recibido'): EvidenciaPago => ({
    fuente: 'correo',
    origen: 'bancolombia',
    sentido,
    monto,
    fecha,
    referencia: null,
    contraparte: null,
    verificado: true,
    texto_origen: '',
  });

  it('confirms within the amount tolerance and the day window', () => {
    const reclamo = { ...ev(50000, '2025-03-10'), fuente: 'ocr' as const };
    expect(verificarPago(reclamo, [ev(50000.5, '2025-03-12')])).toMatchObject({ verificado: true, motivo: 'ok' });
    expect(verificarPago(reclamo, [ev(50000.5, '2025-03-14')])).toEqual({ verificado: false, confirmacion: null, motivo: 'sin_coincidencia' });
    expect(verificarPago(reclamo, [ev(50000, '2025-03-10', 'enviado'), ev(50000, null)]).confirmacion?.fecha).toBeNull();
    expect(verificarPago(ev(null, null), [ev(1, null)]).motivo).toBe('reclamo_invalido');
  });

  it('turns received evidence into a credit movement', () => {
    expect(evidenciaAMovimiento({ ...ev(7000, null), contraparte: 'Ana', referencia: 'R12345' }, new Date('2025-03-10T23:00:00Z'))).toEqual({
      fecha: '2025-03-10',
      descripcion: 'bancolombia · Ana',
      monto: 7000,
      tipo: 'credito',
      ref: 'R12345',
    });
    expect(evidenciaAMovimiento(ev(7000, null, 'enviado'))).toBeNull();
  });
});

describe('registrarPagoVerificado', () => {
  it('records once per reference, and twice without one', async () => {
    const e = await escenario();
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ('F1', 'F', 1, '2025-01-01', 150000, 'aceptada', $1)",
      [e.empresaId],
    );
    const facturaId = Number(lastInsertId);
    const pago = { facturaId, monto: 50000, medio: 'nequi', referencia: 'M123' };
    const primero = await registrarPagoVerificado(e.ctx(), pago);
    expect(primero.creado).toBe(true);
    expect(await registrarPagoVerificado(e.ctx(), pago)).toEqual({ creado: false, pagoId: primero.pagoId, monto: 50000, excedente: 0 });
    await registrarPagoVerificado(e.ctx(), { ...pago, referencia: '' });
    await registrarPagoVerificado(e.ctx(), { ...pago, referencia: '', nota: 'Pantallazo (sin verificar)' });
    expect(await e.h.select('SELECT referencia, notas FROM pago ORDER BY id')).toEqual([
      { referencia: 'M123', notas: 'Verificado por correo/comprobante' },
      { referencia: '', notas: 'Verificado por correo/comprobante' },
      { referencia: '', notas: 'Pantallazo (sin verificar)' },
    ]);
  });

  it('records at most the open balance, refuses an invoice already paid, and matches receipts on the balance', async () => {
    const e = await escenario();
    const factura = async (numero: string, total: number, pagado: number) => {
      const { lastInsertId } = await e.h.execute(
        "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, forma_pago, estado_dian, empresa_id) VALUES ($1, 'F', $2, '2025-01-01', $3, 'credito', 'aceptada', $4)",
        [numero, Number(numero.slice(1)), total, e.empresaId],
      );
      if (pagado > 0) await e.h.execute("INSERT INTO pago (factura_id, medio, monto) VALUES ($1, 'efectivo', $2)", [Number(lastInsertId), pagado]);
      return Number(lastInsertId);
    };
    const pagada = await factura('F1', 100000, 100000);
    const abierta = await factura('F2', 100000, 40000);
    const recibo = { fecha: '2025-01-02', descripcion: 'nequi', monto: 100000, tipo: 'credito' as const };
    // By total the paid invoice is the nearest; by balance nothing owes 100 000.
    expect((await conciliarMovimientos(e.h, [recibo], e.empresaId))[0]).toMatchObject({ candidato: { id: pagada } });
    expect((await conciliarMovimientos(e.h, [recibo], e.empresaId, { porSaldo: true }))[0].tipo_match).toBe('sin_match');
    expect((await conciliarMovimientos(e.h, [{ ...recibo, monto: 60000 }], e.empresaId, { porSaldo: true }))[0]).toMatchObject({
      candidato: { id: abierta, saldo: 60000 },
    });

    await expect(registrarPagoVerificado(e.ctx(), { facturaId: pagada, monto: 100000, medio: 'nequi', referencia: 'R1' })).rejects.toThrow(
      FACTURA_YA_PAGADA,
    );
    const r = await registrarPagoVerificado(e.ctx(), { facturaId: abierta, monto: 100000, medio: 'nequi', referencia: 'R2' });
    expect(r).toMatchObject({ creado: true, monto: 60000, excedente: 40000 });
    expect(await e.h.select("SELECT notas FROM pago WHERE referencia = 'R2'")).toEqual([
      { notas: `Verificado por correo/comprobante · excedente por devolver ${formatCOP(40000)}` },
    ]);
    expect(
      await e.h.select('SELECT f.numero, f.total - SUM(p.monto) AS saldo FROM factura f JOIN pago p ON p.factura_id = f.id GROUP BY f.id ORDER BY f.id'),
    ).toEqual([
      { numero: 'F1', saldo: 0 },
      { numero: 'F2', saldo: 0 },
    ]);
  });
});
