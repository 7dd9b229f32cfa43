// Test support: a file the user chose, which can then be replaced on disk. The browser fails every
// later read of it, as Chromium does, with a NotReadableError in its own English words; in Node as
// in the simulated browser, whose files read only through a FileReader.

/** What Chromium says when it reads a chosen file that was replaced since. */
export const PALABRAS_DEL_NAVEGADOR =
  'The requested file could not be read, typically due to permission problems that have occurred after a reference to a file was acquired.';

const ilegible = () => new DOMException(PALABRAS_DEL_NAVEGADOR, 'NotReadableError');

/** A part of a replaced file: every read of it fails. */
class ParteIlegible extends Blob {
  override arrayBuffer(): Promise<ArrayBuffer> {
    return Promise.reject(ilegible());
  }

  override slice(): Blob {
    return new ParteIlegible();
  }
}

export class ArchivoElegido extends File {
  private reemplazado = false;

  /** The file on disk is replaced: from now on every read of it, whole or of a part, fails. */
  reemplazar(): void {
    this.reemplazado = true;
  }

  override slice(inicio?: number, fin?: number, tipo?: string): Blob {
    return this.reemplazado ? new ParteIlegible() : super.slice(inicio, fin, tipo);
  }

  override arrayBuffer(): Promise<ArrayBuffer> {
    if (this.reemplazado) return Promise.reject(ilegible());
    const todo = super.slice();
    if (typeof todo.arrayBuffer === 'function') return todo.arrayBuffer();
    return new Promise((resolve, reject) => {
      const lector = new FileReader();
      lector.onload = () => resolve(lector.result as ArrayBuffer);
      lector.onerror = () => reject(lector.error);
      lector.readAsArrayBuffer(todo);
    });
  }
}
