// Reading a payment screenshot with OCR. The engine, its WebAssembly core and the Spanish and
// English language data ship with the application (the `ocr/` folder of the build); nothing is
// fetched from elsewhere, so the reading works offline in the desktop window and the browser.
import { bytesDeArchivo, type ArchivoElegido } from '../archivos';
import { parsearEvidenciaPago, type EvidenciaPago } from './pagos';

export type Progreso = (fraccion: number, etiqueta: string) => void;

/** Where the engine's files are. Absent entries keep the engine's own choice (as under Node). */
export interface RecursosOcr {
  workerPath?: string;
  corePath?: string;
  langPath: string;
}

export const IDIOMAS_OCR = 'spa+eng';
/** The build's folder of the OCR files; the names inside it are fixed. */
export const CARPETA_OCR = '/ocr';

// The smallest module that uses a SIMD instruction: engines that validate it run the faster core.
const MODULO_SIMD = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

function conSimd(): boolean {
  try {
    return WebAssembly.validate(MODULO_SIMD);
  } catch {
    return false;
  }
}

/** The files shipped with the web application, resolved against the page's own origin. */
export function recursosDeLaApp(origen: string = globalThis.location?.origin ?? ''): RecursosOcr {
  const carpeta = `${origen}${CARPETA_OCR}`;
  return {
    workerPath: `${carpeta}/worker.min.js`,
    corePath: `${carpeta}/${conSimd() ? 'tesseract-core-simd-lstm.wasm.js' : 'tesseract-core-lstm.wasm.js'}`,
    langPath: carpeta,
  };
}

type Tesseract = typeof import('tesseract.js');
let motor: Promise<Tesseract> | null = null;

/** The library, loaded on first use and shared by every later reading. */
function cargarMotor(): Promise<Tesseract> {
  motor ??= import('tesseract.js').then((m) => ((m as unknown as { default?: Tesseract }).default ?? m) as Tesseract);
  motor.catch(() => {
    motor = null;
  });
  return motor;
}

/** A screenshot: a chosen file, or bytes already in memory. */
export type ImagenOcr = ArchivoElegido | Uint8Array;

export const NO_ES_IMAGEN = 'Ese archivo no es una imagen. Elegí una foto o captura de pantalla en JPG, PNG, WEBP, GIF o BMP.';

/** Whether the first bytes of a file are those of an image format the OCR reads. */
export function esImagen(cabecera: Uint8Array): boolean {
  const empieza = (...bytes: number[]) => bytes.every((b, i) => cabecera[i] === b);
  const ascii = (desde: number, texto: string) => [...texto].every((c, i) => cabecera[desde + i] === c.charCodeAt(0));
  return (
    empieza(0xff, 0xd8, 0xff) || // JPEG
    empieza(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a) || // PNG
    ascii(0, 'GIF8') ||
    (ascii(0, 'RIFF') && ascii(8, 'WEBP')) ||
    ascii(0, 'BM') ||
    empieza(0x49, 0x49, 0x2a, 0x00) || // TIFF, little end first
    empieza(0x4d, 0x4d, 0x00, 0x2a) // TIFF, big end first
  );
}

/** The text of an image, read with the Spanish and English models together, with its progress. */
export async function leerTextoImagen(imagen: ImagenOcr, progreso?: Progreso, recursos?: RecursosOcr): Promise<string> {
  // The file is read once, here, and the engine works on these bytes: left to read the file
  // itself, it would read it again later, and a file changed or gone by then fails in its words.
  const bytes = imagen instanceof Uint8Array ? imagen : await bytesDeArchivo(imagen);
  // The engine takes half a minute to give up on a file that is no image, and then says so in
  // English: the file is looked at first.
  if (!esImagen(bytes.subarray(0, 16))) throw new Error(NO_ES_IMAGEN);
  progreso?.(0.05, 'cargando OCR');
  const tesseract = await cargarMotor();
  const r = recursos ?? recursosDeLaApp();
  let fallo: unknown = null;
  const worker = await tesseract.createWorker(IDIOMAS_OCR, 1, {
    ...(r.workerPath ? { workerPath: r.workerPath, workerBlobURL: false } : {}),
    ...(r.corePath ? { corePath: r.corePath } : {}),
    langPath: r.langPath,
    gzip: true,
    // Read from the shipped files every time: no copy in the browser's storage or on disk.
    cacheMethod: 'none',
    logger: (m: { status: string; progress: number }) => {
      if (m.status === 'recognizing text' && typeof m.progress === 'number') progreso?.(0.1 + 0.9 * m.progress, 'leyendo texto');
      else progreso?.(0.1, m.status);
    },
    errorHandler: (error: unknown) => {
      fallo = error;
    },
  });
  try {
    const { data } = await worker.recognize(bytes as Parameters<typeof worker.recognize>[0]);
    if (fallo) throw fallo instanceof Error ? fallo : new Error(String(fallo));
    progreso?.(1, 'listo');
    return data.text;
  } finally {
    await worker.terminate();
  }
}

/** A screenshot read as payment evidence. */
export async function leerPantallazo(imagen: ImagenOcr, progreso?: Progreso, recursos?: RecursosOcr): Promise<EvidenciaPago> {
  return parsearEvidenciaPago(await leerTextoImagen(imagen, progreso, recursos), 'ocr');
}
