// Test support: a file the user chose, as Chromium holds one (seen in Chromium 156), whose file on
// disk can then be replaced or deleted. Chromium takes a chosen file's size the first time it is
// asked (its `size`, or a `slice`), and reads the disk only when asked to read:
// - replaced (its time of change moved): every later read, whole or of a part, fails with a
//   NotReadableError;
// - deleted or moved away: every later read fails with a NotFoundError, except that a file whose
//   size was first asked after it was gone has 0 bytes, and its parts read empty without a word.
// In Node as in the simulated browser, whose files read only through a FileReader.

/** What Chromium says when it reads a chosen file that was replaced since. */
export const PALABRAS_DEL_NAVEGADOR =
  'The requested file could not be read, typically due to permission problems that have occurred after a reference to a file was acquired.';

/** What Chromium says when it reads a chosen file that was deleted or moved since. */
export const PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA = 'A requested file or directory could not be found at the time an operation was processed.';

type EnDisco = 'igual' | 'reemplazado' | 'borrado';

/** The bytes of a blob of this engine, whichever way it reads them. */
function leerBlob(blob: Blob): Promise<ArrayBuffer> {
  if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer();
  return new Promise((resolve, reject) => {
    const lector = new FileReader();
    lector.onload = () => resolve(lector.result as ArrayBuffer);
    lector.onerror = () => reject(lector.error);
    lector.readAsArrayBuffer(blob);
  });
}

/** A part of a chosen file: read from the disk when asked, as the file is. */
class ParteEnDisco extends Blob {
  constructor(
    private readonly de: ArchivoEnDisco,
    private readonly contenido: Blob,
  ) {
    super([contenido]);
  }

  override arrayBuffer(): Promise<ArrayBuffer> {
    return this.de.leerDelDisco(this.contenido);
  }

  override slice(inicio?: number, fin?: number, tipo?: string): Blob {
    return new ParteEnDisco(this.de, this.contenido.slice(inicio, fin, tipo));
  }
}

export class ArchivoEnDisco extends File {
  private enDisco: EnDisco = 'igual';
  private tamanoTomado: number | null = null;
  /** Reads of the file or of a part of it, begun. */
  lecturas = 0;

  /** The file on disk is replaced: from now on every read of it, whole or of a part, fails. */
  reemplazar(): void {
    this.enDisco = 'reemplazado';
  }

  /** The file on disk is deleted (or moved away). */
  borrar(): void {
    this.enDisco = 'borrado';
  }

  override get size(): number {
    this.tamanoTomado ??= this.enDisco === 'borrado' ? 0 : super.size;
    return this.tamanoTomado;
  }

  override slice(inicio?: number, fin?: number, tipo?: string): Blob {
    // A part is cut out of the size the browser took, whatever the disk holds now.
    const tomado = this.size;
    if (tomado === 0) return new Blob([], { type: tipo });
    const [desde, hasta] = [inicio ?? 0, fin ?? tomado].map((n) => (n < 0 ? Math.max(0, tomado + n) : Math.min(n, tomado)));
    return new ParteEnDisco(this, super.slice(desde, Math.max(desde, hasta), tipo));
  }

  override arrayBuffer(): Promise<ArrayBuffer> {
    return this.leerDelDisco(super.slice(0, this.size));
  }

  /** `contenido` as the disk gives it now. */
  leerDelDisco(contenido: Blob): Promise<ArrayBuffer> {
    this.lecturas += 1;
    if (this.enDisco === 'reemplazado') return Promise.reject(new DOMException(PALABRAS_DEL_NAVEGADOR, 'NotReadableError'));
    if (this.enDisco === 'borrado') return Promise.reject(new DOMException(PALABRAS_DE_UN_ARCHIVO_QUE_NO_ESTA, 'NotFoundError'));
    return leerBlob(contenido);
  }
}
