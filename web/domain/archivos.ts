// A file the user chose, read. The browser reads a chosen file only when asked, so one changed,
// moved or deleted since it was chosen fails then, and says so in its own English words, which
// differ by browser ("The requested file could not be read, typically due to permission problems
// that have occurred after a reference to a file was acquired."). Every read of a chosen file goes
// through here: whatever the browser said, the user reads one Spanish sentence, and the browser's
// words stay its detail.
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

/** What a FileReader read, or its failure. */
function conLector<T>(leer: (lector: FileReader) => void): Promise<T> {
  return new Promise((resolve, reject) => {
    const lector = new FileReader();
    lector.onload = () => resolve(lector.result as T);
    lector.onerror = () => reject(lector.error ?? new Error('FileReader error'));
    leer(lector);
  });
}

/** The bytes of a file, or of a part of one: through `arrayBuffer` where the engine's Blob has it, else a FileReader. */
export async function bytesDeArchivo(archivo: Blob): Promise<Uint8Array> {
  try {
    const bytes =
      typeof archivo.arrayBuffer === 'function'
        ? await archivo.arrayBuffer()
        : await conLector<ArrayBuffer>((lector) => lector.readAsArrayBuffer(archivo));
    return new Uint8Array(bytes);
  } catch (error) {
    throw new ArchivoIlegible(error);
  }
}

/** A file as a data URL ("data:image/png;base64,…"). */
export async function dataUrlDeArchivo(archivo: Blob): Promise<string> {
  try {
    return String(await conLector<string>((lector) => lector.readAsDataURL(archivo)));
  } catch (error) {
    throw new ArchivoIlegible(error);
  }
}
