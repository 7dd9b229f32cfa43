// A backup file read in parts: a file of years is larger than a page can hold as one text, let alone
// as the objects of a parse. The text goes through a JSON reader that checks every character as
// JSON.parse does but keeps none of it, except what the backup needs, one piece at a time: the
// members `app` and `checksum`, the name of each table of `data`, and each row of a table's list,
// each handed over as its own JSON text (JSON.parse reads that small text exactly as it would have
// read it inside the whole file).
import { bytesDeParte, type ArchivoElegido } from '../archivos';

/** A text that JSON.parse would refuse. */
export class JsonInvalido extends Error {
  constructor() {
    super('El texto no es JSON.');
    this.name = 'JsonInvalido';
  }
}

/** What the reader finds in a backup-shaped text, in the order it comes. */
export interface OyenteJson {
  /** A member of the top object named in `MIEMBROS_LEIDOS`, with its value's JSON text. */
  miembro(nombre: string, texto: string): void;
  /** The top object's member `data` begins; `esObjeto` false: its value is something else (only checked). */
  data(esObjeto: boolean): void;
  /** A member of `data` begins: `texto` is its value's JSON text, or null when the value is a list (its rows follow). */
  tabla(nombre: string, texto: string | null): void;
  /** An element of the list of the current table of `data`, as its own JSON text. */
  fila(texto: string): void;
  /** The current table's list ended. */
  finTabla(): void;
  /** `data`'s object ended. */
  finData(): void;
}

/** The members of the top object whose values the reader hands over (every other one is only checked). */
const MIEMBROS_LEIDOS = new Set(['app', 'checksum']);

// What the reader expects next.
const VALOR = 0;
const VALOR_O_CIERRE = 1;
const CLAVE_O_CIERRE = 2;
const CLAVE = 3;
const DOS_PUNTOS = 4;
const TRAS_VALOR = 5;
const FIN = 6;
const TEXTO = 7;
const ESCAPE = 8;
const UNICODE = 9;
const NUMERO = 10;
const LITERAL = 11;

// Where a number is: after "-", after a leading 0, in the integer digits, after ".", in the
// fraction, after "e", after the exponent's sign, in the exponent.
const N_MENOS = 0;
const N_CERO = 1;
const N_ENTERO = 2;
const N_PUNTO = 3;
const N_FRACCION = 4;
const N_E = 5;
const N_SIGNO_E = 6;
const N_EXPONENTE = 7;

// What a captured text is.
const NADA = 0;
const CLAVE_RAIZ = 1;
const CLAVE_DATA = 2;
const MIEMBRO = 3;
const VALOR_TABLA = 4;
const FILA = 5;

const esEspacio = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
const esDigito = (c: number) => c >= 0x30 && c <= 0x39;
const esHex = (c: number) => esDigito(c) || (c >= 0x61 && c <= 0x66) || (c >= 0x41 && c <= 0x46);

/**
 * The JSON reader of a backup's text, fed in pieces (`escribir`) and closed with `terminar`. It
 * throws `JsonInvalido` at the first character JSON.parse would not take.
 */
export class LectorJson {
  private estado = VALOR;
  /** The open objects (true) and lists (false), outermost first. */
  private readonly pila: boolean[] = [];
  private esClave = false;
  private numero = N_MENOS;
  private literal = '';
  private enLiteral = 0;
  private digitosUnicode = 0;
  /** The top value is an object. */
  private raizObjeto = false;
  private principio = true;
  private dataAbierta = false;
  private tablaAbierta = false;
  private claveRaiz = '';
  private claveData = '';
  /** The captured text under way: what it is, the depth its value sits at, its earlier pieces and its start in this piece. */
  private captura = NADA;
  private profundidadCaptura = 0;
  private partes: string[] = [];
  private inicio = 0;

  constructor(private readonly oyente: OyenteJson) {}

  /** Whether the top value was an object (known once something of it was read). */
  get esObjeto(): boolean {
    return this.raizObjeto;
  }

  escribir(texto: string): void {
    let i = 0;
    const n = texto.length;
    if (this.principio && n > 0) {
      this.principio = false;
      // A byte order mark left at the start, as the file reader of earlier versions skipped it.
      if (texto.charCodeAt(0) === 0xfeff) i = 1;
    }
    while (i < n) {
      const c = texto.charCodeAt(i);
      switch (this.estado) {
        case TEXTO: {
          // The body of a text, up to its closing quote or an escape.
          while (i < n) {
            const d = texto.charCodeAt(i);
            if (d === 0x22) break;
            if (d === 0x5c) break;
            if (d < 0x20) throw new JsonInvalido();
            i += 1;
          }
          if (i === n) break;
          if (texto.charCodeAt(i) === 0x5c) {
            this.estado = ESCAPE;
            i += 1;
            break;
          }
          i += 1;
          this.finDeTexto(texto, i);
          break;
        }
        case ESCAPE:
          if (c === 0x75) {
            this.estado = UNICODE;
            this.digitosUnicode = 4;
          } else if (c === 0x22 || c === 0x5c || c === 0x2f || c === 0x62 || c === 0x66 || c === 0x6e || c === 0x72 || c === 0x74) {
            this.estado = TEXTO;
          } else {
            throw new JsonInvalido();
          }
          i += 1;
          break;
        case UNICODE:
          if (!esHex(c)) throw new JsonInvalido();
          this.digitosUnicode -= 1;
          if (this.digitosUnicode === 0) this.estado = TEXTO;
          i += 1;
          break;
        case NUMERO:
          if (this.sigueNumero(c)) {
            i += 1;
          } else {
            // The character after the number belongs to what follows it.
            if (this.numero === N_MENOS || this.numero === N_PUNTO || this.numero === N_E || this.numero === N_SIGNO_E) {
              throw new JsonInvalido();
            }
            this.finDeValor(texto, i);
          }
          break;
        case LITERAL:
          if (c !== this.literal.charCodeAt(this.enLiteral)) throw new JsonInvalido();
          this.enLiteral += 1;
          i += 1;
          if (this.enLiteral === this.literal.length) this.finDeValor(texto, i);
          break;
        default:
          if (esEspacio(c)) {
            i += 1;
            break;
          }
          this.estructura(texto, c, i);
          i += 1;
      }
    }
    if (this.captura !== NADA) {
      this.partes.push(texto.slice(this.inicio));
      this.inicio = 0;
    }
  }

  /** The text is over: throws `JsonInvalido` when the value is not whole. */
  terminar(): void {
    if (this.estado === NUMERO && this.pila.length === 0 && (this.numero === N_CERO || this.numero === N_ENTERO || this.numero === N_FRACCION || this.numero === N_EXPONENTE)) {
      this.estado = FIN;
    }
    if (this.estado !== FIN) throw new JsonInvalido();
  }

  /** A character outside texts, numbers and literals, at `i`. */
  private estructura(texto: string, c: number, i: number): void {
    switch (this.estado) {
      case VALOR:
      case VALOR_O_CIERRE:
        if (c === 0x5d && this.estado === VALOR_O_CIERRE) {
          this.cerrar(texto, false, i);
          return;
        }
        this.empezarValor(c, i);
        return;
      case CLAVE_O_CIERRE:
      case CLAVE:
        if (c === 0x7d && this.estado === CLAVE_O_CIERRE) {
          this.cerrar(texto, true, i);
          return;
        }
        if (c !== 0x22) throw new JsonInvalido();
        this.esClave = true;
        this.estado = TEXTO;
        if (this.pila.length === 1 && this.raizObjeto) this.capturar(CLAVE_RAIZ, i);
        else if (this.pila.length === 2 && this.dataAbierta) this.capturar(CLAVE_DATA, i);
        return;
      case DOS_PUNTOS:
        if (c !== 0x3a) throw new JsonInvalido();
        this.estado = VALOR;
        return;
      case TRAS_VALOR: {
        const enObjeto = this.pila[this.pila.length - 1];
        if (c === 0x2c) this.estado = enObjeto ? CLAVE : VALOR;
        else if (c === (enObjeto ? 0x7d : 0x5d)) this.cerrar(texto, enObjeto, i);
        else throw new JsonInvalido();
        return;
      }
      default:
        // FIN: only spaces may follow the value.
        throw new JsonInvalido();
    }
  }

  private empezarValor(c: number, i: number): void {
    const profundidad = this.pila.length;
    if (profundidad === 0) {
      this.raizObjeto = c === 0x7b;
    } else if (profundidad === 1 && this.raizObjeto) {
      if (this.claveRaiz === 'data') {
        this.oyente.data(c === 0x7b);
        this.dataAbierta = c === 0x7b;
      } else if (MIEMBROS_LEIDOS.has(this.claveRaiz)) {
        this.capturar(MIEMBRO, i);
      }
    } else if (profundidad === 2 && this.dataAbierta) {
      if (c === 0x5b) {
        this.oyente.tabla(this.claveData, null);
        this.tablaAbierta = true;
      } else {
        this.capturar(VALOR_TABLA, i);
      }
    } else if (profundidad === 3 && this.tablaAbierta) {
      this.capturar(FILA, i);
    }
    if (c === 0x7b || c === 0x5b) {
      this.pila.push(c === 0x7b);
      this.estado = c === 0x7b ? CLAVE_O_CIERRE : VALOR_O_CIERRE;
    } else if (c === 0x22) {
      this.esClave = false;
      this.estado = TEXTO;
    } else if (c === 0x2d || esDigito(c)) {
      this.estado = NUMERO;
      this.numero = c === 0x2d ? N_MENOS : c === 0x30 ? N_CERO : N_ENTERO;
    } else if (c === 0x74 || c === 0x66 || c === 0x6e) {
      this.estado = LITERAL;
      this.literal = c === 0x74 ? 'true' : c === 0x66 ? 'false' : 'null';
      this.enLiteral = 1;
    } else {
      throw new JsonInvalido();
    }
  }

  /** Whether `c` goes on the number under way (moving its state on). */
  private sigueNumero(c: number): boolean {
    const digito = esDigito(c);
    switch (this.numero) {
      case N_MENOS:
        if (!digito) return false;
        this.numero = c === 0x30 ? N_CERO : N_ENTERO;
        return true;
      case N_CERO:
      case N_ENTERO:
        if (digito && this.numero === N_ENTERO) return true;
        if (c === 0x2e) this.numero = N_PUNTO;
        else if (c === 0x65 || c === 0x45) this.numero = N_E;
        else return false;
        return true;
      case N_PUNTO:
        if (!digito) return false;
        this.numero = N_FRACCION;
        return true;
      case N_FRACCION:
        if (digito) return true;
        if (c !== 0x65 && c !== 0x45) return false;
        this.numero = N_E;
        return true;
      case N_E:
        if (c === 0x2b || c === 0x2d) this.numero = N_SIGNO_E;
        else if (digito) this.numero = N_EXPONENTE;
        else return false;
        return true;
      default:
        // After the exponent's sign a digit is due; in the exponent, more digits may come.
        if (!digito) return false;
        this.numero = N_EXPONENTE;
        return true;
    }
  }

  /** A text closed just before `fin`: a key waits for its colon, a value is done. */
  private finDeTexto(texto: string, fin: number): void {
    if (!this.esClave) {
      this.finDeValor(texto, fin);
      return;
    }
    this.estado = DOS_PUNTOS;
    if (this.captura === CLAVE_RAIZ || this.captura === CLAVE_DATA) {
      const nombre = JSON.parse(this.tomarCaptura(texto, fin)) as string;
      if (this.pila.length === 1) this.claveRaiz = nombre;
      else this.claveData = nombre;
    }
  }

  private cerrar(texto: string, objeto: boolean, i: number): void {
    this.pila.pop();
    const profundidad = this.pila.length;
    if (!objeto && profundidad === 2 && this.tablaAbierta) {
      this.tablaAbierta = false;
      this.oyente.finTabla();
    } else if (objeto && profundidad === 1 && this.dataAbierta) {
      this.dataAbierta = false;
      this.oyente.finData();
    }
    this.finDeValor(texto, i + 1);
  }

  /** A value ended just before `fin`: what follows it, and the captured text when it was this value. */
  private finDeValor(texto: string, fin: number): void {
    this.estado = this.pila.length === 0 ? FIN : TRAS_VALOR;
    if (this.captura === NADA || this.pila.length !== this.profundidadCaptura) return;
    const captura = this.captura;
    const valor = this.tomarCaptura(texto, fin);
    if (captura === FILA) this.oyente.fila(valor);
    else if (captura === VALOR_TABLA) this.oyente.tabla(this.claveData, valor);
    else if (captura === MIEMBRO) this.oyente.miembro(this.claveRaiz, valor);
  }

  private capturar(que: number, i: number): void {
    this.captura = que;
    this.profundidadCaptura = this.pila.length;
    this.partes = [];
    this.inicio = i;
  }

  private tomarCaptura(texto: string, fin: number): string {
    const pieza = texto.slice(this.inicio, fin);
    const valor = this.partes.length > 0 ? this.partes.join('') + pieza : pieza;
    this.captura = NADA;
    this.partes = [];
    return valor;
  }
}

/**
 * Whether a text that is not JSON was cut short: it ends inside a text or with an object or list
 * still open, counted over the whole text whatever else is wrong in it (every engine words its
 * parse error its own way). Fed in pieces like the reader; `vacio`: nothing but spaces came.
 */
export class CorteDeTexto {
  private abiertos = 0;
  private enTexto = false;
  private saltar = false;
  private soloEspacios = true;

  escribir(texto: string): void {
    if (this.soloEspacios && !/^\s*$/.test(texto)) this.soloEspacios = false;
    for (let i = 0; i < texto.length; i++) {
      if (this.saltar) {
        this.saltar = false;
        continue;
      }
      const c = texto.charCodeAt(i);
      if (this.enTexto) {
        if (c === 0x5c) this.saltar = true;
        else if (c === 0x22) this.enTexto = false;
      } else if (c === 0x22) this.enTexto = true;
      else if (c === 0x7b || c === 0x5b) this.abiertos += 1;
      else if (c === 0x7d || c === 0x5d) this.abiertos -= 1;
    }
  }

  get vacio(): boolean {
    return this.soloEspacios;
  }

  get cortado(): boolean {
    return this.enTexto || this.abiertos > 0;
  }
}

/** Bytes read at a time: large enough that reading costs little, small enough to stay out of memory's way. */
export const BYTES_POR_LECTURA = 1 << 20;

/**
 * The text of a chosen file, decoded in pieces as a file reader decodes it (UTF-8, or UTF-16 when its
 * byte order mark says so; the mark itself left out), a piece for each `siguiente`, up to the size
 * the file had when it was chosen; `leidos` counts the bytes read so far.
 */
export class TextoDeArchivo {
  leidos = 0;
  private decodificador: TextDecoder | undefined;

  constructor(
    private readonly elegido: ArchivoElegido,
    private readonly bytesPorLectura = BYTES_POR_LECTURA,
  ) {}

  /** The next piece of text, or null at the end of the file. */
  async siguiente(): Promise<string | null> {
    const { tamano } = this.elegido;
    this.decodificador ??= new TextDecoder(codificacion(await bytesDeParte(this.elegido, 0, 2)));
    while (this.leidos < tamano) {
      const hasta = Math.min(tamano, this.leidos + this.bytesPorLectura);
      const bytes = await bytesDeParte(this.elegido, this.leidos, hasta);
      this.leidos = hasta;
      const texto = this.decodificador.decode(bytes, { stream: hasta < tamano });
      if (texto !== '') return texto;
    }
    return null;
  }
}

/** Hands each piece of a chosen file's text to `alTexto`, with the bytes read so far. */
export async function leerTextoPorPartes(
  elegido: ArchivoElegido,
  alTexto: (texto: string, leidos: number) => void,
  bytesPorLectura?: number,
): Promise<void> {
  const texto = new TextoDeArchivo(elegido, bytesPorLectura);
  for (let pieza = await texto.siguiente(); pieza !== null; pieza = await texto.siguiente()) alTexto(pieza, texto.leidos);
}

/** The encoding a byte order mark at the start names; UTF-8 otherwise. */
function codificacion(inicio: Uint8Array): string {
  if (inicio[0] === 0xfe && inicio[1] === 0xff) return 'utf-16be';
  if (inicio[0] === 0xff && inicio[1] === 0xfe) return 'utf-16le';
  return 'utf-8';
}
