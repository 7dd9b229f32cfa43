// Questions in everyday Spanish answered from the local database, without a language model and
// without the network: the text is normalised, its kind recognised by word patterns, its period
// read from its words, and one query of the company answers it.
import type { DbHandle } from '../../lib/db/types';
import { diaDeLaSemana, diasDelMes, hoy as hoyTienda, limitesDias, sumarDias, sumarMeses } from '../tiempo';
import { num } from '../valores';
import { cantidad } from './numeros';
import { CUENTA_DE_VENTAS, lineasDelPeriodo, PERIODO_EN_PARAMETROS, ventasDelPeriodo } from './vigencia';

export type Respuesta =
  | { tipo: 'numero'; titulo: string; valor: number; formato: 'cop' | 'cantidad'; explicacion?: string }
  | { tipo: 'lista'; titulo: string; columnas: string[]; filas: Record<string, string | number | null>[]; explicacion?: string }
  | { tipo: 'error'; titulo: string; mensaje: string; sugerencias: string[] };

export interface Periodo {
  inicio: string;
  /** The last day followed by " 23:59:59". */
  fin: string;
  etiqueta: string;
}

/** Month words in the order they are tried. */
export const MESES_TEXTO: readonly (readonly [string, number])[] = [
  ['enero', 1], ['ene', 1], ['jan', 1], ['january', 1],
  ['febrero', 2], ['feb', 2], ['february', 2],
  ['marzo', 3], ['mar', 3], ['march', 3],
  ['abril', 4], ['abr', 4], ['april', 4],
  ['mayo', 5], ['may', 5],
  ['junio', 6], ['jun', 6], ['june', 6],
  ['julio', 7], ['jul', 7], ['july', 7],
  ['agosto', 8], ['ago', 8], ['aug', 8], ['august', 8],
  ['septiembre', 9], ['sep', 9], ['set', 9], ['sept', 9], ['september', 9],
  ['octubre', 10], ['oct', 10], ['october', 10],
  ['noviembre', 11], ['nov', 11], ['november', 11],
  ['diciembre', 12], ['dic', 12], ['dec', 12], ['december', 12],
];

export const EJEMPLOS_PREGUNTAS = [
  '¿Cuánto me debe Carlos?',
  'ventas de este mes',
  'ventas de marzo',
  'gastos del mes pasado',
  'top productos 2026',
  'top clientes este año',
  '¿cuántas facturas emití hoy?',
  'productos agotados',
  'utilidad del mes',
] as const;

const SUGERENCIAS_SALDO = ['¿Cuánto me debe Carlos?', '¿Cuánto me debe Luisa?'];

export function normalizarPregunta(texto: string): string {
  return texto
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

const dos = (n: number) => String(n).padStart(2, '0');
const finDe = (fecha: string) => `${fecha} 23:59:59`;

function periodoMes(mes: string, etiqueta: string): Periodo {
  const { inicio, fin } = diasDelMes(mes);
  return { inicio, fin: finDe(fin), etiqueta };
}

/** The period a normalised question names, or null. "Today" is the shop's day. */
export function periodoDesdeTexto(t: string, ahora: Date = new Date()): Periodo | null {
  const hoy = hoyTienda(() => ahora);
  const anio = Number(hoy.slice(0, 4));
  const mes = hoy.slice(0, 7);

  if (/\bhoy\b/.test(t)) return { inicio: hoy, fin: finDe(hoy), etiqueta: 'hoy' };
  if (/\bayer\b/.test(t)) {
    const ayer = sumarDias(hoy, -1);
    return { inicio: ayer, fin: finDe(ayer), etiqueta: 'ayer' };
  }
  if (/esta\s+semana/.test(t) || /\bsemana\b/.test(t)) {
    const dia = diaDeLaSemana(hoy);
    const lunes = sumarDias(hoy, -(dia === 0 ? 6 : dia - 1));
    return { inicio: lunes, fin: finDe(hoy), etiqueta: 'esta semana' };
  }
  if (/este\s+mes/.test(t) || /mes\s+actual/.test(t) || /\bmes\b(?!\s+pasado)/.test(t)) {
    return { inicio: `${mes}-01`, fin: finDe(hoy), etiqueta: 'este mes' };
  }
  if (/mes\s+pasado/.test(t)) return periodoMes(sumarMeses(mes, -1), 'mes pasado');
  if (/este\s+ano/.test(t) || /ano\s+actual/.test(t) || /\bano\b(?!\s+pasado)/.test(t)) {
    return { inicio: `${anio}-01-01`, fin: finDe(hoy), etiqueta: 'este año' };
  }
  if (/ano\s+pasado/.test(t)) {
    return { inicio: `${anio - 1}-01-01`, fin: finDe(`${anio - 1}-12-31`), etiqueta: 'año pasado' };
  }
  for (const [palabra, numero] of MESES_TEXTO) {
    const m = new RegExp(`\\b${palabra}\\b(?:(?: de |\\s+)(\\d{4})\\b)?`).exec(t);
    if (m) {
      // A month without a year is the latest of that name that has begun: in January, "diciembre"
      // is the one just ended, not the one still to come.
      const anioPedido = m[1] ? Number(m[1]) : numero > Number(mes.slice(5, 7)) ? anio - 1 : anio;
      return periodoMes(`${anioPedido}-${dos(numero)}`, m[1] ? `${palabra} ${m[1]}` : palabra);
    }
  }
  const iso = /\b(\d{4})-(\d{1,2})\b/.exec(t);
  if (iso) {
    const m = Number(iso[2]);
    if (m >= 1 && m <= 12) return periodoMes(`${iso[1]}-${dos(m)}`, `${iso[1]}-${dos(m)}`);
  }
  return null;
}

/** This year so far: January 1 to today, in the shop's calendar. */
function esteAnio(): Periodo {
  const hoy = hoyTienda();
  return { inicio: `${hoy.slice(0, 4)}-01-01`, fin: finDe(hoy), etiqueta: 'este año' };
}

/**
 * The instants of a period's days, for invoices and other stored times: the shop's days from
 * `inicio` to the day of `fin`, compared as instants whatever form a row was written in.
 */
function instantesDe(p: Periodo): [string, string] {
  const { desde, hasta } = limitesDias(p.inicio, p.fin.slice(0, 10));
  return [desde, hasta];
}

/**
 * The customer's name in a balance question, as typed: what follows the first of "debe", "debo",
 * "pago", "pagar", "cobrar" (and a separate "a" or "de" after it), up to a final "?".
 */
export function extraerNombreCliente(texto: string): string | null {
  const verbo = /(?<![\p{L}\p{N}_])(?:debe|debo|pago|pagar|cobrar)\s+/iu.exec(texto);
  if (!verbo) return null;
  let resto = texto.slice(verbo.index + verbo[0].length);
  resto = resto.replace(/^(?:a|de)(?![\p{L}\p{N}_])\s*/iu, '');
  const nombre = resto.trimEnd().replace(/\?$/, '').trim();
  return nombre === '' ? null : nombre;
}

/**
 * A LIKE pattern that finds the text anywhere, the text taken literally: its "%", "_" and the
 * escape sign itself match only themselves (with a backslash as the ESCAPE sign).
 */
export function patronContiene(texto: string): string {
  return `%${texto.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
}

type Pregunta = (h: DbHandle, t: string, original: string, empresaId: number) => Promise<Respuesta | null>;

export const preguntaSaldoCliente: Pregunta = async (h, t, original, empresaId) => {
  if (!/\b(?:cuanto|saldo|pendiente)\b/.test(t)) return null;
  if (!(/me debe/.test(t) || /\bdebe\b/.test(t) || /\bcobrar\b/.test(t))) return null;
  const nombre = extraerNombreCliente(original);
  if (nombre === null) return null;
  // The typed name is only ever a bound value.
  const filas = await h.select<{ cliente: string; saldo: number; facturas: number }>(
    `SELECT c.nombre AS cliente,
            COALESCE((SELECT SUM(f.total) FROM factura f
                       WHERE f.cliente_id = c.id AND f.empresa_id = $1 AND f.estado_dian != 'anulada'), 0)
          - COALESCE((SELECT SUM(p.monto) FROM pago p JOIN factura f ON f.id = p.factura_id
                       WHERE f.cliente_id = c.id AND f.empresa_id = $1), 0) AS saldo,
            (SELECT COUNT(*) FROM factura f
              WHERE f.cliente_id = c.id AND f.empresa_id = $1 AND f.estado_dian != 'anulada') AS facturas
       FROM cliente c
      WHERE c.empresa_id = $1 AND (c.nombre LIKE $2 ESCAPE '\\' OR c.numero_documento LIKE $2 ESCAPE '\\')
      ORDER BY saldo DESC`,
    [empresaId, patronContiene(nombre)],
  );
  if (filas.length === 0) {
    return {
      tipo: 'error',
      titulo: 'Cliente no encontrado',
      mensaje: `No encuentro a "${nombre}" en tus clientes. Revisá el nombre o agrégalo en /clientes.`,
      sugerencias: SUGERENCIAS_SALDO,
    };
  }
  if (filas.length === 1) {
    const f = filas[0];
    return {
      tipo: 'numero',
      titulo: `${f.cliente} (${cantidad(num(f.facturas), 'factura', 'facturas')})`,
      valor: num(f.saldo),
      formato: 'cop',
      explicacion: 'Suma de facturas no anuladas menos pagos recibidos.',
    };
  }
  return {
    tipo: 'lista',
    titulo: `Coincidencias con "${nombre}"`,
    columnas: ['cliente', 'saldo', 'facturas'],
    filas: filas.map((f) => ({ cliente: f.cliente, saldo: num(f.saldo), facturas: num(f.facturas) })),
  };
};

// A period's sales ($2..$3 from `instantesDe`) as its close tells them: its invoices as they stood
// when it ended, less the earlier invoices its credit notes annulled (`ventasDelPeriodo`).
const VENTAS_DEL_PERIODO = ventasDelPeriodo(PERIODO_EN_PARAMETROS);
const LINEAS_DEL_PERIODO = lineasDelPeriodo(PERIODO_EN_PARAMETROS);

/** What a count of the period's invoices takes off, said when it takes anything. */
function anuladasAntes(anuladas: number): string {
  return `Resta ${cantidad(anuladas, 'factura de antes, anulada por nota crédito', 'facturas de antes, anuladas por notas crédito')} en este período.`;
}

export const preguntaNumeroFacturas: Pregunta = async (h, t, _original, empresaId) => {
  if (!/\b(?:cuanta|cuantas|numero de)\b/.test(t) || !/\bfacturas?\b/.test(t)) return null;
  const p = periodoDesdeTexto(t);
  if (!p) return null;
  const [fila] = await h.select(CUENTA_DE_VENTAS, [empresaId, ...instantesDe(p)]);
  const anuladas = num(fila?.anuladas);
  return {
    tipo: 'numero',
    titulo: `Facturas ${p.etiqueta}`,
    valor: num(fila?.n),
    formato: 'cantidad',
    ...(anuladas > 0 ? { explicacion: anuladasAntes(anuladas) } : {}),
  };
};

export const preguntaVentas: Pregunta = async (h, t, _original, empresaId) => {
  if (!/\b(?:ventas|ingres|factur|vend)/.test(t)) return null;
  const p = periodoDesdeTexto(t);
  if (!p) return null;
  const [fila] = await h.select(CUENTA_DE_VENTAS, [empresaId, ...instantesDe(p)]);
  const anuladas = num(fila?.anuladas);
  const facturas = `${cantidad(num(fila?.n) + anuladas, 'factura no anulada', 'facturas no anuladas')}.`;
  return {
    tipo: 'numero',
    titulo: `Ventas ${p.etiqueta}`,
    valor: num(fila?.total),
    formato: 'cop',
    explicacion: anuladas > 0 ? `${facturas} ${anuladasAntes(anuladas)}` : facturas,
  };
};

export const preguntaGastos: Pregunta = async (h, t, _original, empresaId) => {
  if (!/\b(?:gastos?|compras?|egresos?)\b/.test(t)) return null;
  const p = periodoDesdeTexto(t);
  if (!p) return null;
  const [fila] = await h.select(
    'SELECT COALESCE(SUM(total), 0) AS total, COUNT(*) AS n FROM gasto WHERE empresa_id = $1 AND fecha >= $2 AND fecha <= $3',
    [empresaId, p.inicio, p.fin],
  );
  return {
    tipo: 'numero',
    titulo: `Gastos ${p.etiqueta}`,
    valor: num(fila?.total),
    formato: 'cop',
    explicacion: `${cantidad(num(fila?.n), 'gasto registrado', 'gastos registrados')}.`,
  };
};

export const preguntaTopProductos: Pregunta = async (h, t, _original, empresaId) => {
  if (!(/\b(?:top|mejor|ranking)\b/.test(t) || /\bmas\s+vend/.test(t))) return null;
  if (!/\b(?:productos?|items?|articulos?)\b/.test(t)) return null;
  const p = periodoDesdeTexto(t) ?? esteAnio();
  const filas = await h.select<{ producto: string; cantidad: number; total: number }>(
    `SELECT l.descripcion AS producto, SUM(l.cantidad) AS cantidad, SUM(l.total) AS total
       FROM ${LINEAS_DEL_PERIODO} l
      GROUP BY l.descripcion ORDER BY total DESC LIMIT 5`,
    [empresaId, ...instantesDe(p)],
  );
  return {
    tipo: 'lista',
    titulo: `Top productos — ${p.etiqueta}`,
    columnas: ['producto', 'cantidad', 'total'],
    filas: filas.map((f) => ({ producto: f.producto, cantidad: num(f.cantidad), total: num(f.total) })),
  };
};

export const preguntaTopClientes: Pregunta = async (h, t, _original, empresaId) => {
  if (!(/\b(?:top|mejor)\b/.test(t) || /\bmas compran?\b/.test(t))) return null;
  if (!/\bclientes?\b/.test(t)) return null;
  const p = periodoDesdeTexto(t) ?? esteAnio();
  const filas = await h.select<{ cliente: string; total: number; facturas: number }>(
    `SELECT COALESCE(c.nombre, 'Consumidor Final') AS cliente, SUM(v.total) AS total, SUM(v.signo) AS facturas
       FROM ${VENTAS_DEL_PERIODO} v LEFT JOIN cliente c ON c.id = v.cliente_id
      GROUP BY COALESCE(c.nombre, 'Consumidor Final') ORDER BY total DESC LIMIT 5`,
    [empresaId, ...instantesDe(p)],
  );
  return {
    tipo: 'lista',
    titulo: `Top clientes — ${p.etiqueta}`,
    columnas: ['cliente', 'total', 'facturas'],
    filas: filas.map((f) => ({ cliente: f.cliente, total: num(f.total), facturas: num(f.facturas) })),
  };
};

const FRASES_AGOTADOS = ['sin stock', 'stock cero', 'stock en cero', 'se acabaron', 'se me acabaron'];

export const preguntaAgotados: Pregunta = async (h, t, _original, empresaId) => {
  if (!/\bagotad/.test(t) && !FRASES_AGOTADOS.some((f) => t.includes(f))) return null;
  const filas = await h.select<{ nombre: string; stock: number }>(
    'SELECT nombre, stock FROM producto WHERE empresa_id = $1 AND activo = 1 AND inventariable = 1 AND stock <= 0 ORDER BY nombre',
    [empresaId],
  );
  return {
    tipo: 'lista',
    titulo: 'Productos agotados',
    columnas: ['nombre', 'stock'],
    filas: filas.map((f) => ({ nombre: f.nombre, stock: num(f.stock) })),
    explicacion: filas.length === 0 ? 'No hay productos agotados. ✓' : `${cantidad(filas.length, 'producto', 'productos')} con stock ≤ 0.`,
  };
};

export const preguntaUtilidad: Pregunta = async (h, t, _original, empresaId) => {
  if (!/\b(?:utilidad|ganancia|margen|beneficio|neto)\b/.test(t)) return null;
  const p = periodoDesdeTexto(t) ?? (periodoDesdeTexto('este mes') as Periodo);
  const [ventas] = await h.select(`SELECT COALESCE(SUM(subtotal), 0) AS s FROM ${VENTAS_DEL_PERIODO} v`, [
    empresaId,
    ...instantesDe(p),
  ]);
  const [gastos] = await h.select(
    'SELECT COALESCE(SUM(subtotal), 0) AS s FROM gasto WHERE empresa_id = $1 AND fecha >= $2 AND fecha <= $3',
    [empresaId, p.inicio, p.fin],
  );
  return {
    tipo: 'numero',
    titulo: `Utilidad bruta ${p.etiqueta}`,
    valor: num(ventas?.s) - num(gastos?.s),
    formato: 'cop',
    explicacion: 'Ventas netas (sin IVA) menos gastos sin IVA.',
  };
};

const TIPOS: readonly Pregunta[] = [
  preguntaSaldoCliente,
  preguntaNumeroFacturas,
  preguntaVentas,
  preguntaGastos,
  preguntaTopProductos,
  preguntaTopClientes,
  preguntaAgotados,
  preguntaUtilidad,
];

export async function responderPregunta(h: DbHandle, texto: string, empresaId: number): Promise<Respuesta> {
  const t = normalizarPregunta(texto);
  if (t === '') {
    return {
      tipo: 'error',
      titulo: '¿Qué querés saber?',
      mensaje: "Escribí una pregunta. Ej: 'ventas del mes', 'top clientes'.",
      sugerencias: EJEMPLOS_PREGUNTAS.slice(0, 4),
    };
  }
  for (const tipo of TIPOS) {
    const respuesta = await tipo(h, t, texto, empresaId);
    if (respuesta) return respuesta;
  }
  return {
    tipo: 'error',
    titulo: 'No te entendí',
    mensaje: 'Probá con otra redacción. Por ahora entiendo preguntas sobre ventas, gastos, productos, clientes y utilidad.',
    sugerencias: EJEMPLOS_PREGUNTAS.slice(0, 5),
  };
}
