import { describe, expect, it } from 'vitest';
import { ArchivoElegido } from '../archivos';
import { CorteDeTexto, JsonInvalido, LectorJson, leerTextoPorPartes, type OyenteJson } from './jsonPorPartes';

/** What the reader handed over, parsed: the events in order. */
function leer(piezas: readonly string[]): { eventos: unknown[]; esObjeto: boolean } {
  const eventos: unknown[] = [];
  const oyente: OyenteJson = {
    miembro: (nombre, texto) => eventos.push(['miembro', nombre, JSON.parse(texto)]),
    data: (esObjeto) => eventos.push(['data', esObjeto]),
    tabla: (nombre, texto) => eventos.push(['tabla', nombre, texto === null ? null : JSON.parse(texto)]),
    fila: (texto) => eventos.push(['fila', JSON.parse(texto)]),
    finTabla: () => eventos.push(['finTabla']),
    finData: () => eventos.push(['finData']),
  };
  const lector = new LectorJson(oyente);
  for (const pieza of piezas) lector.escribir(pieza);
  lector.terminar();
  return { eventos, esObjeto: lector.esObjeto };
}

/** The events the reader owes for a parsed backup-shaped value. */
function esperados(valor: unknown): unknown[] {
  if (typeof valor !== 'object' || valor === null || Array.isArray(valor)) return [];
  const eventos: unknown[] = [];
  for (const [nombre, miembro] of Object.entries(valor)) {
    if (nombre === 'app' || nombre === 'checksum') eventos.push(['miembro', nombre, miembro]);
    if (nombre !== 'data') continue;
    const esObjeto = typeof miembro === 'object' && miembro !== null && !Array.isArray(miembro);
    eventos.push(['data', esObjeto]);
    if (!esObjeto) continue;
    for (const [tabla, filas] of Object.entries(miembro as Record<string, unknown>)) {
      if (!Array.isArray(filas)) {
        eventos.push(['tabla', tabla, filas]);
        continue;
      }
      eventos.push(['tabla', tabla, null], ...filas.map((f) => ['fila', f]), ['finTabla']);
    }
    eventos.push(['finData']);
  }
  return eventos;
}

const valido = (texto: string) => {
  try {
    JSON.parse(texto);
    return true;
  } catch {
    return false;
  }
};

const aceptado = (piezas: readonly string[]) => {
  try {
    leer(piezas);
    return true;
  } catch (error) {
    if (!(error instanceof JsonInvalido)) throw error;
    return false;
  }
};

/** The text cut in pieces of `largo` characters. */
const enPiezas = (texto: string, largo: number) => Array.from({ length: Math.ceil(texto.length / largo) }, (_, i) => texto.slice(i * largo, (i + 1) * largo));

/** Small, seedable random numbers (mulberry32). */
function azar(semilla: number) {
  let a = semilla >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const BACKUP = `\uFEFF{
  "version": 1,
  "app": "QELO App",
  "app_version": "0.1.0",
  "extra": {"data": [1, {"app": "no"}], "x": [[], {}]},
  "data": {
    "cliente": [
      {"id": 1, "nombre": "Ana \\"la\\" de Peña\\n\\u00e9\\ud83d\\ude00 𝄞", "saldo": -1.5e-7, "cupo": 1E+21, "nota": null, "activo": true},
      {"id": 2, "nombre": "", "lista": [1, [2, {"a": "}]"}]], "objeto": {"}": "]"}},
      7, "texto", [], null
    ],
    "vacia": [],
    "no_lista": {"id": 3},
    "numero": -0.0,
    "producto": [{}]
  },
  "checksum": "abc",
  "app": "Zundar"
}
`;

describe('LectorJson', () => {
  it('hands over the members, tables and rows of a backup as JSON.parse reads them, however the text is cut', () => {
    const esMiembro = (e: unknown) => (e as unknown[])[0] === 'miembro';
    const esperado = esperados(JSON.parse(BACKUP.slice(1))).filter((e) => !esMiembro(e));
    for (let largo = 1; largo <= BACKUP.length; largo += largo < 40 ? 1 : 97) {
      const { eventos, esObjeto } = leer(enPiezas(BACKUP, largo));
      expect(esObjeto).toBe(true);
      expect(eventos.filter((e) => !esMiembro(e)), `pieces of ${largo}`).toEqual(esperado);
      // Each time it comes: whoever listens keeps the last, as JSON.parse does.
      expect(eventos.filter(esMiembro)).toEqual([
        ['miembro', 'app', 'QELO App'],
        ['miembro', 'checksum', 'abc'],
        ['miembro', 'app', 'Zundar'],
      ]);
    }
  });

  it('checks a text that is no backup as JSON.parse does, and hands nothing over', () => {
    for (const texto of ['[1, {"data": {"t": [1]}}]', '"data"', '5', ' null ', '{"data": [1, 2]}', '{"datos": {"t": [1]}}']) {
      const { eventos, esObjeto } = leer(enPiezas(texto, 1));
      expect(esObjeto, texto).toBe(texto.trim().startsWith('{'));
      expect(eventos, texto).toEqual(esperados(JSON.parse(texto)));
    }
  });

  it.each([
    '',
    ' ',
    '{',
    '{"a"',
    '{"a":',
    '{"a":1',
    '{"a":1,}',
    '{,}',
    '{"a" 1}',
    '{a:1}',
    "{'a':1}",
    '[1,]',
    '[,1]',
    '[1 2]',
    '[1]]',
    '[1}',
    '{"a":1]',
    '01',
    '-',
    '-a',
    '1.',
    '.5',
    '+1',
    '1e',
    '1e+',
    '1.5e-3',
    '-0',
    '0.0E+00',
    '1E5',
    'tru',
    'truee',
    'nul',
    'NaN',
    'Infinity',
    '"a',
    '"\\x"',
    '"\\u12g4"',
    '"\\u12"',
    '"\\ud800"',
    '"tab\tdentro"',
    '"línea\nnueva"',
    '"\\/\\b\\f\\n\\r\\t\\"\\\\"',
    '{"a":1} x',
    '{"a":1}\n\r\t ',
    '\u00a0{}',
    '{}\u00a0',
    '[1,2,3] [4]',
    '[[[[[]]]]]',
    '{"data":{"t":[{"a":1},]}}',
    '{"data":{"t":[{"a":1}}}',
    '{"data":{"t":[{"a":1}]}',
  ])('takes %j exactly when JSON.parse does, whole or cut anywhere', (texto) => {
    const esperado = valido(texto);
    expect(aceptado([texto])).toBe(esperado);
    for (let corte = 0; corte <= texto.length; corte += 1) expect(aceptado([texto.slice(0, corte), texto.slice(corte)]), `cut at ${corte}`).toBe(esperado);
    expect(aceptado(enPiezas(texto, 1))).toBe(esperado);
  });

  it('agrees with JSON.parse on many texts with one character taken out, doubled or changed', () => {
    const r = azar(20250311);
    const valor = (profundidad: number): unknown => {
      const k = Math.floor(r() * (profundidad > 3 ? 4 : 7));
      if (k === 0) return null;
      if (k === 1) return r() < 0.5;
      if (k === 2) return [0, -1, 1.5, 1e21, 1e-7, -0.000123, 123456789012][Math.floor(r() * 7)];
      if (k === 3) return ['', 'a"b', 'c\\d', 'é\n\t', '\u0001', '𝄞', '}]'][Math.floor(r() * 7)];
      if (k < 6) return Array.from({ length: Math.floor(r() * 4) }, () => valor(profundidad + 1));
      return Object.fromEntries(Array.from({ length: Math.floor(r() * 4) }, (_, i) => [`k${i}`, valor(profundidad + 1)]));
    };
    const marcas = '{}[],:"\\ -0e.tfn1';
    for (let n = 0; n < 150; n += 1) {
      const texto = JSON.stringify({ app: 'QELO App', data: { t: [valor(2), valor(2)], u: valor(1) } }, null, n % 2 === 0 ? 2 : undefined);
      for (let m = 0; m < 12; m += 1) {
        const i = Math.floor(r() * texto.length);
        const cambios = [texto.slice(0, i) + texto.slice(i + 1), texto.slice(0, i) + texto[i] + texto.slice(i), texto.slice(0, i) + marcas[Math.floor(r() * marcas.length)] + texto.slice(i + 1)];
        for (const cambiado of cambios) {
          const esperado = valido(cambiado);
          expect(aceptado(enPiezas(cambiado, 1 + (m % 5))), cambiado).toBe(esperado);
          if (!esperado) continue;
          // A member named twice is one member to JSON.parse, and one named by a number comes first
          // in its object; the reader tells each as the text has it (its listener refuses both).
          const { eventos } = leer([cambiado]);
          const tablas = eventos.filter((e) => (e as unknown[])[0] === 'tabla').map((e) => String((e as unknown[])[1]));
          if (new Set(tablas).size === tablas.length && !tablas.some((t) => /^\d+$/.test(t))) {
            expect(eventos, cambiado).toEqual(esperados(JSON.parse(cambiado)));
          }
        }
      }
    }
  });
});

describe('CorteDeTexto', () => {
  it.each([
    ['', true, false],
    [' \n\u00a0\uFEFF', true, false],
    ['{"a": [1, 2', false, true],
    ['{"a": "sin cerrar', false, true],
    ['{"a": "escape al final\\', false, true],
    ['{"a": "\\"}"', false, true],
    ['{"a": x}', false, false],
    ['[1, 2]]', false, false],
    ['no es json', false, false],
  ])('%j: empty %s, cut short %s, however it is cut', (texto, vacio, cortado) => {
    for (let largo = 1; largo <= Math.max(1, texto.length); largo += 1) {
      const corte = new CorteDeTexto();
      for (const pieza of enPiezas(texto, largo)) corte.escribir(pieza);
      expect([corte.vacio, corte.cortado]).toEqual([vacio, cortado]);
    }
  });
});

describe('leerTextoPorPartes', () => {
  const leerTodo = async (bytes: Uint8Array, porLectura: number) => {
    const piezas: string[] = [];
    const leidos: number[] = [];
    await leerTextoPorPartes(new ArchivoElegido(new Blob([bytes as Uint8Array<ArrayBuffer>])), (texto, n) => void (piezas.push(texto), leidos.push(n)), porLectura);
    return { texto: piezas.join(''), leidos };
  };

  it('decodes UTF-8 cut inside a character, leaves its byte order mark out, and counts the bytes read', async () => {
    const texto = '{"nombre": "Peña 𝄞 — ñandú"}';
    const bytes = new TextEncoder().encode(`\uFEFF${texto}`);
    for (const porLectura of [1, 2, 3, 5, 64]) {
      const leido = await leerTodo(bytes, porLectura);
      expect(leido.texto, `${porLectura} bytes at a time`).toBe(texto);
      expect(leido.leidos.at(-1)).toBe(bytes.length);
    }
  });

  it('decodes a file saved as UTF-16 by its byte order mark', async () => {
    const texto = '{"app": "QELO App", "nombre": "Peña"}';
    const le = new Uint8Array(2 + texto.length * 2);
    const be = new Uint8Array(2 + texto.length * 2);
    le.set([0xff, 0xfe]);
    be.set([0xfe, 0xff]);
    for (let i = 0; i < texto.length; i += 1) {
      const c = texto.charCodeAt(i);
      le.set([c & 0xff, c >> 8], 2 + i * 2);
      be.set([c >> 8, c & 0xff], 2 + i * 2);
    }
    for (const bytes of [le, be]) for (const porLectura of [1, 3, 1024]) expect((await leerTodo(bytes, porLectura)).texto).toBe(texto);
  });
});
