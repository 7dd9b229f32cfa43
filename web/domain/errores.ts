// How a failure reads to the user. The database engines refuse a repeated unique value with their
// own English text ("UNIQUE constraint failed: usuario.email"); the user is told instead what
// already exists, in Spanish.
import { capitalizar } from './valores';

/**
 * What a clash on each unique key means, by "table.column" as the engine names it. A key over
 * several columns is named by all of them in the index's order ("cliente.empresa_id,
 * cliente.tipo_documento, cliente.numero_documento"), so such a key is listed here by its
 * distinctive column only: the company column is shared by many keys and says nothing.
 */
const DUPLICADOS: Readonly<Record<string, string>> = {
  'usuario.email': 'Ya existe un usuario con ese correo',
  'empresa.nit': 'Ya existe una empresa con ese NIT',
  'empresa.cloud_id': 'Esa empresa de la nube ya está vinculada a otra empresa local',
  'usuario_empresa.usuario_id': 'Ese usuario ya tiene un rol en esa empresa',
  'cliente.numero_documento': 'Ya existe un cliente con ese documento',
  'proveedor.numero_documento': 'Ya existe un proveedor con ese documento',
  'empleado.numero_documento': 'Ya existe un empleado con ese documento',
  'producto.codigo': 'Ya existe un producto con ese código',
  'presupuesto.categoria': 'Ya existe un presupuesto para esa categoría',
  'receta_item.insumo_id': 'Ese insumo ya está en la receta',
  'producto_modificador_grupo.grupo_id': 'Ese grupo de modificadores ya está asignado a ese producto',
  'nomina_periodo.fecha_inicio': 'Ya existe un período de nómina con esas fechas',
  'factura.numero': 'Ya existe una factura con ese número',
  'nota_fiscal.numero': 'Ya existe una nota con ese número',
  'impuesto.codigo_dian': 'Ya existe ese impuesto con esa tarifa',
  'pago_entrante.transaccion_id': 'Ese pago ya está registrado',
  'gasto.sync_uid': 'Ese gasto ya está registrado',
};

const DUPLICADO_GENERICO = 'Ya existe un registro con esos datos';

/** The raw text of a failure, whatever shape it came in (an Error, a bridge's plain text, an object with a message). */
export function textoDeError(error: unknown): string {
  return texto(error);
}

function texto(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** Whether a failure is the refusal of a repeated unique value. */
export function esDuplicado(error: unknown): boolean {
  return /UNIQUE constraint failed/i.test(texto(error));
}

/** The "table.column" names of a unique clash, in the engine's order; empty for any other failure. */
function columnasDuplicadas(error: unknown): string[] {
  const m = /UNIQUE constraint failed:\s*([^\n]+)/i.exec(texto(error));
  if (!m) return [];
  return m[1]
    .split(',')
    .map((c) => /^\s*(\w+\.\w+)/.exec(c)?.[1] ?? '')
    .filter((c) => c !== '');
}

/** The sentence a unique clash is shown with, or null when the failure is no such clash. */
export function mensajeDuplicado(error: unknown): string | null {
  if (!esDuplicado(error)) return null;
  const columnas = columnasDuplicadas(error);
  for (const columna of columnas) {
    const mensaje = DUPLICADOS[columna];
    if (mensaje) return mensaje;
  }
  return DUPLICADO_GENERICO;
}

/** What each cloud table holds, as a refusal of its rows names it, and the pronoun that stands for it. */
const DATOS_NUBE: Readonly<Record<string, { datos: string; pronombre: 'los' | 'las' }>> = {
  empresa: { datos: 'los datos de la empresa', pronombre: 'los' },
  cliente: { datos: 'los clientes', pronombre: 'los' },
  producto: { datos: 'los productos', pronombre: 'los' },
  factura: { datos: 'las facturas', pronombre: 'las' },
  gasto: { datos: 'los gastos', pronombre: 'los' },
};

/** What the engine names in a clash of the schema, with its article. */
const OBJETOS_SQL: Readonly<Record<string, string>> = {
  table: 'la tabla',
  index: 'el índice',
  view: 'la vista',
  trigger: 'el disparador',
  name: 'la columna',
};

/**
 * The browser's and the engine's own words for failures a user can cause, each with the Spanish
 * sentence that says what to do. The raw text stays available through `detalleDeError`.
 */
const TRADUCCIONES: readonly [RegExp, (m: RegExpExecArray) => string][] = [
  // The browser database's engine is WebAssembly: a browser that cannot load or run it says so in
  // its own words (before the network rule: its failed download names a fetch too).
  [
    /WebAssembly|\bwasm\b|^Aborted\(/i,
    () => 'El navegador no pudo cargar el motor de la base de datos. Recargá la página; si sigue igual, actualizá el navegador o probá con otro.',
  ],
  // The desktop's remote-sync client refuses an address before the token leaves, in a sentence of
  // its own behind its transport prefix.
  [/^http: (la dirección [\s\S]*?)\.?$/, (m) => `${capitalizar(m[1])}.`],
  // The cloud's sign-in service and its access rules answer in English.
  [/^Invalid login credentials$/i, () => 'El correo o la contraseña no son correctos. Revisalos y probá de nuevo.'],
  [
    /^Email not confirmed$/i,
    () => 'Tu correo todavía no está confirmado. Abrí el enlace que te llegó por correo y probá de nuevo.',
  ],
  [
    /new row violates row-level security policy (?:\(USING expression\) )?for table "?(\w+)"?/i,
    (m) => {
      const { datos, pronombre } = DATOS_NUBE[m[1]] ?? { datos: `los datos de ${m[1]}`, pronombre: 'los' };
      return `La nube no aceptó ${datos}: tu cuenta de la nube no tiene permiso para cambiar${pronombre} en esta empresa.`;
    },
  ],
  [
    /Failed to fetch|NetworkError when attempting to fetch|^Load failed$|fetch failed/i,
    () => 'No se pudo conectar. Revisá la conexión a internet (o que el equipo servidor esté encendido) y probá de nuevo.',
  ],
  [
    /in JSON at position|Unexpected token .* JSON|Unexpected end of JSON|is not valid JSON|JSON\.parse|Expected property name/i,
    () => 'El archivo o la respuesta no tiene el formato esperado. Revisá que sea el archivo correcto y probá de nuevo.',
  ],
  [
    /Error attempting to read image/i,
    () => 'No se pudo leer la imagen. Elegí una foto o captura de pantalla en JPG o PNG y probá de nuevo.',
  ],
  [
    /reading 'digest'|reading 'subtle'|crypto\.subtle|reading 'writeText'|reading 'clipboard'/,
    () =>
      'Esto necesita la app de escritorio o una dirección segura (https): en la dirección de la red local el navegador no lo permite. Hacelo desde la app de escritorio.',
  ],
  [
    /table (\w+) has no column named (\w+)/,
    (m) =>
      `Los datos no coinciden con esta versión de QELO App (a la tabla ${m[1]} le falta la columna ${m[2]}). Actualizá la app en este equipo y probá de nuevo.`,
  ],
  // Data made by another version (or half brought up to date) that an update of this one cannot apply to.
  [
    /(table|index|view|trigger) "?([\w.]+)"? already exists|duplicate column (name): (\w+)/,
    (m) =>
      `Los datos guardados no coinciden con esta versión de QELO App (ya tienen ${OBJETOS_SQL[m[1] ?? m[3]]} ${m[2] ?? m[4]}), así que no se pudieron poner al día. Los datos no se tocaron: pedí ayuda a soporte.`,
  ],
  [
    /no such (?:table|column): ([\w.]+)/,
    (m) => `Los datos no coinciden con esta versión de QELO App (falta ${m[1]}). Actualizá la app en este equipo y probá de nuevo.`,
  ],
  // The engine's refusals of a row: what is wrong with the data, in words a user can act on.
  [/NOT NULL constraint failed: (\w+)\.(\w+)/, (m) => `Falta un dato obligatorio: ${m[2]} (${m[1]}) está vacío.`],
  [/NOT NULL constraint failed/, () => 'Falta un dato obligatorio: uno de los campos está vacío.'],
  [/CHECK constraint failed/, () => 'Un dato tiene un valor que no está permitido.'],
  [
    /FOREIGN KEY constraint failed/,
    () => 'Un registro apunta a otro que no existe, o todavía lo usan otros registros.',
  ],
  [/datatype mismatch/, () => 'Un dato no es del tipo esperado (por ejemplo, un texto donde va un número).'],
  [/string or blob too big|too many SQL variables/, () => 'Los datos son demasiado grandes para guardarlos de una vez.'],
  [
    /database is locked|database table is locked|SQLITE_BUSY/,
    () => 'La base de datos está ocupada con otra operación. Esperá un momento y probá de nuevo.',
  ],
  [
    /database or disk is full|QuotaExceededError|quota (?:has been )?exceeded/i,
    () => 'No queda espacio para guardar los datos en este equipo. Liberá espacio y probá de nuevo.',
  ],
  [/attempt to write a readonly database/, () => 'La base de datos está abierta solo para lectura: no se pudo guardar.'],
  [
    /database disk image is malformed|file is not a database/,
    () => 'El archivo de la base de datos está dañado. Restaurá un backup o pedí ayuda a soporte.',
  ],
  [/disk I\/O error/, () => 'El equipo no pudo leer o escribir la base de datos (error de disco). Probá de nuevo.'],
  // Any other refusal in the engine's own words still reads as a sentence; its text is the detail.
  [/SQLITE_[A-Z]+|constraint failed|SQL logic error|syntax error/, () => 'La base de datos rechazó la operación.'],
];

/**
 * A failure told in a sentence of the app's own, with the raw text that caused it (the engine's,
 * the browser's) kept apart for the detail line: never glued into the sentence.
 */
export class FalloExplicado extends Error {
  constructor(
    frase: string,
    readonly detalle: string | null,
    opciones?: { cause?: unknown },
  ) {
    super(frase, opciones);
    this.name = 'FalloExplicado';
  }
}

/**
 * `frase` as a failure whose detail is what `causa` said; the sentence of the cause itself (see
 * `mensajeDeError`) can be put into `frase` by the caller.
 */
export function falloExplicado(frase: string, causa: unknown): FalloExplicado {
  return new FalloExplicado(frase, texto(causa), { cause: causa });
}

/** The text to show for any failure: a unique clash or a foreign text in Spanish, anything else as it came. */
export function mensajeDeError(error: unknown): string {
  if (error instanceof FalloExplicado) return error.message;
  const duplicado = mensajeDuplicado(error);
  if (duplicado) return duplicado;
  const crudo = texto(error);
  for (const [patron, frase] of TRADUCCIONES) {
    const m = patron.exec(crudo);
    if (m) return frase(m);
  }
  return crudo;
}

/**
 * A failure that must reach the user in a sentence of the app's own whatever it said (a screen
 * that stands in for the whole app, such as a database that cannot be opened): the rules' sentence
 * when they know the text, else `frase`; the raw text stays its detail either way.
 */
export function explicarFallo(error: unknown, frase: string): FalloExplicado {
  if (error instanceof FalloExplicado) return error;
  const crudo = texto(error);
  const dicho = mensajeDeError(error);
  return new FalloExplicado(dicho !== crudo ? dicho : frase, crudo, { cause: error });
}

/** The raw text of a failure, for a detail line or the log, when the shown sentence is not it; else null. */
export function detalleDeError(error: unknown): string | null {
  if (error instanceof FalloExplicado) return error.detalle !== error.message ? error.detalle : null;
  const crudo = texto(error);
  return crudo === mensajeDeError(error) ? null : crudo;
}

// ---------------------------------------------------------------------------------------------
// The cloud service: its table service and its sign-in service answer in English, with an HTTP
// status (0 when no answer came at all). The user reads a sentence; the service's own words, with
// the status, stay the detail.

/** A failure of the cloud service. `sinConexion`: no answer came (the network, or no reply in time). */
export class FalloNube extends FalloExplicado {
  constructor(
    frase: string,
    detalle: string | null,
    readonly status: number | null,
    readonly sinConexion: boolean,
    opciones?: { cause?: unknown },
  ) {
    super(frase, detalle, opciones);
    this.name = 'FalloNube';
  }
}

/** What the cloud's client libraries hand over for a failure, whatever the service. */
interface RespuestaNube {
  message?: unknown;
  msg?: unknown;
  code?: unknown;
  details?: unknown;
  hint?: unknown;
  status?: unknown;
}

/** A line of a stack trace, as V8 ("    at fn (url:2:17)") or the other engines ("fn@url:2:17") write it. */
const LINEA_DE_PILA = /^\s*at\s|@\S*:\d+:\d+\s*$/;

/**
 * `texto` without the lines of a stack trace, nor a repetition of the failure's own text: the
 * table client hands an unanswered request's stack over as its details, and the page's minified
 * code tells the user nothing.
 */
function sinPilaDeLlamadas(texto: string, crudo: string): string {
  const lineas = texto
    .split('\n')
    .filter((l) => !LINEA_DE_PILA.test(l))
    .map((l) => l.trim())
    .filter((l) => l !== '' && l !== crudo);
  return lineas.join(' ');
}

const SESION_NUBE_VENCIDA =
  'Tu sesión de la nube venció y no se pudo renovar. Cerrá sesión y entrá de nuevo con tu cuenta de la nube.';

/**
 * A failure answered by the cloud service (or no answer), as a sentence with the service's text
 * and status as the detail. `status` is the answer's HTTP status when the failure does not carry it.
 */
export function falloDeNube(error: unknown, status?: number | null): FalloNube {
  if (error instanceof FalloNube) return error;
  const r: RespuestaNube = typeof error === 'object' && error !== null ? (error as RespuestaNube) : {};
  const crudo = typeof r.message === 'string' ? r.message : typeof r.msg === 'string' ? r.msg : texto(error);
  const conCodigo = typeof r.code === 'string' && r.code !== '' ? r.code : null;
  const estado = typeof r.status === 'number' ? r.status : (status ?? null);
  const extras = [r.details, r.hint]
    .map((x) => (typeof x === 'string' ? sinPilaDeLlamadas(x, crudo) : ''))
    .filter((x) => x !== '');
  const detalle = [estado ? `HTTP ${estado}` : null, conCodigo, crudo, ...extras].filter(Boolean).join(' · ');
  const sinRespuesta =
    estado === 0 ||
    /Failed to fetch|NetworkError|fetch failed|^Load failed$|no respondió a tiempo|AbortError|aborted/i.test(crudo);

  let frase: string;
  if (sinRespuesta) {
    frase = 'No se pudo conectar con la nube. Revisá la conexión a internet y probá de nuevo.';
  } else if (conCodigo === 'PGRST303' || /JWT expired|token is expired/i.test(crudo)) {
    frase = SESION_NUBE_VENCIDA;
  } else if (estado !== null && estado >= 500) {
    frase = `El servicio de la nube tuvo un error (${estado}). Probá de nuevo en unos minutos.`;
  } else {
    const traducida = mensajeDeError(crudo);
    frase = traducida !== crudo ? traducida : `La nube rechazó la operación${estado ? ` (error ${estado})` : ''}.`;
  }
  return new FalloNube(frase, detalle || null, estado, sinRespuesta, { cause: error });
}

// ---------------------------------------------------------------------------------------------
// The e-invoicing provider. Its client answers with short technical texts ("http: …", "api: 422 —
// {…}", "autenticación Factus falló: 401 — …"); the full text stays in the document's error detail
// and the user reads what happened in a sentence.

const PROVEEDOR = 'el proveedor de facturación electrónica';

/**
 * Why the provider could not be asked, to go between parentheses, when a failure carries a status
 * that only the provider's own reply gives a meaning to (its "no such document", its refusal of a
 * number it already holds): those come back from the window's commands as answers, so a failure
 * with that status came from something in its place (a proxy, a wrong address).
 */
export const noEsDelProveedor = (estado: number): string => `llegó un error ${estado} que no es del proveedor de facturación electrónica`;

/** Spanish names of the fields of an invoice as the provider names them in its refusals. */
const CAMPOS_PROVEEDOR: Readonly<Record<string, string>> = {
  reference_code: 'el número de la factura',
  numbering_range_id: 'el rango de numeración',
  payment_form: 'la forma de pago',
  payment_method_code: 'el medio de pago',
  observation: 'la observación',
  customer: 'el cliente',
  'customer.identification': 'el documento del cliente',
  'customer.dv': 'el dígito de verificación del cliente',
  'customer.company': 'la razón social del cliente',
  'customer.trade_name': 'el nombre comercial del cliente',
  'customer.names': 'el nombre del cliente',
  'customer.address': 'la dirección del cliente',
  'customer.email': 'el correo del cliente',
  'customer.phone': 'el teléfono del cliente',
  'customer.legal_organization_id': 'el tipo de persona del cliente',
  'customer.tribute_id': 'la responsabilidad tributaria del cliente',
  'customer.identification_document_id': 'el tipo de documento del cliente',
  'customer.municipality_id': 'el municipio del cliente',
  items: 'las líneas',
  'items.code_reference': 'el código del producto',
  'items.name': 'la descripción',
  'items.quantity': 'la cantidad',
  'items.discount_rate': 'el descuento',
  'items.price': 'el precio',
  'items.tax_rate': 'la tarifa de IVA',
  'items.unit_measure_id': 'la unidad de medida',
  'items.standard_code_id': 'el estándar del código',
  'items.is_excluded': 'la exclusión de IVA',
  'items.tribute_id': 'el impuesto',
  'items.withholding_taxes': 'las retenciones',
  bill_id: 'la factura a la que se refiere la nota',
  correction_concept_code: 'el motivo de la nota',
};

/** "customer.identification" → "el documento del cliente"; "items.1.price" → "el precio de la línea 2". */
function nombreCampo(campo: string): string {
  const linea = /^items\.(\d+)\.(.+)$/.exec(campo);
  if (linea) {
    const nombre = CAMPOS_PROVEEDOR[`items.${linea[2]}`];
    return `${nombre ?? linea[2]} de la línea ${Number(linea[1]) + 1}`;
  }
  return CAMPOS_PROVEEDOR[campo] ?? campo;
}

const esObjeto = (v: unknown): v is Record<string, unknown> => v != null && typeof v === 'object' && !Array.isArray(v);

/**
 * The field errors of a refusal body, one sentence part each. The provider gives them as
 * {campo: [textos]} at the top ("errors") or inside its data ("data": {"errors": …}), by endpoint.
 */
function erroresDeCampos(cuerpo: string): string[] {
  let datos: unknown;
  try {
    datos = JSON.parse(cuerpo);
  } catch {
    return [];
  }
  if (!esObjeto(datos)) return [];
  const errores = esObjeto(datos.errors) ? datos.errors : esObjeto(datos.data) && esObjeto(datos.data.errors) ? datos.data.errors : null;
  if (!errores) return [];
  return Object.entries(errores).map(([campo, textos]) => {
    const lista = (Array.isArray(textos) ? textos : [textos]).filter((t) => typeof t === 'string' && t.trim() !== '');
    return lista.length > 0 ? `${nombreCampo(campo)} (${lista.join(' ')})` : nombreCampo(campo);
  });
}

/** The provider's own message of a refusal body, when it has one. */
function mensajeDelCuerpo(cuerpo: string): string | null {
  try {
    const datos = JSON.parse(cuerpo) as { message?: unknown };
    return typeof datos?.message === 'string' && datos.message.trim() !== '' ? datos.message.trim() : null;
  } catch {
    return null;
  }
}

/** A stored API address the e-invoicing client refused, and the card where it is corrected. */
export const DIRECCION_PROVEEDOR_NO_VALIDA =
  'La URL de la API del proveedor de facturación electrónica no es una dirección válida. Corregila en Ajustes → Integraciones, en Facturación DIAN.';

/** Where a refusal of the provider's credentials sends the user: the card that holds them. */
export const REVISAR_CREDENCIALES = 'Revisalas en Ajustes → Integraciones.';

/**
 * The sentence a failure of the e-invoicing client is shown with, or null when the text is no
 * such failure. `documento` names what was sent ("la factura", "la nota"…); `revisarCredenciales`
 * says where the credentials are fixed (the settings card itself says so in its own words). Only
 * for the e-invoicing commands: other clients (the remote sync) share the "http: " form.
 */
export function mensajeProveedor(
  error: unknown,
  documento = 'el documento',
  revisarCredenciales = REVISAR_CREDENCIALES,
): string | null {
  const t = texto(error);
  if (/^http: operation timed out/.test(t)) return `${capitalizar(PROVEEDOR)} no respondió a tiempo.`;
  // The client refused the stored API address before sending anything (a form the address rule
  // refuses): it is corrected on the e-invoicing card.
  if (/^http: builder error/.test(t)) return DIRECCION_PROVEEDOR_NO_VALIDA;
  if (/^http: /.test(t)) return `No hay conexión con ${PROVEEDOR}. Revisá la conexión a internet.`;
  // A success status whose body is not the record asked for (an HTML page from a proxy or a wrong
  // address): nothing was refused, the answer could not be read; for the token as for a document.
  const ilegible = `${capitalizar(PROVEEDOR)} respondió algo que no se pudo leer.`;
  const auth = /^autenticación Factus falló: (\d+) — ([\s\S]*)$/.exec(t);
  if (auth) {
    if (auth[2].startsWith('parse token: ')) return ilegible;
    if (Number(auth[1]) >= 500) return `${capitalizar(PROVEEDOR)} no está disponible en este momento (error ${auth[1]}).`;
    return `${capitalizar(PROVEEDOR)} rechazó las credenciales. ${revisarCredenciales}`;
  }
  const api = /^api: (\d+) — ([\s\S]*)$/.exec(t);
  if (api) {
    const estado = Number(api[1]);
    const cuerpo = api[2];
    if (cuerpo.startsWith('parse: ')) return ilegible;
    if (estado === 401 || estado === 403) return `${capitalizar(PROVEEDOR)} rechazó las credenciales. ${revisarCredenciales}`;
    if (estado === 409) return `${capitalizar(PROVEEDOR)} ya tiene un documento con ese número.`;
    if (estado >= 500) return `${capitalizar(PROVEEDOR)} tuvo un error (${estado}). Intentá de nuevo más tarde.`;
    const campos = erroresDeCampos(cuerpo);
    if (campos.length > 0) return `${capitalizar(PROVEEDOR)} rechazó ${documento}: revisá ${campos.join('; ')}.`;
    const propio = mensajeDelCuerpo(cuerpo);
    return `${capitalizar(PROVEEDOR)} rechazó ${documento}${propio ? `: ${propio}` : ` (error ${estado})`}.`;
  }
  return null;
}

/** The text to show for a failure of an e-invoicing command: its sentence, or any other failure's text. */
export function mensajeDeErrorFactus(error: unknown, documento?: string, revisarCredenciales?: string): string {
  return mensajeProveedor(error, documento, revisarCredenciales) ?? mensajeDeError(error);
}

/**
 * A failure of an e-invoicing command as the error to raise: its sentence, with the command's own
 * text kept as the detail; any other failure as it came (already the app's own sentence).
 */
export function falloProveedor(error: unknown, documento?: string): Error {
  const frase = mensajeProveedor(error, documento);
  if (frase) return new FalloExplicado(frase, texto(error), { cause: error });
  return error instanceof Error ? error : new Error(texto(error));
}

/** A failure stored by an e-invoicing command: the sentence to read and, apart, the full text. */
export interface ErrorExplicado {
  frase: string;
  detalle: string | null;
}

/**
 * A stored failure text of the e-invoicing provider (a document's `error_dian`) as a sentence,
 * keeping the provider's full text as the detail. A text that is no client failure is either one
 * of the app's own sentences followed by the provider's text on the next line, or shown whole.
 */
export function explicarErrorProveedor(error: string, documento?: string, revisarCredenciales?: string): ErrorExplicado {
  const frase = mensajeDeErrorFactus(error, documento, revisarCredenciales);
  if (frase !== error) return { frase, detalle: error };
  const salto = error.indexOf('\n');
  return salto < 0 ? { frase: error, detalle: null } : { frase: error.slice(0, salto), detalle: error.slice(salto + 1) };
}

/**
 * Whether a failed send may still have reached the provider: no answer, or its own fault. A failed
 * token request cannot have: the client asks for the token before it sends the document.
 */
export function envioIncierto(error: unknown): boolean {
  const t = texto(error);
  if (/^http: .* for url \([^)]*\/oauth\/token\)$/.test(t)) return false;
  return /^http: (operation timed out|error sending request)/.test(t) || /^api: 5\d\d /.test(t);
}
