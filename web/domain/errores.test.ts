import { describe, expect, it } from 'vitest';
import {
  detalleDeError,
  envioIncierto,
  explicarFallo,
  esDuplicado,
  FalloExplicado,
  falloExplicado,
  falloDeNube,
  mensajeDeError,
  mensajeDuplicado,
  mensajeProveedor,
} from './errores';
import { escenario } from './testing';

describe('mensajeDeError', () => {
  it.each([
    [new Error('UNIQUE constraint failed: usuario.email'), 'Ya existe un usuario con ese correo'],
    [new Error('UNIQUE constraint failed: empresa.nit'), 'Ya existe una empresa con ese NIT'],
    // The desktop bridge rejects with the engine's text itself, not an Error.
    ['UNIQUE constraint failed: empresa.nit', 'Ya existe una empresa con ese NIT'],
    [{ message: 'SQLITE_CONSTRAINT: UNIQUE constraint failed: usuario.email (19)' }, 'Ya existe un usuario con ese correo'],
    // Keys over several columns: the engine names every column; the company one says nothing.
    [
      new Error('UNIQUE constraint failed: cliente.empresa_id, cliente.tipo_documento, cliente.numero_documento'),
      'Ya existe un cliente con ese documento',
    ],
    [
      new Error('UNIQUE constraint failed: proveedor.empresa_id, proveedor.tipo_documento, proveedor.numero_documento'),
      'Ya existe un proveedor con ese documento',
    ],
    [
      new Error('UNIQUE constraint failed: empleado.empresa_id, empleado.tipo_documento, empleado.numero_documento'),
      'Ya existe un empleado con ese documento',
    ],
    [new Error('UNIQUE constraint failed: producto.codigo'), 'Ya existe un producto con ese código'],
    [new Error('UNIQUE constraint failed: presupuesto.empresa_id, presupuesto.categoria'), 'Ya existe un presupuesto para esa categoría'],
    [new Error('UNIQUE constraint failed: receta_item.producto_id, receta_item.insumo_id'), 'Ese insumo ya está en la receta'],
    [
      new Error('UNIQUE constraint failed: nomina_periodo.fecha_inicio, nomina_periodo.fecha_fin'),
      'Ya existe un período de nómina con esas fechas',
    ],
    [new Error('UNIQUE constraint failed: factura.empresa_id, factura.numero'), 'Ya existe una factura con ese número'],
    [new Error('UNIQUE constraint failed: usuario_empresa.usuario_id, usuario_empresa.empresa_id'), 'Ese usuario ya tiene un rol en esa empresa'],
    // A clash on a key with no sentence of its own still reads in Spanish.
    [new Error('UNIQUE constraint failed: configuracion.clave'), 'Ya existe un registro con esos datos'],
    [new Error('UNIQUE constraint failed: cliente.empresa_id'), 'Ya existe un registro con esos datos'],
    [new Error('NOT NULL constraint failed: empresa.razon_social'), 'Falta un dato obligatorio: razon_social (empresa) está vacío.'],
    [new Error('Falta el nombre'), 'Falta el nombre'],
  ])('shows %j as %j', (error, esperado) => {
    expect(mensajeDeError(error)).toBe(esperado);
  });

  // What browsers and the engine say, as users met it: a Spanish sentence that says what to do.
  it.each([
    [new TypeError('Failed to fetch'), /^No se pudo conectar\. Revisá la conexión/],
    [new TypeError('NetworkError when attempting to fetch resource.'), /^No se pudo conectar/],
    [new SyntaxError("Expected property name or '}' in JSON at position 1 (line 1 column 2)"), /^El archivo o la respuesta no tiene el formato esperado/],
    [new SyntaxError('Unexpected token \'<\', "<!DOCTYPE "... is not valid JSON'), /^El archivo o la respuesta no tiene el formato esperado/],
    [new Error('Error: Error attempting to read image.'), /^No se pudo leer la imagen\. Elegí una foto/],
    [new TypeError("Cannot read properties of undefined (reading 'digest')"), /necesita la app de escritorio o una dirección segura/],
    [new Error('table cliente has no column named regimen_fiscal'), /a la tabla cliente le falta la columna regimen_fiscal\)\. Actualizá la app/],
    [new Error('no such table: orden_item'), /falta orden_item\)\. Actualizá la app/],
    // A database brought up to date by another version, or half-way: the update cannot apply.
    [new Error('table bodega already exists'), /^Los datos guardados no coinciden con esta versión de QELO App \(ya tienen la tabla bodega\), así que no se pudieron poner al día\. Los datos no se tocaron/],
    [new Error('index idx_bodega_empresa already exists'), /\(ya tienen el índice idx_bodega_empresa\)/],
    [new Error('duplicate column name: cloud_synced'), /\(ya tienen la columna cloud_synced\)/],
    // The browser database's engine that the browser cannot load.
    [new Error('Aborted(both async and sync fetching of the wasm failed)'), /^El navegador no pudo cargar el motor de la base de datos\./],
    [new Error('WebAssembly.instantiate(): Out of memory: Cannot allocate Wasm memory for new instance'), /^El navegador no pudo cargar el motor/],
    // The cloud's sign-in service and its access rules.
    [Object.assign(new Error('Invalid login credentials'), { status: 400 }), /^El correo o la contraseña no son correctos\./],
    [new Error('Email not confirmed'), /^Tu correo todavía no está confirmado\./],
    [
      new Error('new row violates row-level security policy for table "cliente"'),
      /^La nube no aceptó los clientes: tu cuenta de la nube no tiene permiso para cambiarlos en esta empresa\.$/,
    ],
    [
      new Error('new row violates row-level security policy for table "factura"'),
      /^La nube no aceptó las facturas: tu cuenta de la nube no tiene permiso para cambiarlas en esta empresa\.$/,
    ],
    [
      new Error('new row violates row-level security policy (USING expression) for table "empresa"'),
      /^La nube no aceptó los datos de la empresa: tu cuenta de la nube no tiene permiso para cambiarlos en esta empresa\.$/,
    ],
    // The engine's refusals of a row, from either runtime's wording.
    [new Error('NOT NULL constraint failed: producto.nombre'), /^Falta un dato obligatorio: nombre \(producto\) está vacío\.$/],
    [new Error("CHECK constraint failed: rol IN ('admin','cajero')"), /^Un dato tiene un valor que no está permitido\.$/],
    [new Error('FOREIGN KEY constraint failed'), /^Un registro apunta a otro que no existe/],
    [new Error('datatype mismatch'), /^Un dato no es del tipo esperado/],
    [new Error('database is locked'), /^La base de datos está ocupada/],
    [new Error('database or disk is full'), /^No queda espacio para guardar los datos/],
    [new Error("QuotaExceededError: Failed to execute 'put' on 'IDBObjectStore'"), /^No queda espacio para guardar los datos/],
    [new Error('near "SELEC": syntax error'), /^La base de datos rechazó la operación\.$/],
    // The desktop's sync client refusing a plain-text address to another machine.
    [
      new Error('http: la dirección usa http:// sin cifrar y el token viajaría a la vista; usá una dirección libsql:// o https://'),
      /^La dirección usa http:\/\/ sin cifrar y el token viajaría a la vista; usá una dirección libsql:\/\/ o https:\/\/\.$/,
    ],
  ])('shows %s as a Spanish sentence and keeps the raw text for the detail', (error, esperado) => {
    expect(mensajeDeError(error)).toMatch(esperado);
    expect(mensajeDeError(error)).not.toMatch(/[A-Z][a-z]+ (to|of|in|at|has|no) /);
    expect(detalleDeError(error)).toBe(error.message);
  });

  it('has no detail when the shown text is the raw one', () => {
    expect(detalleDeError(new Error('Falta el nombre'))).toBeNull();
  });

  it('shows a sentence of the app as it is and keeps what caused it as the detail', () => {
    const causa = 'NOT NULL constraint failed: producto.nombre';
    const fallo = falloExplicado(`No se pudo restaurar producto, fila 2. ${mensajeDeError(causa)}`, causa);
    expect(mensajeDeError(fallo)).toBe('No se pudo restaurar producto, fila 2. Falta un dato obligatorio: nombre (producto) está vacío.');
    expect(detalleDeError(fallo)).toBe(causa);
    expect(detalleDeError(new FalloExplicado('Sin detalle', null))).toBeNull();
  });

  it.each([
    ['a text no rule knows', new Error('Something odd happened'), 'Frase propia.', 'Something odd happened'],
    ['a text a rule words', new Error('table bodega already exists'), /^Los datos guardados no coinciden/, 'table bodega already exists'],
    ['a bridge’s plain text', 'disk I/O error', /^El equipo no pudo leer o escribir/, 'disk I/O error'],
  ])('explains %s in a sentence of the app, the raw text as its detail', (_caso, error, frase, detalle) => {
    const fallo = explicarFallo(error, 'Frase propia.');
    expect(fallo).toBeInstanceOf(FalloExplicado);
    expect(mensajeDeError(fallo)).toMatch(frase);
    expect(detalleDeError(fallo)).toBe(detalle);
  });

  it('keeps a failure already explained as it is', () => {
    const explicado = falloExplicado('No se pudo restaurar.', 'disk I/O error');
    expect(explicarFallo(explicado, 'Otra.')).toBe(explicado);
  });

  it('tells a unique clash from any other failure', () => {
    expect(esDuplicado(new Error('UNIQUE constraint failed: empresa.nit'))).toBe(true);
    expect(esDuplicado(new Error('CHECK constraint failed: rol'))).toBe(false);
    expect(mensajeDuplicado(new Error('disco lleno'))).toBeNull();
  });

  // The engine's own text for keys over several columns, as the migrated schema raises it.
  it.each([
    [
      'a customer document repeated in the company',
      "INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'CC', '1020304050', 'Ana')",
      'Ya existe un cliente con ese documento',
    ],
    [
      'a supplier document repeated in the company',
      "INSERT INTO proveedor (empresa_id, tipo_documento, numero_documento, nombre) VALUES ($1, 'NIT', '800111222', 'Distri')",
      'Ya existe un proveedor con ese documento',
    ],
    [
      'a budget for a category that already has one',
      "INSERT INTO presupuesto (empresa_id, categoria, monto) VALUES ($1, 'Arriendo', 1000)",
      'Ya existe un presupuesto para esa categoría',
    ],
  ])('reads %s from the real engine', async (_caso, insert, esperado) => {
    const { h, empresaId } = await escenario();
    await h.execute(insert, [empresaId]);
    const error = await h.execute(insert, [empresaId]).then(
      () => null,
      (e: unknown) => e,
    );
    expect(String(error instanceof Error ? error.message : error)).toMatch(/UNIQUE constraint failed: \w+\.empresa_id, /);
    expect(mensajeDeError(error)).toBe(esperado);
  });
});

describe('falloDeNube', () => {
  it.each([
    // The sign-in service failing: its body may say nothing readable at all.
    [Object.assign(new Error('{}'), { name: 'AuthApiError', status: 500 }), undefined, 'El servicio de la nube tuvo un error (500). Probá de nuevo en unos minutos.', 'HTTP 500 · {}', false],
    [Object.assign(new Error('Failed to fetch'), { name: 'AuthRetryableFetchError', status: 0 }), undefined, /^No se pudo conectar con la nube\./, 'Failed to fetch', true],
    [Object.assign(new Error('Invalid login credentials'), { status: 400 }), undefined, /^El correo o la contraseña no son correctos\./, 'HTTP 400 · Invalid login credentials', false],
    // The table service, as its client hands a failure over, with the answer's status apart.
    [{ code: 'PGRST303', message: 'JWT expired', details: null, hint: null }, 401, /^Tu sesión de la nube venció y no se pudo renovar\. Cerrá sesión y entrá de nuevo/, 'HTTP 401 · PGRST303 · JWT expired', false],
    [{ code: '', message: 'TypeError: fetch failed', details: 'connect ECONNREFUSED', hint: '' }, 0, /^No se pudo conectar con la nube\./, 'TypeError: fetch failed · connect ECONNREFUSED', true],
    // The table client gives the stack of an unanswered request as its details: the detail names the
    // request and the browser's error instead, never the page's minified code.
    [
      { code: '', message: 'TypeError: Failed to fetch', details: 'TypeError: Failed to fetch\n    at ki (http://127.0.0.1:4173/assets/index-Cx1.js:2:17343)\n    at async Xo (http://127.0.0.1:4173/assets/index-Cx1.js:9:120)', hint: '' },
      0,
      /^No se pudo conectar con la nube\./,
      /^TypeError: Failed to fetch$/,
      true,
    ],
    [{ message: 'caída' }, 500, 'El servicio de la nube tuvo un error (500). Probá de nuevo en unos minutos.', 'HTTP 500 · caída', false],
    [{ code: '42501', message: 'new row violates row-level security policy for table "gasto"', details: null, hint: null }, 403, /^La nube no aceptó los gastos: tu cuenta/, 'HTTP 403 · 42501 · new row violates row-level security policy for table "gasto"', false],
    [{ code: '23505', message: 'duplicate key value violates unique constraint "factura_key"', details: null, hint: null }, 409, 'La nube rechazó la operación (error 409).', /^HTTP 409 · 23505 · duplicate key/, false],
  ])('tells %j (status %s) in a sentence, with its own words as the detail', (error, status, frase, detalle, sinConexion) => {
    const fallo = falloDeNube(error, status);
    expect(mensajeDeError(fallo)).toMatch(frase);
    expect(detalleDeError(fallo)).toMatch(detalle);
    expect(fallo.sinConexion).toBe(sinConexion);
  });
});

describe('mensajeProveedor', () => {
  const campos = 'revisá el documento del cliente (Es obligatorio.); el precio de la línea 2 (Debe ser mayor que 0.)';
  it.each([
    [
      'field errors at the top',
      'api: 422 — {"message":"Validación","errors":{"customer.identification":["Es obligatorio."],"items.1.price":["Debe ser mayor que 0."]}}',
      `El proveedor de facturación electrónica rechazó la factura: ${campos}.`,
    ],
    [
      'field errors inside its data, as some endpoints give them',
      'api: 422 — {"status":"Validation error","message":"Validación","data":{"errors":{"customer.identification":["Es obligatorio."],"items.1.price":"Debe ser mayor que 0."}}}',
      `El proveedor de facturación electrónica rechazó la factura: ${campos}.`,
    ],
    [
      'a data without errors: the provider\'s own message',
      'api: 422 — {"message":"Validación","data":{"bill":null}}',
      'El proveedor de facturación electrónica rechazó la factura: Validación.',
    ],
    [
      'errors that are a list, not fields: the provider\'s own message',
      'api: 422 — {"message":"Validación","data":{"errors":["algo"]}}',
      'El proveedor de facturación electrónica rechazó la factura: Validación.',
    ],
  ])('a refusal with %s', (_caso, texto, esperado) => {
    expect(mensajeProveedor(texto, 'la factura')).toBe(esperado);
  });

  // A page in place of the provider's JSON (a proxy, a wrong address) refused nothing.
  const ilegible = 'El proveedor de facturación electrónica respondió algo que no se pudo leer.';
  const credenciales = 'El proveedor de facturación electrónica rechazó las credenciales. Revisalas en Ajustes → Integraciones.';
  it.each([
    ['a token answered with an HTML page', 'autenticación Factus falló: 200 — parse token: expected value at line 1 column 1 — <!doctype html><title>Portal</title>', ilegible],
    ['a token answer without the token', 'autenticación Factus falló: 200 — parse token: missing field `access_token` at line 1 column 2 — {}', ilegible],
    ['a document answered with an HTML page', 'api: 200 — parse: expected value at line 1 column 1', ilegible],
    ['credentials the provider refused', 'autenticación Factus falló: 401 — {"error":"invalid_grant"}', credenciales],
    ['a refusal whose page quotes a parse failure', 'autenticación Factus falló: 400 — <p>parse token: </p>', credenciales],
    // The client refuses a stored address in another form than the rule's before it sends anything.
    [
      'a stored address the client refused',
      'http: builder error for url (https:///aaaa.evil.example/oauth/token)',
      'La URL de la API del proveedor de facturación electrónica no es una dirección válida. Corregila en Ajustes → Integraciones, en Facturación DIAN.',
    ],
  ])('%s', (_caso, texto, esperado) => {
    expect(mensajeProveedor(texto, 'la factura')).toBe(esperado);
  });
});

describe('envioIncierto', () => {
  it.each([
    ['http: operation timed out for url (https://api/v1/credit-notes/validate)', true],
    ['http: error sending request for url (https://api/v1/payroll/validate)', true],
    ['api: 502 — Bad Gateway', true],
    // The token comes first: when it fails, the document was never sent.
    ['http: operation timed out for url (https://api/oauth/token)', false],
    ['http: error sending request for url (https://api/oauth/token)', false],
    ['http: builder error', false],
    // An address refused before anything was sent, for the token as for the document.
    ['http: builder error for url (https:///aaaa.evil.example/oauth/token)', false],
    ['http: builder error for url (https:/evil.example/v1/bills/validate)', false],
    ['autenticación Factus falló: 401 — {}', false],
    ['api: 422 — {"message":"Validación"}', false],
    ['api: 409 — {"message":"ya existe"}', false],
  ])('%s → %s', (texto, incierto) => {
    expect(envioIncierto(texto)).toBe(incierto);
  });
});
