// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import { GUION_COMO_SIGNO, QUINCE_DE_ENERO, ventaDeDiciembreAnuladaEnEnero } from '../test-support/notaDeOtroMes';
import { blobCsv } from './descargas';
import ReportesPage from './ReportesPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;
let descargas: { nombre: string; blob: Blob }[];

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-05-15T12:00:00-05:00'));
  p = await prepararPagina();
  descargas = [];
  const blobs = new Map<string, Blob>();
  let n = 0;
  URL.createObjectURL = vi.fn((blob: Blob) => {
    const direccion = `blob:prueba/${(n += 1)}`;
    blobs.set(direccion, blob);
    return direccion;
  });
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    descargas.push({ nombre: this.download, blob: blobs.get(this.href) as Blob });
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const sinEspacios = (t: string | null | undefined) => (t ?? '').replace(/\s/g, ' ');

/** The bytes of a blob; the simulated browser's Blob has no arrayBuffer(). */
function bytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const lector = new FileReader();
    lector.onload = () => resolve(new Uint8Array(lector.result as ArrayBuffer));
    lector.onerror = () => reject(lector.error);
    lector.readAsArrayBuffer(blob);
  });
}

async function sembrarMes() {
  const { lastInsertId: cli } = await p.h.execute(
    "INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '1', 'Ana', $1)",
    [p.empresaId],
  );
  await p.h.execute(
    `INSERT INTO factura (numero, consecutivo, fecha, cliente_id, forma_pago, subtotal, impuestos_total, total, estado_dian, empresa_id) VALUES
      ('FE1', 1, '2025-05-03 10:00:00', NULL, 'contado', 84033.61, 15966.39, 100000, 'aceptada', $1),
      ('FE2', 2, '2025-05-04 10:00:00', $2, 'credito', 50000, 0, 50000, 'aceptada', $1)`,
    [p.empresaId, cli],
  );
  await p.h.execute("INSERT INTO pago (factura_id, medio, monto, fecha) SELECT id, 'efectivo', 100000, '2025-05-03 10:00:00' FROM factura WHERE numero = 'FE1'");
  await p.h.execute("INSERT INTO pago (factura_id, medio, monto, fecha) SELECT id, 'efectivo', 30000, '2025-05-10 10:00:00' FROM factura WHERE numero = 'FE2'");
  await p.h.execute(
    `INSERT INTO gasto (fecha, categoria, subtotal, iva_valor, total, tipo_documento, empresa_id) VALUES
      ('2025-05-05', 'Mercancía', 40000, 0, 40000, 'gasto', $1),
      ('2025-05-06', 'arriendo', 30000, 0, 30000, 'gasto', $1)`,
    [p.empresaId],
  );
}

describe('ReportesPage', () => {
  it('shows only the empty state for a month without invoices or expenses', async () => {
    renderPagina(<ReportesPage />);
    expect(await screen.findByText('Sin movimientos este mes')).toBeTruthy();
    expect(screen.getByText('Mayo de 2025 · todo listo para tu contador')).toBeTruthy();
    expect(screen.queryByText('Presupuesto del mes')).toBeNull();
    expect(screen.queryByText('Información exógena (medios magnéticos)')).toBeNull();
  });

  it('offers the close and the package of a month whose only documents are credit notes for sales of the month before', async () => {
    await p.h.execute(
      `INSERT INTO factura (numero, consecutivo, fecha, forma_pago, subtotal, impuestos_total, total, estado_dian, empresa_id)
       VALUES ('FE7', 7, '2025-04-29 15:00:00', 'contado', 10000, 1900, 11900, 'anulada', $1)`,
      [p.empresaId],
    );
    await p.h.execute(
      `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, subtotal, impuestos_total, total, estado_dian)
       SELECT 'credito', 'NC1', 'NC', 1, '2025-05-01 15:00:00', id, '2', 'Anulación de factura electrónica', 10000, 1900, 11900, 'aceptada'
         FROM factura WHERE numero = 'FE7'`,
    );
    renderPagina(<ReportesPage />);
    expect(await screen.findByText('Cuánto vendiste')).toBeTruthy();
    expect(screen.queryByText('Sin movimientos este mes')).toBeNull();
    const vendido = () => sinEspacios(screen.getByText('Cuánto vendiste').nextElementSibling?.textContent);
    // May's note takes April's sale off May: less than nothing sold, and the count says why.
    expect(vendido()).toBe('−$ 10.000');
    expect(screen.getByText('0 facturas − 1 anulada de un mes anterior')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Descargar/ }));
    await waitFor(() => expect(descargas).toHaveLength(1));
    expect(descargas[0].nombre).toBe('qelo-contador-2025-05.zip');

    // April keeps the sale it closed with.
    fireEvent.change(screen.getByLabelText('Mes'), { target: { value: '2025-04' } });
    await waitFor(() => expect(vendido()).toBe('$ 10.000'));
  });

  it('shows a January that a credit note took a December sale off: every row of the results adds up, and every figure below zero has the minus sign', async () => {
    vi.setSystemTime(QUINCE_DE_ENERO);
    await ventaDeDiciembreAnuladaEnEnero(p.h, p.empresaId);
    renderPagina(<ReportesPage />);
    expect(await screen.findByText('Estado de resultados · Enero de 2025')).toBeTruthy();
    expect(sinEspacios(screen.getByText('Cuánto vendiste').nextElementSibling?.textContent)).toBe('−$ 10.000');
    expect(screen.getByText('0 facturas − 1 anulada de un mes anterior')).toBeTruthy();

    // The withholding went back with the sale: its row stands between the two profits, so that
    // −10.000 less −2.500 reads as −7.500 on screen.
    const resultados = screen.getByRole('heading', { name: 'Estado de resultados · Enero de 2025' }).closest('div')?.parentElement as HTMLElement;
    expect(sinEspacios(resultados.textContent)).toContain(
      '= Utilidad operativa−$ 10.000(−) Retenciones$ 2.500Utilidad neta del mesmargen 0%−$ 7.500',
    );

    const dia = within(screen.getByRole('list', { name: 'Ventas por día' })).getByRole('listitem');
    expect(sinEspacios(dia.textContent)).toBe('2025-01-15−$ 11.900−1 fact.');
    const vendido = screen.getByRole('heading', { name: 'Lo más vendido' }).closest('div')?.parentElement as HTMLElement;
    expect(sinEspacios(within(vendido).getByRole('listitem').textContent)).toBe('1Martillo−2 und−$ 11.900');
    const quien = screen.getByRole('heading', { name: 'Quién te compra más' }).closest('div')?.parentElement as HTMLElement;
    expect(sinEspacios(within(quien).getByRole('listitem').textContent)).toBe('1Ana−1 factura−$ 11.900');
    const f1007 = screen.getByRole('group', { name: 'Formato 1007 · Ingresos recibidos' });
    await waitFor(() => expect(within(f1007).getByText('1 tercero')).toBeTruthy());
    expect(sinEspacios(within(f1007).getByText(/^ret:/).textContent)).toBe('ret: −$ 2.500');
    expect(sinEspacios(within(f1007).getByText(/^Ingresos:/).textContent)).toBe('Ingresos: −$ 10.000');

    expect(document.body.textContent).not.toMatch(GUION_COMO_SIGNO);
  });

  it('says a read that failed failed, never that the month is empty, and says the package could not be built', async () => {
    await sembrarMes();
    renderPagina(<ReportesPage />);
    const boton = await screen.findByRole('button', { name: 'Descargar' });
    await p.h.execute('ALTER TABLE gasto RENAME TO gasto_fuera');
    fireEvent.click(boton);
    expect(await screen.findByText('No se pudo armar el paquete')).toBeTruthy();
    cleanup();
    renderPagina(<ReportesPage />);
    const alerta = await screen.findByRole('alert');
    expect(within(alerta).getByText('No se pudo cargar el cierre del mes')).toBeTruthy();
    expect(within(alerta).getByText(/gasto/)).toBeTruthy();
    expect(screen.queryByText('Sin movimientos este mes')).toBeNull();
  });

  it('keeps the close on show when a refresh of it fails, says so above it, and stops saying it once a retry reads it', async () => {
    await sembrarMes();
    const { queryClient } = renderPagina(<ReportesPage />);
    expect(await screen.findByText('Cuánto vendiste')).toBeTruthy();
    await p.h.execute('ALTER TABLE gasto RENAME TO gasto_fuera');
    await queryClient.invalidateQueries();
    const alerta = await screen.findByRole('alert');
    expect(within(alerta).getByText('No se pudo actualizar el cierre del mes')).toBeTruthy();
    expect(within(alerta).getByText('Lo que ves es lo último que se pudo leer.')).toBeTruthy();
    expect(screen.getByText('Cuánto vendiste')).toBeTruthy();
    expect(screen.getByText('2 facturas')).toBeTruthy();

    await p.h.execute('ALTER TABLE gasto_fuera RENAME TO gasto');
    fireEvent.click(within(alerta).getByRole('button', { name: 'Reintentar' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(screen.getByText('Cuánto vendiste')).toBeTruthy();
  });

  it('shows the close of a month with sales and expenses, and the cash that really came in', async () => {
    await sembrarMes();
    renderPagina(<ReportesPage />);
    expect(await screen.findByText('Cuánto vendiste')).toBeTruthy();
    expect(screen.getByText('2 facturas')).toBeTruthy();
    expect(screen.getByText('2 registros')).toBeTruthy();
    expect(await screen.findByText('IVA del bimestre · may-jun 2025')).toBeTruthy();
    expect(screen.getByText('A pagar a DIAN')).toBeTruthy();
    expect(screen.getByText('Estado de resultados · Mayo de 2025')).toBeTruthy();
    expect(screen.getByText('(−) arriendo')).toBeTruthy();
    expect(screen.queryByText('(−) Mercancía')).toBeNull();
    expect(screen.queryByText('(−) Retenciones')).toBeNull();
    expect(sinEspacios(screen.getByRole('group', { name: 'Entró' }).textContent)).toBe('Entró$ 130.000');
    expect(sinEspacios(screen.getByRole('group', { name: 'Salió' }).textContent)).toBe('Salió$ 70.000');
    expect(within(screen.getByRole('list', { name: 'Ventas por día' })).getAllByRole('listitem')).toHaveLength(2);
    const quien = screen.getByRole('heading', { name: 'Quién te compra más' }).closest('div')?.parentElement as HTMLElement;
    expect(within(quien).getByText('Consumidor Final')).toBeTruthy();
    expect(within(quien).getAllByText('1 factura')).toHaveLength(2);
    expect(await screen.findByText('Información exógena (medios magnéticos)')).toBeTruthy();
    const f1007 = screen.getByRole('group', { name: 'Formato 1007 · Ingresos recibidos' });
    await waitFor(() => expect(within(f1007).getByText('2 terceros')).toBeTruthy());
  });

  it('saves a cap when its field is left and shows the share spent', async () => {
    await sembrarMes();
    renderPagina(<ReportesPage />);
    const presupuesto = await screen.findByRole('list', { name: 'Presupuesto del mes' });
    const campo = within(presupuesto).getByLabelText('Tope de arriendo');
    fireEvent.change(campo, { target: { value: '25000' } });
    fireEvent.blur(campo);
    await waitFor(() => expect(screen.getByText('120%')).toBeTruthy());
    const [fila] = await p.h.select<{ monto: number }>("SELECT monto FROM presupuesto WHERE categoria = 'arriendo'");
    expect(fila.monto).toBe(25000);
  });

  it('downloads the accountant package named after the month and the daily sales with the byte order mark', async () => {
    await sembrarMes();
    renderPagina(<ReportesPage />);
    fireEvent.click(await screen.findByRole('button', { name: /Descargar/ }));
    await waitFor(() => expect(descargas).toHaveLength(1));
    expect(descargas[0].nombre).toBe('qelo-contador-2025-05.zip');
    const zip = await bytes(descargas[0].blob);
    expect([...zip.subarray(0, 4)]).toEqual([0x50, 0x4b, 0x03, 0x04]);
    await waitFor(() => expect(screen.getByRole('button', { name: /Descargar/ }).hasAttribute('disabled')).toBe(false));

    fireEvent.click(screen.getAllByRole('button', { name: /CSV/ })[0]);
    expect(descargas[1].nombre).toBe('ventas-diarias-2025-05.csv');
    const csv = await bytes(descargas[1].blob);
    expect([...csv.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(csv.subarray(3))).toBe('dia,ventas,facturas\n2025-05-03,100000,1\n2025-05-04,50000,1');
  });
});

describe('blobCsv', () => {
  it('puts the byte order mark in front and says it is UTF-8 CSV', async () => {
    const blob = blobCsv('a,b');
    expect(blob.type).toBe('text/csv;charset=utf-8;');
    expect([...(await bytes(blob))]).toEqual([0xef, 0xbb, 0xbf, 0x61, 0x2c, 0x62]);
  });
});
