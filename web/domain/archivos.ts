// A file the user chose, read. The browser reads a chosen file only when asked, so one changed,
// moved or deleted since it was chosen fails then, and says so in its own English words, which
// differ by browser ("The requested file could not be read, typically due to permission problems
// that have occurred after a reference to a file was acquired."; "A requested file or directory
// could not be found at the time an operation was processed." for one that is gone). Every read of
// a chosen file goes through here: whatever the browser said, the user reads one Spanish sentence,
// and the browser's words stay its detail.
//
// Nor does a file gone since it was chosen always fail: Chromium takes a chosen file's size at the
// first time it is asked (its `size`, `lastModified` or a `slice`), and a file gone by then has 0
// bytes and parts that read empty, without a word. So the size is taken where the choice happens
// (`ArchivoElegido`), and a read that does not give back the bytes the file had then is a failed
// read too. A file already gone when the page took it still has 0 bytes; only a read of it whole
// tells it from one that was empty, so a file of no bytes is always read whole.
import { FalloExplicado, textoDeError } from './errores';

export const ARCHIVO_ILEGIBLE =
  'No se pudo leer el archivo: puede que haya cambiado, se haya movido o borrado después de elegirlo, o que no haya permiso para leerlo. Elegilo de nuevo.';

/** A chosen file that could not be read; the browser's words are its detail. */
export class ArchivoIlegible extends FalloExplicado {
  constructor(causa: unknown) {
    super(ARCHIVO_ILEGIBLE, textoDeError(causa), { cause: causa });
    this.name = 'ArchivoIlegible';
  }
}

/**
 * A file as the user chose it, with the size it had then. Made where the choice happens (an input's
 * change, a drop), before anything waits: a question on screen gives the user time to move the file.
 */
export class ArchivoElegido {
  /** Bytes the file had when it was chosen. */
  readonly tamano: number;

  constructor(readonly archivo: Blob) {
    this.tamano = archivo.size;
  }
}

/** What a FileReader read, or its failure. */
function conLector<T>(leer: (lector: FileReader) => void): Promise<T> {
  return new Promise((resolve, reject) => {
    const lector = new FileReader();
    lector.onload = () => resolve(lector.result as T);
    lector.onerror = () => reject(lector.error ?? new Error('FileReader error'));
    leer(lector);
  });
}

/** The bytes of a blob: through `arrayBuffer` where the engine's Blob has it, else a FileReader. */
async function leer(blob: Blob): Promise<Uint8Array<ArrayBuffer>> {
  const bytes =
    typeof blob.arrayBuffer === 'function'
      ? await blob.arrayBuffer()
      : await conLector<ArrayBuffer>((lector) => lector.readAsArrayBuffer(blob));
  return new Uint8Array(bytes);
}

/** `parte` read, which must give `esperados` bytes: other than that, the file is no longer the one chosen. */
async function leerEsperando(elegido: ArchivoElegido, parte: Blob, esperados: number): Promise<Uint8Array<ArrayBuffer>> {
  let bytes;
  try {
    bytes = await leer(parte);
  } catch (error) {
    throw new ArchivoIlegible(error);
  }
  if (bytes.length !== esperados) {
    throw new ArchivoIlegible(new Error(`Al elegirlo tenía ${elegido.tamano} bytes; ahora se leyeron ${bytes.length} de los ${esperados} pedidos.`));
  }
  return bytes;
}

/** The bytes of a chosen file, whole. */
export function bytesDeArchivo(elegido: ArchivoElegido): Promise<Uint8Array<ArrayBuffer>> {
  return leerEsperando(elegido, elegido.archivo, elegido.tamano);
}

/** The bytes from `desde` up to `hasta` (not included) of a chosen file, as far as it went when chosen. */
export function bytesDeParte(elegido: ArchivoElegido, desde: number, hasta: number): Promise<Uint8Array<ArrayBuffer>> {
  // A file of no bytes is read whole: one gone before its size was first asked has none too, and
  // its parts read empty without a word, where a whole read fails.
  if (elegido.tamano === 0) return bytesDeArchivo(elegido);
  const inicio = Math.max(0, desde);
  const fin = Math.min(hasta, elegido.tamano);
  return leerEsperando(elegido, elegido.archivo.slice(inicio, Math.max(inicio, fin)), Math.max(0, fin - inicio));
}

/** A chosen file as a data URL ("data:image/png;base64,…"), as a FileReader writes one. */
export async function dataUrlDeArchivo(elegido: ArchivoElegido): Promise<string> {
  const bytes = await bytesDeArchivo(elegido);
  let binario = '';
  // A piece at a time: a whole file as the arguments of one call overflows the engine's stack.
  for (let i = 0; i < bytes.length; i += 0x8000) binario += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${elegido.archivo.type || 'application/octet-stream'};base64,${btoa(binario)}`;
}
