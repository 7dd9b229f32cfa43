import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  conInvisiblesALaVista,
  direccionAGuardar,
  direccionCitada,
  direccionConRuta,
  DireccionNoValida,
  ESQUEMAS_TURSO,
  ESQUEMAS_WEB,
  exigirDireccion,
  fraseDireccionNoValida,
  leerDireccion,
  motivoEnPalabras,
  valorCitado,
  type MotivoDeRechazo,
} from './direcciones';
import { DIRECCION_BUENA, DIRECCIONES_TRAMPA } from './direccionesDePrueba';

interface Caso {
  text: string;
  schemes: string[];
  url?: string;
  host?: string;
  port?: number | null;
  refused?: MotivoDeRechazo;
}

interface Union {
  text: string;
  schemes: string[];
  path: string;
  joined: string;
}

// The native clients read and join addresses by the same tables.
const { cases: casos, joins: uniones } = JSON.parse(
  readFileSync(fileURLToPath(new URL('../../tests/fixtures/addresses.json', import.meta.url)), 'utf8'),
) as { cases: Caso[]; joins: Union[] };

describe('leerDireccion: the table every reader of an address follows', () => {
  it.each(casos.map((c) => [JSON.stringify(c.text).slice(0, 80), c] as const))('%s', (_, caso) => {
    const { direccion, motivo } = leerDireccion(caso.text, caso.schemes);
    if (caso.refused) {
      expect(motivo).toBe(caso.refused);
      expect(direccion).toBeNull();
    } else {
      expect(motivo).toBeNull();
      expect(direccion && { url: direccion.url, host: direccion.host, port: direccion.puerto }).toEqual({
        url: caso.url,
        host: caso.host,
        port: caso.port,
      });
      // The url is the parts put back together.
      const { esquema, host, puerto, resto } = direccion!;
      expect(`${esquema}://${host}${puerto === null ? '' : `:${puerto}`}${resto}`).toBe(caso.url);
    }
  });

  it('reads a missing text as empty', () => {
    expect(leerDireccion(null, ESQUEMAS_WEB).motivo).toBe('empty');
    expect(leerDireccion(undefined, ESQUEMAS_TURSO).motivo).toBe('empty');
  });
});

describe('the sentences of a refused address', () => {
  const factus = { nombre: 'la URL de la API de Factus', esquemas: ESQUEMAS_WEB };

  it.each([
    ['empty', ESQUEMAS_WEB, 'está vacía'],
    ['characters', ESQUEMAS_WEB, 'no puede llevar espacios, tildes, eñes, barras invertidas (\\), letras de otros alfabetos ni caracteres invisibles'],
    ['scheme', ESQUEMAS_WEB, 'tiene que empezar con https:// o http://'],
    ['scheme', ESQUEMAS_TURSO, 'tiene que empezar con libsql://, https:// o http://'],
    ['user', ESQUEMAS_WEB, 'no puede llevar un usuario antes del servidor (una @)'],
    ['host', ESQUEMAS_WEB, 'después de «://» tiene que ir el nombre del servidor, como api.ejemplo.com, y falta o no es válido'],
    ['port', ESQUEMAS_WEB, 'el puerto, el número después de los dos puntos, tiene que ir de 1 a 65535'],
    ['fragment', ESQUEMAS_WEB, 'no puede llevar #'],
  ] as const)('%s (%j): %s', (motivo, esquemas, palabras) => {
    expect(motivoEnPalabras(motivo, esquemas)).toBe(palabras);
  });

  it('names the setting and gives the reason', () => {
    expect(fraseDireccionNoValida(factus, 'user')).toBe(
      'La URL de la API de Factus no es una dirección válida: no puede llevar un usuario antes del servidor (una @).',
    );
  });

  it('exigirDireccion gives the address as every reader names it, empty where allowed, or refuses in that sentence', () => {
    expect(exigirDireccion(DIRECCION_BUENA.texto, factus)).toBe(DIRECCION_BUENA.url);
    expect(exigirDireccion(' \t ', factus)).toBe('');
    expect(() => exigirDireccion('', factus, false)).toThrow('La URL de la API de Factus no es una dirección válida: está vacía.');
    for (const [caso, texto, motivo] of DIRECCIONES_TRAMPA) {
      const rechazo = (() => {
        try {
          exigirDireccion(texto, factus);
        } catch (error) {
          return error;
        }
        return null;
      })();
      expect(rechazo, caso).toBeInstanceOf(DireccionNoValida);
      expect((rechazo as DireccionNoValida).motivo, caso).toBe(motivo);
      expect((rechazo as Error).message, caso).toBe(fraseDireccionNoValida(factus, motivo));
    }
  });

  it('direccionAGuardar never throws: the reading, empty, or the text as it is', () => {
    expect(direccionAGuardar(DIRECCION_BUENA.texto, ESQUEMAS_WEB)).toBe(DIRECCION_BUENA.url);
    expect(direccionAGuardar('  ', ESQUEMAS_WEB)).toBe('');
    expect(direccionAGuardar('https:/evil.example', ESQUEMAS_WEB)).toBe('https:/evil.example');
  });
});

describe('direccionConRuta: a path the program adds goes before the address\'s query, never after it', () => {
  it.each(uniones.map((u) => [`${u.text} + ${u.path}`, u] as const))('%s', (_, union) => {
    const { direccion } = leerDireccion(union.text, union.schemes);
    expect(direccionConRuta(direccion!, union.path)).toBe(union.joined);
    // Where it goes is where the address names.
    expect(new URL(union.joined).host).toBe(direccion!.origen.replace(/^\w+:\/\//, ''));
  });

  it('nothing added: the address as read', () => {
    const { direccion } = leerDireccion('https://h.example/token/?k=1', ESQUEMAS_WEB);
    expect(direccionConRuta(direccion!, '')).toBe('https://h.example/token/?k=1');
  });
});

describe('direccionCitada: an address named whole where it sends, by the rule', () => {
  // Labels of 60, a host of 180: longer than what a sentence quotes of a value.
  const largo = `https://api.${'x'.repeat(60)}.${'y'.repeat(60)}.${'z'.repeat(40)}.example`;
  it.each([
    ['a short one, whole', 'https://api.factus.com.co', '«https://api.factus.com.co»'],
    ['as the rule reads it: trimmed, scheme and host in lower case', DIRECCION_BUENA.texto, `«${DIRECCION_BUENA.url}»`],
    ['a long host, with its port, never cut', `${largo}:8443`, `«${largo}:8443»`],
    ['a long host and a long path: only the path is shortened', `${largo}/v1/${'p'.repeat(100)}/fin`, `«${largo}/v1/${'p'.repeat(26)}…${'p'.repeat(25)}/fin»`],
    ['a remote database', `libsql://${'b'.repeat(60)}.turso.io`, `«libsql://${'b'.repeat(60)}.turso.io»`],
  ])('%s', (_, valor, esperado) => {
    expect(direccionCitada(valor, ESQUEMAS_TURSO)).toBe(esperado);
  });

  it('never holds more than where it sends and 60 characters besides', () => {
    const cita = direccionCitada(`${largo}/${'z'.repeat(10_000)}`, ESQUEMAS_WEB);
    expect(cita?.length).toBe(`«${largo}»`.length + 60);
  });

  it.each(DIRECCIONES_TRAMPA)('quotes nothing of %s: it is no address', (_, texto) => {
    expect(direccionCitada(texto, ESQUEMAS_WEB)).toBeNull();
  });

  it('quotes nothing in a scheme the setting does not allow', () => {
    expect(direccionCitada('libsql://db.turso.io', ESQUEMAS_WEB)).toBeNull();
  });
});

describe('valorCitado: a value that is no web address, which cannot reshape the line it is quoted in', () => {
  it.each([
    ['an e-mail keeps its domain', `${'c'.repeat(70)}@${'d'.repeat(70)}.co`, `«${'c'.repeat(30)}…${'c'.repeat(29)}@${'d'.repeat(70)}.co»`],
    [
      'a long value keeps its start and its end',
      `${'e'.repeat(40)}-${'f'.repeat(40)}.apps.googleusercontent.com`,
      `«${'e'.repeat(30)}…${'f'.repeat(2)}.apps.googleusercontent.com»`,
    ],
    ['a right-to-left override shows as its code', 'alertas\u202E@banco.example', '«alertas\\u202E@banco.example»'],
    ['so do a mark, a line break, a tab and a zero-width space', 'a\u200Fb\nc\td\u200Be', '«a\\u200Fb\\u000Ac\\u0009d\\u200Be»'],
    ['and a line separator', 'a\u2028b', '«a\\u2028b»'],
    ['accents and a look-alike letter stay as they are', 'bаnco-ñandú', '«bаnco-ñandú»'],
  ])('%s', (_, valor, esperado) => {
    expect(valorCitado(valor)).toBe(esperado);
  });

  it('cuts between characters, never through one', () => {
    const cita = valorCitado('😀'.repeat(100));
    expect(cita).toBe(`«${'😀'.repeat(30)}…${'😀'.repeat(29)}»`);
    expect(conInvisiblesALaVista(cita)).toBe(cita);
  });

  it('shows half of a character as its code', () => {
    expect(conInvisiblesALaVista('a\uD83Db')).toBe('a\\uD83Db');
  });
});
