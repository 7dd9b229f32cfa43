import JSZip from 'jszip';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbHandle } from '../../lib/db/types';
import { escenario, type Escenario } from '../testing';
import { enLaTienda } from '../tiempoDePrueba';
import { textoInstante } from '../tiempo';
import { ivaBimestral } from './alertas';
import { resumenFinanciero, resumenMesReporte, topClientesMes, topProductosMes, ventasDiarias } from './cierre';
import { paqueteContador } from './contador';
import { csvDeFilas } from './csv';
import { exogena1007 } from './exogena';
import { responderPregunta } from './preguntar';
import { resumenTablero, tendenciaSeisMeses } from './tablero';
import { datosTableroResto } from './tableroResto';

// A shop responsible for VAT, its prices with VAT (19 %) included. December 2026: sales SETP1 to
// SETP13; NC1 (20 Dec) annuls SETP1. January 2027: NC2 (1 Jan) and NC3 (2 Jan) annul SETP2 and
// SETP3; SETP14 (2 Jan, 10 000) is sold; NC4 (3 Jan) for SETP4 is rejected and annuls nothing; a
// purchase carries 1 000 of VAT.
const FIN_DE_DICIEMBRE = enLaTienda('2026-12-31', '20:30');
const CINCO_DE_ENERO = enLaTienda('2027-01-05', '09:00');

const guardado = (dia: string, hora: string) => textoInstante(enLaTienda(dia, hora));

/** A sale of one bag of cement at `total`, VAT included. */
async function venta(h: DbHandle, e: Escenario, numero: string, fecha: string, total: number, cliente: number | null = null) {
  const subtotal = Math.round((total / 1.19) * 100) / 100;
  const iva = Math.round((total - subtotal) * 100) / 100;
  const { lastInsertId } = await h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, medio_pago, subtotal, impuestos_total, total, estado_dian, cufe, empresa_id)
     VALUES ($1, 'SETP', 1, $2, $3, 'contado', 'efectivo', $4, $5, $6, 'aceptada', 'CUFE-' || $1, $7)`,
    [numero, fecha, cliente, subtotal, iva, total, e.empresaId],
  );
  const [producto] = await h.select<{ id: number }>("SELECT id FROM producto WHERE codigo = 'CEM'");
  await h.execute(
    `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total)
     VALUES ($1, $2, 'Cemento', 1, $3, 19, $4, $3, $5)`,
    [Number(lastInsertId), producto.id, subtotal, iva, total],
  );
  return Number(lastInsertId);
}

/** A credit note for the whole invoice, as the note routine stores it: its totals and lines copied. */
async function nota(h: DbHandle, numero: string, fecha: string, facturaId: number, estado: 'aceptada' | 'rechazada' = 'aceptada') {
  const { lastInsertId } = await h.execute(
    `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, motivo_descripcion, subtotal, impuestos_total, total, estado_dian, cufe)
     SELECT 'credito', $1, 'NC', 1, $2, id, '2', 'Anulación de factura electrónica', subtotal, impuestos_total, total, $3,
            CASE WHEN $3 = 'aceptada' THEN 'CUFE-' || $1 END
       FROM factura WHERE id = $4`,
    [numero, fecha, estado, facturaId],
  );
  await h.execute(
    `INSERT INTO nota_fiscal_item (nota_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total)
     SELECT $1, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, iva_valor, subtotal, total FROM factura_item WHERE factura_id = $2`,
    [Number(lastInsertId), facturaId],
  );
  if (estado === 'aceptada') await h.execute("UPDATE factura SET estado_dian = 'anulada' WHERE id = $1", [facturaId]);
}

/** Amounts to cents, so sums of stored reals compare as the pesos they are. */
function aCentavos<T>(valor: T): T {
  if (typeof valor === 'number') return (Math.round(valor * 100) / 100 + 0) as T;
  if (Array.isArray(valor)) return valor.map(aCentavos) as T;
  if (valor && typeof valor === 'object') {
    return Object.fromEntries(Object.entries(valor).map(([k, v]) => [k, aCentavos(v)])) as T;
  }
  return valor;
}

/** The entries of a package as texts, by name. */
async function paquete(e: Escenario, mes: string, ahora: Date): Promise<Record<string, string>> {
  const zip = await JSZip.loadAsync(await (await paqueteContador(e.h, mes, e.empresaId, ahora)).arrayBuffer());
  const textos: Record<string, string> = {};
  for (const nombre of Object.keys(zip.files)) textos[nombre] = await zip.file(nombre)!.async('string');
  return textos;
}

let e: Escenario;
let facturas: Record<string, number>;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(FIN_DE_DICIEMBRE);
  e = await escenario({ regimen: 'comun' });
  await e.h.execute("INSERT INTO producto (codigo, nombre, tipo, costo, empresa_id) VALUES ('CEM', 'Cemento', 'producto', 1000, $1)", [
    e.empresaId,
  ]);
  const { lastInsertId: ana } = await e.h.execute(
    "INSERT INTO cliente (tipo_documento, numero_documento, nombre, empresa_id) VALUES ('CC', '52345678', 'Ana Gómez', $1)",
    [e.empresaId],
  );
  facturas = {
    SETP1: await venta(e.h, e, 'SETP1', guardado('2026-12-01', '10:00'), 5_000),
    SETP2: await venta(e.h, e, 'SETP2', guardado('2026-12-02', '10:00'), 20_000, Number(ana)),
    SETP3: await venta(e.h, e, 'SETP3', guardado('2026-12-03', '10:00'), 30_000),
  };
  for (let n = 4; n <= 12; n += 1) {
    facturas[`SETP${n}`] = await venta(e.h, e, `SETP${n}`, guardado(`2026-12-${String(n).padStart(2, '0')}`, '10:00'), 2_750);
  }
  // 20:30 on the 31st in Bogotá: already 1 January in UTC, still December in the shop.
  facturas.SETP13 = await venta(e.h, e, 'SETP13', guardado('2026-12-31', '20:30'), 2_750);
  await nota(e.h, 'NC1', guardado('2026-12-20', '10:00'), facturas.SETP1);
});
afterEach(() => vi.useRealTimers());

/** January's documents, written once December has ended. */
async function enero() {
  await nota(e.h, 'NC2', guardado('2027-01-01', '10:00'), facturas.SETP2);
  await venta(e.h, e, 'SETP14', guardado('2027-01-02', '09:00'), 10_000);
  await nota(e.h, 'NC3', guardado('2027-01-02', '11:00'), facturas.SETP3);
  await nota(e.h, 'NC4', guardado('2027-01-03', '10:00'), facturas.SETP4, 'rechazada');
  await e.h.execute(
    "INSERT INTO gasto (fecha, tipo_documento, categoria, subtotal, iva_valor, total, empresa_id) VALUES ('2027-01-04', 'factura_compra', 'inventario', 5263.16, 1000, 6263.16, $1)",
    [e.empresaId],
  );
}

const valor = async (pregunta: string) => {
  const r = await responderPregunta(e.h, pregunta, e.empresaId);
  if (r.tipo === 'numero') return { valor: r.valor, explicacion: r.explicacion };
  return r.tipo === 'lista' ? r.filas : r;
};

/** Every figure of December, read as the screens and files read it. */
async function figurasDeDiciembre(ahora: Date) {
  vi.setSystemTime(ahora);
  const { 'LEEME.md': leeme } = await paquete(e, '2026-12', ahora);
  return aCentavos({
    cierre: await resumenMesReporte(e.h, '2026-12', e.empresaId),
    diario: await ventasDiarias(e.h, '2026-12', e.empresaId),
    productos: await topProductosMes(e.h, '2026-12', e.empresaId),
    clientes: await topClientesMes(e.h, '2026-12', e.empresaId),
    financiero: await resumenFinanciero(e.h, '2026-12', e.empresaId),
    iva: await ivaBimestral(e.h, '2026-12', e.empresaId),
    // The note's last lines say when it was made.
    leeme: leeme.split('\n').slice(0, -3),
    tablero: (await resumenTablero(e.h, e.empresaId, FIN_DE_DICIEMBRE)).ventasMes,
    barra: (await tendenciaSeisMeses(e.h, e.empresaId, FIN_DE_DICIEMBRE)).serie[5],
    pregunta: await valor('ventas de diciembre 2026'),
    exogena: await exogena1007(e.h, '2026', e.empresaId),
  });
}

describe('a credit note counts in the period of its own date', () => {
  it('takes December invoices annulled in January off January, every figure, and December stays as it closed', async () => {
    const antes = await figurasDeDiciembre(FIN_DE_DICIEMBRE);
    await enero();
    vi.setSystemTime(CINCO_DE_ENERO);
    expect(await figurasDeDiciembre(CINCO_DE_ENERO)).toEqual(antes);
    vi.setSystemTime(CINCO_DE_ENERO);

    const [dic, ene] = [await paquete(e, '2026-12', CINCO_DE_ENERO), await paquete(e, '2027-01', CINCO_DE_ENERO)];
    const casos: [string, () => Promise<unknown>, unknown][] = [
      // December: SETP2..SETP13 stand as they did on the 31st; SETP1 left it within it.
      [
        'close: December',
        () => resumenMesReporte(e.h, '2026-12', e.empresaId),
        { ventas_bruto: 65_126, ventas_iva: 12_374, ventas_total: 77_500, facturas: 12, anuladas_antes: 0, notas: 1 },
      ],
      // January: SETP14, less SETP2 and SETP3, whose notes are January's.
      [
        'close: January',
        () => resumenMesReporte(e.h, '2027-01', e.empresaId),
        { ventas_bruto: -33_613.44, ventas_iva: -6_386.56, ventas_total: -40_000, facturas: -1, anuladas_antes: 2, notas: 3 },
      ],
      // Each day is a period of its own: SETP1 stays on the 1st, NC1 takes it off on the 20th.
      [
        'daily CSV: December',
        async () => csvDeFilas(await ventasDiarias(e.h, '2026-12', e.empresaId)).split('\n'),
        [
          'dia,ventas,facturas',
          '2026-12-01,5000,1',
          '2026-12-02,20000,1',
          '2026-12-03,30000,1',
          ...[4, 5, 6, 7, 8, 9].map((d) => `2026-12-0${d},2750,1`),
          ...[10, 11, 12].map((d) => `2026-12-${d},2750,1`),
          '2026-12-20,-5000,-1',
          '2026-12-31,2750,1',
        ],
      ],
      [
        'daily CSV: January',
        async () => csvDeFilas(await ventasDiarias(e.h, '2027-01', e.empresaId)).split('\n'),
        ['dia,ventas,facturas', '2027-01-01,-20000,-1', '2027-01-02,-20000,0'],
      ],
      [
        'top products: January',
        () => topProductosMes(e.h, '2027-01', e.empresaId),
        [{ nombre: 'Cemento', cantidad: -1, total: -40_000 }],
      ],
      [
        'top customers: January',
        async () => (await topClientesMes(e.h, '2027-01', e.empresaId)).sort((a, b) => a.nombre.localeCompare(b.nombre)),
        [
          { nombre: 'Ana Gómez', total: -20_000, facturas: -1 },
          { nombre: 'Consumidor Final', total: -20_000, facturas: 0 },
        ],
      ],
      [
        'results and cash: January',
        () => resumenFinanciero(e.h, '2027-01', e.empresaId),
        { ventas_netas: -33_613.44, costo_ventas: -1_000, ventas_contado: -40_000, retenciones: 0 },
      ],
      [
        'two-month VAT: nov-dic',
        () => ivaBimestral(e.h, '2026-12', e.empresaId),
        { iva_generado: 12_374, iva_descontable: 0, iva_a_pagar: 12_374, saldo_favor: 0, ventas_gravadas: 65_126 },
      ],
      // The notes' VAT exceeds January's sales: a balance in the shop's favour.
      [
        'two-month VAT: ene-feb',
        () => ivaBimestral(e.h, '2027-01', e.empresaId),
        { iva_generado: -6_386.56, iva_descontable: 1_000, iva_a_pagar: 0, saldo_favor: 7_386.56, ventas_gravadas: -33_613.44 },
      ],
      [
        'package nov-dic: what the close counts, and when each row was annulled',
        async () => ({
          leeme: dic['LEEME.md'].split('\n').filter((l) => /IVA generado|IVA a pagar|Saldo a favor|Ventas gravadas|`facturas.csv`|`notas.csv`/.test(l)),
          anulaciones: dic['facturas.csv'].split('\n').map((l) => [l.split(',')[0], l.split(',')[3], l.split(',').at(-1)]).slice(0, 5),
        }),
        {
          leeme: [
            '| IVA generado (ventas) | 12.374 |',
            '| **IVA a pagar** | **12.374** |',
            '| Saldo a favor | 0 |',
            '| Ventas gravadas | 65.126 |',
            '- `facturas.csv` — 12 facturas de venta del período (el archivo trae 13, con 1 anulada que no cuenta)',
            '- `notas.csv` — 1 nota crédito/débito',
          ],
          anulaciones: [
            ['numero', 'estado_dian', 'anulacion'],
            ['SETP1', 'anulada', 'anulada por NC1 el 2026-12-20'],
            ['SETP2', 'anulada', 'anulada después del período por NC2 el 2027-01-01'],
            ['SETP3', 'anulada', 'anulada después del período por NC3 el 2027-01-02'],
            ['SETP4', 'aceptada', ''],
          ],
        },
      ],
      [
        'package ene-feb: the notes that take December off, and the VAT of its screen',
        async () => ({
          leeme: ene['LEEME.md'].split('\n').filter((l) => /IVA generado|IVA a pagar|Saldo a favor|Ventas gravadas|`facturas.csv`|`notas.csv`/.test(l)),
          notas: ene['notas.csv'].split('\n').map((l) => l.split(',').slice(1, 4).concat(l.split(',').slice(7, 10))),
        }),
        {
          leeme: [
            '| IVA generado (ventas) | −6.386,56 |',
            '| **IVA a pagar** | **0** |',
            '| Saldo a favor | 7.386,56 |',
            '| Ventas gravadas | −33.613,44 |',
            '- `facturas.csv` — 1 factura de venta del período',
            '- `notas.csv` — 3 notas crédito/débito (2 anulan facturas de períodos anteriores y restan sus ventas en este)',
          ],
          notas: [
            ['numero', 'fecha', 'factura_origen', 'impuestos_total', 'total', 'estado_dian'],
            ['NC2', '2027-01-01 10:00:00', 'SETP2', '3193.28', '20000', 'aceptada'],
            ['NC3', '2027-01-02 11:00:00', 'SETP3', '4789.92', '30000', 'aceptada'],
            ['NC4', '2027-01-03 10:00:00', 'SETP4', '439.08', '2750', 'rechazada'],
          ],
        },
      ],
      [
        'dashboard: this month',
        async () => {
          const r = await resumenTablero(e.h, e.empresaId, CINCO_DE_ENERO);
          return [r.ventasMes, r.facturasMes, r.anuladasMes];
        },
        [-40_000, -1, 2],
      ],
      [
        "dashboard: December's and January's bars",
        async () => (await tendenciaSeisMeses(e.h, e.empresaId, CINCO_DE_ENERO)).serie.slice(4).map((p) => [p.etiqueta, p.ventas]),
        [
          ['dic', 77_500],
          ['ene', -40_000],
        ],
      ],
      [
        "restaurant dashboard: the last seven days, and this month's products",
        async () => {
          const d = await datosTableroResto(e.h, e.empresaId, CINCO_DE_ENERO);
          return [d.ventas.spark, d.pedidos.spark, d.topProductos.map((p) => [p.nombre, p.unidades, p.total])];
        },
        [[0, 2_750, -20_000, -20_000, 0, 0, 0], [0, 1, -1, 0, 0, 0, 0], [['Cemento', -1, -40_000]]],
      ],
      [
        'questions: this month',
        () => valor('ventas este mes'),
        { valor: -40_000, explicacion: '1 factura no anulada. Resta 2 facturas de antes, anuladas por notas crédito en este período.' },
      ],
      ['questions: invoices this month', async () => ((await valor('¿cuántas facturas este mes?')) as { valor: number }).valor, -1],
      // On 5 January a bare "diciembre" is the December just ended.
      ['questions: "diciembre"', async () => ((await valor('ventas de diciembre')) as { valor: number }).valor, 77_500],
      ['questions: last year', async () => ((await valor('ventas del año pasado')) as { valor: number }).valor, 77_500],
      ['questions: this year', async () => ((await valor('ventas este año')) as { valor: number }).valor, -40_000],
      ['questions: profit this month', async () => ((await valor('utilidad del mes')) as { valor: number }).valor, -38_876.6],
      [
        '1007: 2027, under the invoice\'s customer',
        async () => {
          const r = await exogena1007(e.h, '2027', e.empresaId);
          return { base: r.total_base, iva: r.total_iva, ana: r.filas.find((f) => f.nombre === 'Ana Gómez')?.base };
        },
        { base: -33_613.44, iva: -6_386.56, ana: -16_806.72 },
      ],
    ];
    const leidos = [];
    for (const [figura, leer] of casos) leidos.push([figura, aCentavos(await leer())]);
    expect(leidos).toEqual(
      casos.map(([figura, , esperado]) => [figura, typeof esperado === 'object' && !Array.isArray(esperado) ? expect.objectContaining(esperado as object) : esperado]),
    );
  });

  it('over December and January every figure adds up to the sales that stand', async () => {
    await enero();
    vi.setSystemTime(CINCO_DE_ENERO);
    const [queda] = await e.h.select<{ bruto: number; iva: number; total: number; n: number }>(
      "SELECT SUM(subtotal) AS bruto, SUM(impuestos_total) AS iva, SUM(total) AS total, COUNT(*) AS n FROM factura WHERE estado_dian != 'anulada'",
    );
    const suma = <T,>(filas: T[], campo: (f: T) => number) => filas.reduce((s, f) => s + campo(f), 0);
    const meses = [await resumenMesReporte(e.h, '2026-12', e.empresaId), await resumenMesReporte(e.h, '2027-01', e.empresaId)];
    const dias = [...(await ventasDiarias(e.h, '2026-12', e.empresaId)), ...(await ventasDiarias(e.h, '2027-01', e.empresaId))];
    const bimestres = [await ivaBimestral(e.h, '2026-12', e.empresaId), await ivaBimestral(e.h, '2027-01', e.empresaId)];
    const anios = [await exogena1007(e.h, '2026', e.empresaId), await exogena1007(e.h, '2027', e.empresaId)];
    const barras = (await tendenciaSeisMeses(e.h, e.empresaId, CINCO_DE_ENERO)).serie;
    const preguntas = [
      ((await valor('ventas de diciembre')) as { valor: number }).valor,
      ((await valor('ventas de enero')) as { valor: number }).valor,
    ];
    expect(
      aCentavos({
        meses: [suma(meses, (m) => m.ventas_bruto), suma(meses, (m) => m.ventas_iva), suma(meses, (m) => m.ventas_total), suma(meses, (m) => m.facturas)],
        dias: [suma(dias, (d) => d.ventas), suma(dias, (d) => d.facturas)],
        bimestres: [suma(bimestres, (b) => b.ventas_gravadas), suma(bimestres, (b) => b.iva_generado)],
        anios: [suma(anios, (a) => a.total_base), suma(anios, (a) => a.total_iva)],
        barras: suma(barras, (b) => b.ventas),
        preguntas: suma(preguntas, (v) => v),
      }),
    ).toEqual(
      aCentavos({
        meses: [queda.bruto, queda.iva, queda.total, queda.n],
        dias: [queda.total, queda.n],
        bimestres: [queda.bruto, queda.iva],
        anios: [queda.bruto, queda.iva],
        barras: queda.total,
        preguntas: queda.total,
      }),
    );
    expect(aCentavos(queda)).toEqual({ bruto: 31_512.56, iva: 5_987.44, total: 37_500, n: 11 });
  });
});
