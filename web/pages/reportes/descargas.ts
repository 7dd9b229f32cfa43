// Files the pages hand to the user: a blob saved under a name through the browser's download
// (the desktop window's host asks where to save it). CSV files open right in spreadsheet programs
// thanks to the byte order mark in front.

/** How long the object address stays valid after the click; the save reads it meanwhile. */
const VIDA_DIRECCION_MS = 60_000;

export function descargarBlob(blob: Blob, nombre: string): void {
  const direccion = URL.createObjectURL(blob);
  const enlace = document.createElement('a');
  enlace.href = direccion;
  enlace.download = nombre;
  enlace.rel = 'noopener';
  enlace.style.display = 'none';
  document.body.appendChild(enlace);
  enlace.click();
  enlace.remove();
  setTimeout(() => URL.revokeObjectURL(direccion), VIDA_DIRECCION_MS);
}

/** The CSV as a UTF-8 file with the byte order mark. */
export function blobCsv(texto: string): Blob {
  return new Blob(['\uFEFF', texto], { type: 'text/csv;charset=utf-8;' });
}

export function descargarCsv(texto: string, nombre: string): void {
  descargarBlob(blobCsv(texto), nombre);
}
