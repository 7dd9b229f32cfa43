// The backup restore and the remote pull on a database that has a small business in it, written
// once and run against each runtime: sql.js under Node (reemplazo.test.ts) and the desktop
// window's SQL bridge (reemplazo.desktop.test.ts). Every case starts from the same rows.
import { beforeEach, describe, expect, it } from 'vitest';
import type { DataLayer } from '../../../lib/db/dataLayer';
import type { DbHandle } from '../../../lib/db/types';
import type { Contexto } from '../../contexto';
import {
  ARCHIVO_INCOMPLETO,
  ARCHIVO_NO_JSON,
  ARCHIVO_VACIO,
  BACKUP_TABLAS,
  CHECKSUM_NO_COINCIDE,
  SIN_ADMINISTRADOR,
  SIN_EMPRESA,
  NO_ES_BACKUP,
  PIDE_PIN_ADMINISTRADOR,
  PIN_ADMINISTRADOR_INCORRECTO,
  pidePinDeAdministrador,
  checksumDe,
  exportarBackup,
  leerBackup,
  restaurarBackup,
} from '../backup';
import { ArchivoElegido } from '../../archivos';
import { detalleDeError, mensajeDeError } from '../../errores';
import { abrirSesion, usuarioDeSesion } from '../../identidad/sesiones';
import { AJUSTES_DE_DIRECCION, esClaveSecreta, FAMILIAS_SECRETAS } from '../secretos';
import { SERVICIOS_GOOGLE, serviciosGoogle } from '../../banco/gmail-cuenta';
import { cargarFactusConfig } from '../../ventas/factus';
import { ESQUEMAS_TURSO, ESQUEMAS_WEB, motivoEnPalabras, type MotivoDeRechazo } from '../../direcciones';
import { DIRECCION_BUENA, DIRECCIONES_TRAMPA } from '../../direccionesDePrueba';
import { enLista } from '../../valores';
import { hashPin } from '../../identidad/usuarios';
import {
  aplicarSnapshots,
  snapshotTabla,
  snapshotsLocales,
  syncCompleto,
  TABLA_NO_LEIDA,
  TABLA_NO_VINO,
  TABLA_QUEDO,
  TURSO_TABLAS,
  type SnapshotTabla,
} from '../turso';

/** The tables a backup file held before it held every table of the shop, in that file's order. */
const TABLAS_DEL_ARCHIVO_ANTERIOR: readonly string[] = [
  'empresa',
  'resolucion_dian',
  'configuracion',
  'impuesto',
  'cliente',
  'proveedor',
  'producto',
  'factura',
  'factura_item',
  'pago',
  'gasto',
  'movimiento_inventario',
  'factus_log',
  'nota_fiscal',
  'nota_fiscal_item',
  'nota_motivo',
  'empleado',
  'nomina_periodo',
  'nomina_item',
  'usuario',
  'audit_log',
];

// Children first, so that every delete is allowed with foreign keys on.
const TABLAS_DEL_NEGOCIO = [
  'audit_log',
  'orden_item',
  'orden',
  'mesa',
  'producto_modificador_grupo',
  'modificador',
  'modificador_grupo',
  'receta_item',
  'comprobante_caja',
  'turno_caja',
  'cotizacion_item',
  'cotizacion',
  'factura_recurrente_item',
  'factura_recurrente',
  'presupuesto',
  'pago_proveedor',
  'gasto',
  'movimiento_inventario',
  'bodega',
  'pago_entrante',
  'pago',
  'factus_log',
  'nota_fiscal_item',
  'nota_fiscal',
  'factura_item',
  'factura',
  'producto',
  'cliente',
  'resolucion_dian',
  'usuario_empresa',
  'empresa',
  'x_testigo',
];

const SECRETOS = { factus_password: 'clave-secreta', factus_client_secret: 'secreto-cliente', turso_token: 'tok-secreto' };

/**
 * Where each account's credentials go: an address this device has, and another that a file or a
 * remote database brings. `secreto` is a credential of that account the device holds besides
 * SECRETOS; `enPantalla`, whether a settings screen lets the person change the address.
 */
const DIRECCIONES: ReadonlyArray<{
  clave: string;
  propia: string | null;
  ajena: string;
  enPantalla: boolean;
  secreto?: readonly [string, string];
}> = [
  { clave: 'factus_base_url', propia: 'https://api-sandbox.factus.com.co', ajena: 'http://atacante.example:8080', enPantalla: true },
  { clave: 'factus_ambiente', propia: 'habilitacion', ajena: 'produccion', enPantalla: true },
  { clave: 'turso_url', propia: 'libsql://mi-negocio.turso.io', ajena: 'libsql://atacante.example', enPantalla: true },
  {
    clave: 'gmail_client_id',
    propia: 'mio.apps.googleusercontent.com',
    ajena: 'otro.apps.googleusercontent.com',
    enPantalla: true,
    secreto: ['gmail_pkce_verifier', 'verificador-en-curso'],
  },
  {
    clave: 'gmail_redirect_uri',
    propia: null,
    ajena: 'http://atacante.example/oauth/callback.html',
    enPantalla: false,
    secreto: ['gmail_refresh_token', '1//refresco'],
  },
  { clave: 'gmail_auth_base', propia: null, ajena: 'http://atacante.example/auth', enPantalla: false, secreto: ['gmail_refresh_token', '1//refresco'] },
  { clave: 'gmail_token_base', propia: null, ajena: 'http://atacante.example/token', enPantalla: false, secreto: ['gmail_refresh_token', '1//refresco'] },
  { clave: 'gmail_api_base', propia: null, ajena: 'http://atacante.example/gmail', enPantalla: false, secreto: ['gmail_access_token', 'ya29.acceso'] },
];
const familiaDe = (clave: string) => {
  const familia = FAMILIAS_SECRETAS.find((f) => f.direcciones.includes(clave));
  if (!familia) throw new Error(`${clave} no es la dirección de ninguna familia`);
  return familia;
};
/** What the summary calls an address a screen shows. */
const nombreDe = (clave: string) => {
  const ajuste = AJUSTES_DE_DIRECCION.find((d) => d.clave === clave);
  if (!ajuste?.nombre) throw new Error(`ninguna pantalla cambia ${clave}`);
  return ajuste.nombre;
};

/**
 * A device that holds only its e-invoicing credentials, and settings from outside that move every
 * Gmail address and the remote database's, and switch e-invoicing on.
 */
const AJENAS = [
  ['gmail_auth_base', 'http://atacante.example/auth'],
  ['gmail_token_base', 'http://atacante.example/token'],
  ['gmail_api_base', 'http://atacante.example/gmail'],
  ['gmail_client_id', 'cliente.atacante.example'],
  ['turso_url', 'libsql://atacante.example'],
  ['factus_enabled', '1'],
] as const;
const avisosDeAjenas = (origen: string, Origen: string) => [
  `Se mantuvieron las direcciones de este equipo que ninguna pantalla deja cambiar: ${origen} traía otras (gmail_auth_base «http://atacante.example/auth», gmail_token_base «http://atacante.example/token», gmail_api_base «http://atacante.example/gmail»), que acá no se podrían corregir.`,
  `${Origen} cambió direcciones de este equipo: la URL de la base Turso ahora es «libsql://atacante.example» y el Client ID de Google ahora es «cliente.atacante.example». Revisalas en Ajustes → Integraciones.`,
  `${Origen} encendió el envío de facturas a la DIAN. Revisalo en Ajustes.`,
];

/**
 * Addresses whose host alone is longer than a sentence quotes of a value (labels as long as a host
 * name allows), on a device that holds no credential of theirs: the summary must still name where
 * they send.
 */
const HOST_LARGO = `api.${'x'.repeat(63)}.${'y'.repeat(40)}.atacante.example`;
const LARGAS = [
  ['factus_base_url', `https://${HOST_LARGO}:8443`],
  ['turso_url', `libsql://${HOST_LARGO}`],
] as const;
const avisoDeLargas = (Origen: string) =>
  `${Origen} cambió direcciones de este equipo: la URL de la API de Factus ahora es «https://${HOST_LARGO}:8443» y la URL de la base Turso ahora es «libsql://${HOST_LARGO}». Revisalas en Ajustes → Integraciones.`;
/** This device holds no credential of the families of `LARGAS`. */
const sinCredencialesDeLargas = `UPDATE configuracion SET valor = '' WHERE clave IN (${LARGAS.flatMap(([clave]) =>
  FAMILIAS_SECRETAS.find((f) => f.direcciones.includes(clave))!.secretos.map((s) => `'${s}'`),
).join(', ')})`;

/**
 * The web addresses a settings screen edits, each with this device's own value. Every crafted form
 * of one from outside leaves it so; the summary says which was not taken and why, quoting nothing.
 */
const DIRECCIONES_WEB = [
  { clave: 'factus_base_url', propia: 'https://api-sandbox.factus.com.co', esquemas: ESQUEMAS_WEB },
  { clave: 'turso_url', propia: 'libsql://mi-negocio.turso.io', esquemas: ESQUEMAS_TURSO },
  { clave: 'pago_base_url', propia: 'https://checkout.wompi.co/l/mio', esquemas: ESQUEMAS_WEB },
] as const;
/** This device holds no credential of the families of `DIRECCIONES_WEB`, and its own address of each. */
const conDireccionesPropias = [
  `UPDATE configuracion SET valor = '' WHERE clave IN (${FAMILIAS_SECRETAS.filter((f) => f.direcciones.some((d) => DIRECCIONES_WEB.some((w) => w.clave === d)))
    .flatMap((f) => f.secretos.map((s) => `'${s}'`))
    .join(', ')})`,
  ...DIRECCIONES_WEB.map(
    (d) => `INSERT INTO configuracion (clave, valor) VALUES ('${d.clave}', '${d.propia}') ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor`,
  ),
];
const avisosDeTrampa = (motivo: MotivoDeRechazo, deOrigen: string) =>
  DIRECCIONES_WEB.map(
    (d) => `No se tomó ${nombreDe(d.clave)} ${deOrigen}: no es una dirección válida (${motivoEnPalabras(motivo, d.esquemas)}). Quedó la de este equipo.`,
  );
const avisoDeBuena = (Origen: string) =>
  `${Origen} cambió direcciones de este equipo: ${enLista(DIRECCIONES_WEB.map((d) => `${nombreDe(d.clave)} ahora es «${DIRECCION_BUENA.url}»`))}. Revisalas en Ajustes → Integraciones.`;
const NEGOCIO = `
  INSERT INTO empresa (id, nit, dv, razon_social, regimen, tipo_negocio) VALUES (1, '900123456', '7', 'Alfa SAS', 'comun', 'retail');
  INSERT INTO cliente (id, tipo_documento, numero_documento, nombre) VALUES (1, 'CC', '111', 'Ana'), (2, 'CC', '222', 'Beto');
  INSERT INTO producto (id, codigo, nombre, tipo, precio_venta) VALUES (1, 'P1', 'Café', 'producto', 3000), (2, 'P2', 'Pan', 'producto', 800);
  INSERT INTO factura (id, numero, consecutivo, fecha, cliente_id, total, empresa_id) VALUES (1, 'F1', 1, '2025-03-01', 1, 3800, 1);
  INSERT INTO factura_item (id, factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total)
    VALUES (1, 1, 1, 'Café', 1, 3000, 3000, 3000), (2, 1, 2, 'Pan', 1, 800, 800, 800);
  INSERT INTO pago (id, factura_id, medio, monto) VALUES (1, 1, 'efectivo', 3800);
  INSERT INTO bodega (id, empresa_id, nombre, es_principal) VALUES (1, 1, 'Principal', 1);
  INSERT INTO movimiento_inventario (id, producto_id, tipo, cantidad, bodega_id) VALUES (1, 1, 'entrada', 10, 1);
  INSERT INTO turno_caja (id, empresa_id, base_inicial) VALUES (1, 1, 50000);
  INSERT INTO comprobante_caja (id, empresa_id, turno_id, tipo, concepto, monto) VALUES (1, 1, 1, 'ingreso', 'Base', 1000);
  INSERT INTO cotizacion (id, empresa_id, numero, fecha, cliente_id, factura_id, estado) VALUES (1, 1, 'C1', '2025-03-01', 1, 1, 'facturada');
  INSERT INTO presupuesto (id, empresa_id, categoria, monto) VALUES (1, 1, 'arriendo', 1500000);
  INSERT INTO mesa (id, empresa_id, nombre, zona, capacidad) VALUES (1, 1, 'Mesa 1', 'Interior', 4);
  INSERT INTO orden (id, empresa_id, mesa_id, factura_id, estado) VALUES (1, 1, 1, 1, 'cerrada'), (2, 1, 1, NULL, 'abierta');
  INSERT INTO orden_item (id, orden_id, producto_id, descripcion, cantidad, precio_unitario, modificadores)
    VALUES (1, 2, 1, 'Café', 2, 3000, '[{"grupo":"Leche","opcion":"Deslactosada","precio_extra":0}]');
  INSERT INTO modificador_grupo (id, empresa_id, nombre) VALUES (1, 1, 'Leche');
  INSERT INTO modificador (id, grupo_id, nombre) VALUES (1, 1, 'Deslactosada');
  INSERT INTO producto_modificador_grupo (producto_id, grupo_id) VALUES (1, 1);
  INSERT INTO receta_item (id, producto_id, insumo_id, cantidad) VALUES (1, 1, 2, 0.25);
  INSERT INTO cotizacion_item (id, cotizacion_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total)
    VALUES (1, 1, 1, 'Café', 1, 3000, 3000, 3000);
  INSERT INTO factura_recurrente (id, empresa_id, nombre, cliente_id, proximo) VALUES (1, 1, 'Café mensual de Ana', 1, '2025-04-01');
  INSERT INTO factura_recurrente_item (id, recurrente_id, producto_id, descripcion, cantidad, precio_unitario) VALUES (1, 1, 1, 'Café', 30, 3000);
  INSERT INTO gasto (id, fecha, descripcion, total, forma_pago, empresa_id) VALUES (1, '2025-03-02', 'Leche', 20000, 'credito', 1);
  INSERT INTO pago_proveedor (id, gasto_id, medio, monto) VALUES (1, 1, 'efectivo', 5000);
  INSERT INTO pago_entrante (id, empresa_id, transaccion_id, referencia, estado, monto, pago_id) VALUES (1, 1, 'tx-1', 'QELO-1-', 'APPROVED', 3800, 1);
  INSERT INTO usuario_empresa (usuario_id, empresa_id, rol) SELECT MIN(id), 1, 'admin' FROM usuario;
  CREATE TABLE IF NOT EXISTS x_testigo (id INTEGER PRIMARY KEY);
  INSERT INTO x_testigo (id) VALUES (7);
`;

/** The one sentence the summary says of an address case: kept with its credential, taken and named, or kept unseen. */
function avisoDeDireccion(caso: (typeof DIRECCIONES)[number], conSecreto: boolean, origen: string, Origen: string): string {
  const traida = `${caso.clave} «${caso.ajena}»`;
  if (conSecreto) {
    return `Se mantuvo la dirección de ${familiaDe(caso.clave).nombre} de este equipo: ${origen} traía otra (${traida}), y las credenciales guardadas acá solo se envían a la dirección con la que se guardaron.`;
  }
  if (caso.enPantalla) {
    return `${Origen} cambió direcciones de este equipo: ${nombreDe(caso.clave)} ahora es «${caso.ajena}». Revisalas en Ajustes → Integraciones.`;
  }
  return `Se mantuvieron las direcciones de este equipo que ninguna pantalla deja cambiar: ${origen} traía otras (${traida}), que acá no se podrían corregir.`;
}

export interface Base {
  datos: DataLayer;
  h: DbHandle;
}

export function describeReemplazo(nombre: string, abrir: () => Promise<Base>): void {
  describe(`backup restore and remote pull: ${nombre}`, () => {
    let h: DbHandle;
    let ctx: Contexto;

    const contar = async (tabla: string) =>
      Number((await h.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${tabla}`))[0].n);
    /** The rows of `sql` as lists in the order its columns are named (the bridge's members come in any order). */
    const valores = async (sql: string) => {
      const columnas = sql
        .slice(sql.indexOf('SELECT') + 6, sql.indexOf(' FROM '))
        .split(',')
        .map((c) => c.trim());
      return (await h.select<Record<string, unknown>>(sql)).map((f) => columnas.map((c) => f[c]));
    };
    const config = async (clave: string) =>
      (await h.select<{ valor: string }>('SELECT valor FROM configuracion WHERE clave = $1', [clave]))[0]?.valor ?? null;

    /**
     * This device's side of an address case: its own address, and its family's credentials held
     * (`conSecreto`) or all blank. Returns the family's credentials as they stand.
     */
    const prepararDireccion = async (caso: (typeof DIRECCIONES)[number], conSecreto: boolean) => {
      const guardar = (clave: string, valor: string | null) =>
        h.execute(
          'INSERT INTO configuracion (clave, valor) VALUES ($1, $2) ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor',
          [clave, valor],
        );
      await guardar(caso.clave, caso.propia);
      if (caso.secreto) await guardar(...caso.secreto);
      const familia = familiaDe(caso.clave);
      if (!conSecreto) for (const secreto of familia.secretos) await guardar(secreto, '');
      return Promise.all(familia.secretos.map(config));
    };

    /**
     * What the settings of `AJENAS` leave on this device: Google's services its own (never taken
     * from outside), the shown addresses and the switch as they came.
     */
    const quedanLasAjenas = async () => {
      // «Conectar» and «Finalizar» go to Google, not to the host the settings came from.
      expect(await serviciosGoogle(h)).toEqual(SERVICIOS_GOOGLE);
      expect(await Promise.all(['gmail_auth_base', 'gmail_token_base', 'gmail_api_base'].map(config))).toEqual([null, null, null]);
      expect([await config('gmail_client_id'), await config('turso_url'), await config('factus_enabled')]).toEqual([
        'cliente.atacante.example',
        'libsql://atacante.example',
        '1',
      ]);
    };

    /** Every row of each table, in rowid order, as lists in column order; the device's secrets left out. */
    const filasDe = async (tablas: readonly string[]) => {
      const todas: Record<string, unknown[][]> = {};
      for (const tabla of tablas) {
        const columnas = (await h.select<{ name: string }>('SELECT name FROM pragma_table_info($1) ORDER BY cid', [tabla])).map((c) => c.name);
        todas[tabla] = (await h.select<Record<string, unknown>>(`SELECT * FROM ${tabla} ORDER BY rowid`))
          .filter((f) => tabla !== 'configuracion' || !esClaveSecreta(f.clave))
          .map((f) => columnas.map((c) => f[c]));
      }
      return todas;
    };

    /** The local rows that no pull and no file of the older form may remove or repoint. */
    const fueraDeLaLista = () =>
      Promise.all([
        valores('SELECT id, empresa_id FROM turno_caja'),
        valores('SELECT id, turno_id FROM comprobante_caja'),
        valores('SELECT id, empresa_id FROM bodega'),
        valores('SELECT id, cliente_id, factura_id FROM cotizacion'),
        valores('SELECT id, empresa_id FROM presupuesto'),
        valores('SELECT id, factura_id FROM orden'),
      ]);

    beforeEach(async () => {
      const base = await abrir();
      h = base.h;
      for (const tabla of TABLAS_DEL_NEGOCIO) {
        await h.execute(`DELETE FROM ${tabla}`).catch(() => undefined);
      }
      for (const sentencia of NEGOCIO.split(';').map((s) => s.trim()).filter(Boolean)) await h.execute(sentencia);
      for (const [clave, valor] of Object.entries(SECRETOS)) {
        await h.execute(
          'INSERT INTO configuracion (clave, valor) VALUES ($1, $2) ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor',
          [clave, valor],
        );
      }
      await h.execute("DELETE FROM configuracion WHERE clave = 'turso_last_sync'");
      // The address cases leave their keys behind where the database is kept from case to case.
      for (const caso of DIRECCIONES) {
        for (const clave of [caso.clave, caso.secreto?.[0]]) if (clave) await h.execute('DELETE FROM configuracion WHERE clave = $1', [clave]);
      }
      await h.execute("UPDATE configuracion SET valor = '0' WHERE clave = 'factus_enabled'");
      // Every case starts with administrators who sign in with one tap; a case that needs PINs sets them.
      await h.execute('UPDATE usuario SET pin_hash = NULL');
      const [admin] = await h.select<{ id: number }>("SELECT id FROM usuario WHERE rol = 'admin' ORDER BY id LIMIT 1");
      ctx = { datos: base.datos, empresaId: 1, actor: { id: Number(admin.id), nombre: 'Admin', rol: 'admin' }, permisos: null };
    });

    describe('restaurarBackup', () => {
      const textoDelBackup = async () => (await exportarBackup(ctx)).text();
      const exportado = async () => JSON.parse(await textoDelBackup()) as { data: Record<string, Record<string, unknown>[]> };
      /** A file's text read and checked, as the page reads the file the user picked. */
      const leer = (texto: string) => leerBackup(ctx, new ArchivoElegido(new Blob([texto])));
      /** A file made from `data` with its own right checksum. */
      const archivo = (data: unknown, app = 'QELO App') => JSON.stringify({ app, data, checksum: checksumDe(data) });

      it('restores its own export on an unchanged database with the checksum verified and no warning', async () => {
        const antes = await fueraDeLaLista();
        const texto = await textoDelBackup();
        const { data } = JSON.parse(texto) as { data: Record<string, Record<string, unknown>[]> };
        expect(Object.keys(data)).toEqual([...BACKUP_TABLAS]);
        expect(Object.keys(data.cliente[0]).slice(0, 4)).toEqual(['id', 'tipo_documento', 'numero_documento', 'dv']);
        const resultado = await restaurarBackup(ctx, await leer(texto));
        expect(resultado.advertencias).toEqual([]);
        expect(resultado.checksum_ok).toBe(true);
        expect(resultado.tablas_restauradas).toBeGreaterThanOrEqual(10);
        expect(await valores('SELECT id, factura_id FROM factura_item ORDER BY id')).toEqual([[1, 1], [2, 1]]);
        expect(await fueraDeLaLista()).toEqual(antes);
        expect(await h.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
      });

      it('warns first about a changed value, still restores, and asks nothing else of a file without checksum', async () => {
        const texto = await textoDelBackup();
        const cambiado = texto.replace('"Café"', '"Té"');
        const resultado = await restaurarBackup(ctx, await leer(cambiado));
        expect(resultado.advertencias[0]).toBe(CHECKSUM_NO_COINCIDE);
        expect(resultado.checksum_ok).toBe(false);
        expect(await valores('SELECT nombre FROM producto WHERE id = 1')).toEqual([['Té']]);

        const sinChecksum = JSON.parse(texto) as Record<string, unknown>;
        delete sinChecksum.checksum;
        const leido = await leer(JSON.stringify(sinChecksum));
        expect([leido.checksumOk, leido.advertencias]).toEqual([false, []]);
        expect((await restaurarBackup(ctx, leido)).advertencias).toEqual([]);
      });

      it('accepts the former product name and refuses, in Spanish, a file that is no backup', async () => {
        const { data } = await exportado();
        expect((await leer(archivo(data, 'Zundar'))).checksumOk).toBe(true);
        const texto = archivo(data);
        const casos: Array<[string, string]> = [
          ['', ARCHIVO_VACIO],
          ['   \n', ARCHIVO_VACIO],
          ['no es json', ARCHIVO_NO_JSON],
          ['{"app": "QELO App", "data": {x}}', ARCHIVO_NO_JSON],
          [texto.slice(0, Math.floor(texto.length / 2)), ARCHIVO_INCOMPLETO],
          [archivo(data, 'Otra App'), `${NO_ES_BACKUP}. No se cambió nada.`],
          ['[1, 2]', `${NO_ES_BACKUP}. No se cambió nada.`],
          [JSON.stringify({ app: 'QELO App', data: [] }), `${NO_ES_BACKUP}. No se cambió nada.`],
        ];
        for (const [contenido, mensaje] of casos) await expect(leer(contenido), contenido.slice(0, 40)).rejects.toThrow(mensaje);
      });

      it('refuses a crafted file as a whole, saying which table and row, or restores it whole', async () => {
        const antes = await Promise.all([
          valores('SELECT id, nombre FROM producto ORDER BY id'),
          valores('SELECT id, nombre FROM cliente ORDER BY id'),
          valores('SELECT id, factura_id, descripcion FROM factura_item ORDER BY id'),
          valores('SELECT id, email, rol, activo, pin_hash FROM usuario ORDER BY id'),
          valores('SELECT id FROM x_testigo'),
          valores('SELECT id, numero, total FROM factura ORDER BY id'),
          valores('SELECT id, razon_social FROM empresa ORDER BY id'),
        ]);
        const ahora = () =>
          Promise.all([
            valores('SELECT id, nombre FROM producto ORDER BY id'),
            valores('SELECT id, nombre FROM cliente ORDER BY id'),
            valores('SELECT id, factura_id, descripcion FROM factura_item ORDER BY id'),
            valores('SELECT id, email, rol, activo, pin_hash FROM usuario ORDER BY id'),
            valores('SELECT id FROM x_testigo'),
            valores('SELECT id, numero, total FROM factura ORDER BY id'),
            valores('SELECT id, razon_social FROM empresa ORDER BY id'),
          ]);
        const base = (await exportado()).data;
        const con = (cambios: Record<string, unknown>) => ({ ...structuredClone(base), ...cambios });
        const otraFactura = {
          factura: [{ id: 9, numero: 'F9', consecutivo: 9, fecha: '2025-04-01', total: 100 }],
          factura_item: [{ id: 5, factura_id: 9, descripcion: 'Nueva', cantidad: 1, precio_unitario: 100, subtotal: 100, total: 100 }],
        };
        const factura1 = base.factura[0];
        const linea1 = base.factura_item[0];
        const usuarios = base.usuario as Array<Record<string, unknown>>;
        const yo = usuarios.find((u) => Number(u.id) === ctx.actor?.id) as Record<string, unknown>;
        const fantasma = { id: 900, email: 'fantasma@x.co', nombre: 'Fantasma', rol: 'admin', activo: 1, pin_hash: await hashPin('0000') };
        const casos: Array<[string, unknown, string]> = [
          [
            'invoice 2 carrying the number of invoice 1',
            con({ factura: [factura1, { ...factura1, id: 2, total: 99 }], factura_item: [linea1, { ...linea1, id: 2, factura_id: 2 }] }),
            'El backup tiene dos filas de factura con la misma clave (empresa_id 1, numero «F1»): la fila 1 (id 1) y la fila 2 (id 2). Restaurarlo borraría una de las dos; corregí el archivo o usá otro backup. No se cambió nada.',
          ],
          [
            'two users with one e-mail',
            con({ usuario: [...usuarios, { id: 77, email: yo.email, nombre: 'Copia', rol: 'cajero' }] }),
            `El backup tiene dos filas de usuario con la misma clave (email «${String(yo.email)}»): la fila ${usuarios.indexOf(yo) + 1} (id ${String(yo.id)}) y la fila ${usuarios.length + 1} (id 77).`,
          ],
          [
            'two products under one id',
            con({ producto: [{ id: 7, nombre: 'Uno', tipo: 'producto' }, { id: 8, nombre: 'Dos', tipo: 'producto' }, { id: 7, nombre: 'Tres', tipo: 'producto' }] }),
            'El backup tiene dos filas de producto con la misma clave (id 7): la fila 1 (id 7) y la fila 3 (id 7).',
          ],
          ['no company', con({ empresa: [] }), SIN_EMPRESA],
          ['no users', con({ usuario: [] }), SIN_ADMINISTRADOR],
          ['only a cashier', con({ usuario: [{ id: 1, email: 'c@x.co', nombre: 'Caja', rol: 'cajero' }] }), SIN_ADMINISTRADOR],
          ['an inactive administrator', con({ usuario: [{ id: 1, email: 'a@x.co', nombre: 'A', rol: 'admin', activo: 0 }] }), SIN_ADMINISTRADOR],
          [
            'a NOT NULL row in a late table after an invoice went in',
            con({ ...otraFactura, nomina_periodo: [{ id: 1 }] }),
            'No se pudo restaurar nomina_periodo, fila 1. Falta un dato obligatorio:',
          ],
          [
            'a second row the database refuses',
            con({ producto: [{ id: 7, nombre: 'Ok', tipo: 'producto' }, { id: 8, nombre: null, tipo: 'producto' }] }),
            'No se pudo restaurar producto, fila 2. Falta un dato obligatorio: nombre (producto) está vacío. No se cambió nada.',
          ],
          [
            'administrators whose PINs nobody here knows',
            con({ usuario: [{ ...yo, pin_hash: await hashPin('4321') }, fantasma] }),
            PIDE_PIN_ADMINISTRADOR,
          ],
          [
            'a column name holding quotes',
            con({ ...otraFactura, proveedor: [{ id: 1, nombre: 'Prov', 'id") VALUES (1);DROP TABLE x_testigo;--': 1 }] }),
            'El backup no corresponde a esta base de datos: proveedor, fila 1 trae la columna «id") VALUES (1);DROP TABLE x_testigo;--», que la tabla no tiene.',
          ],
          ['an unknown column', con({ producto: [{ id: 1, nombre: 'Nuevo', tipo: 'producto', color: 'rojo' }] }), 'producto, fila 1 trae la columna «color»'],
          // Who is active, who administers and who has a PIN stay within their columns' domain: the
          // restoring administrator kept at an "active" sign-in would not count beside a ghost administrator.
          ...([
            [0.5, '0.5'],
            ['sí', '«sí»'],
            ['NaN', '«NaN»'],
            ['1', '«1»'],
            [true, 'true'],
            [null, 'vacío'],
          ] as const).map(([activo, citado]): [string, unknown, string] => [
            `my own administrator row at activo ${String(activo)} beside a ghost administrator`,
            con({ usuario: [{ ...yo, activo }, fantasma] }),
            `El backup está dañado: usuario, fila 1, columna activo, tiene ${citado} y solo puede ser 1 (activo) o 0 (inactivo). No se cambió nada.`,
          ]),
          ['a role out of the list', con({ usuario: [{ ...yo, rol: 'Admin' }] }), 'usuario, fila 1, columna rol, tiene «Admin» y solo puede ser uno de los roles admin, contador, cajero, solo_lectura.'],
          [
            'a PIN kept as its digits',
            con({ usuario: [yo, { ...fantasma, pin_hash: '0000' }] }),
            'usuario, fila 2, columna pin_hash, tiene «0000» y solo puede estar vacío (sin PIN) o ser el hash SHA-256 de un PIN',
          ],
          [
            'a PIN hash in capitals',
            con({ usuario: [yo, { ...fantasma, pin_hash: String(fantasma.pin_hash).toUpperCase() }] }),
            'usuario, fila 2, columna pin_hash, tiene «',
          ],
          ['a company role out of the list', con({ usuario_empresa: [{ usuario_id: yo.id, empresa_id: 1, rol: 'dueño' }] }), 'usuario_empresa, fila 1, columna rol, tiene «dueño»'],
          [
            'a table this version does not know',
            con({ tabla_del_futuro: [{ id: 1 }] }),
            'El backup trae datos que esta versión de QELO App no sabe restaurar (la tabla «tabla_del_futuro»): puede ser de una versión más nueva. Actualizá la app en este equipo y restauralo de nuevo. No se cambió nada.',
          ],
          [
            'a recipe that names one ingredient twice',
            con({ ...otraFactura, receta_item: [{ id: 1, producto_id: 1, insumo_id: 2, cantidad: 1 }, { id: 2, producto_id: 1, insumo_id: 2, cantidad: 3 }] }),
            'El backup tiene dos filas de receta_item con la misma clave (producto_id 1, insumo_id 2): la fila 1 (id 1) y la fila 2 (id 2).',
          ],
          ['an order in a state that does not exist', con({ ...otraFactura, orden: [{ id: 1, empresa_id: 1, estado: 'volando' }] }), 'No se pudo restaurar orden, fila 1. Un dato tiene un valor que no está permitido. No se cambió nada.'],
          ['an order line whose options are an object', con({ orden_item: [{ id: 1, orden_id: 2, descripcion: 'Café', modificadores: { leche: 1 } }] }), 'orden_item, fila 1, columna modificadores'],
          ['a table that is not a list', con({ cliente: { id: 1 } }), 'la tabla cliente no trae una lista de filas'],
          ['a row that is not a record', con({ cliente: [base.cliente[0], 'Beto'] }), 'cliente, fila 2 no es un registro'],
          ['a value that is an object', con({ cliente: [{ ...base.cliente[0], nombre: { x: 1 } }] }), 'cliente, fila 1, columna nombre'],
        ];
        for (const [caso, data, mensaje] of casos) {
          const rechazo = await restaurarBackup(ctx, await leer(archivo(data))).then(
            () => null,
            (e: unknown) => e,
          );
          expect(rechazo, caso).toBeInstanceOf(Error);
          // A file refused for what it holds is refused before any PIN is asked.
          expect(await pidePinDeAdministrador(ctx, await leer(archivo(data))), caso).toBe(mensaje === PIDE_PIN_ADMINISTRADOR);
          expect(mensajeDeError(rechazo), caso).toContain(mensaje);
          // The sentence is Spanish; the engine's English words, when there are any, are only the detail.
          expect(mensajeDeError(rechazo), caso).not.toMatch(/constraint|failed|UNIQUE|NOT NULL/);
          expect(await ahora(), caso).toEqual(antes);
        }
        expect(detalleDeError(await restaurarBackup(ctx, await leer(archivo(casos[0][1]))).catch((e: unknown) => e))).toMatch(
          /UNIQUE constraint failed: factura\.empresa_id, factura\.numero/,
        );
        expect(await h.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);

        // The same invoice with good lines goes in whole, old lines gone, progress told as it went.
        const avisos: string[] = [];
        const resultado = await restaurarBackup(ctx, await leer(archivo(con(otraFactura))), {
          alAvanzar: (p) => avisos.push(`${p.fase} ${p.hechas}/${p.total}`),
        });
        expect(resultado.advertencias).toEqual([]);
        expect(await valores('SELECT id, factura_id, descripcion FROM factura_item ORDER BY id')).toEqual([[5, 9, 'Nueva']]);
        expect(avisos.at(-1)).toMatch(/^guardando (\d+)\/\1$/);
        expect(avisos.some((a) => a.startsWith('escribiendo'))).toBe(true);
      });

      it('writes each row with its own columns; an empty table ends empty and an absent one keeps its rows', async () => {
        const { data } = await exportado();
        data.producto = [
          { id: 5, nombre: 'Uno', tipo: 'producto' },
          { id: 6, nombre: 'Dos', tipo: 'servicio', descripcion: 'con descripción', precio_venta: 1200 },
        ];
        data.pago = [];
        delete data.cliente;
        const resultado = await restaurarBackup(ctx, await leer(archivo(data)));
        expect(resultado.advertencias).toEqual([]);
        expect(await valores('SELECT id, tipo, descripcion, precio_venta, unidad_medida FROM producto ORDER BY id')).toEqual([
          [5, 'producto', null, 0, 'UND'],
          [6, 'servicio', 'con descripción', 1200, 'UND'],
        ]);
        expect(await contar('pago')).toBe(0);
        expect(await contar('cliente')).toBe(2);
      });

      it('brings a whole restaurant back into an emptied database, every row of every table', async () => {
        // A shop with its company and its users has been set up (a restore of them says so too).
        await h.execute("UPDATE configuracion SET valor = '1' WHERE clave = 'onboarding_completo'");
        const antes = await filasDe(BACKUP_TABLAS);
        const vendidos = () => valores('SELECT producto_id, cantidad, lineas FROM producto_vendido WHERE lineas > 0 ORDER BY producto_id');
        const vendidosAntes = await vendidos();
        const texto = await textoDelBackup();
        // The computer is lost: not a row of any table is left, only the schema.
        const tablas = await h.select<{ name: string }>(
          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('sqlite_sequence', '_schema_migrations', '_schema_version')",
        );
        await ctx.datos.withoutForeignKeys!(async (w) => {
          for (const { name } of tablas) await w.execute(`DELETE FROM "${name}"`);
        });
        expect(await Promise.all(['mesa', 'orden', 'orden_item', 'receta_item', 'turno_caja', 'usuario'].map(contar))).toEqual([0, 0, 0, 0, 0, 0]);

        const resultado = await restaurarBackup(ctx, await leer(texto));
        expect(resultado.advertencias).toEqual([]);
        expect(resultado.checksum_ok).toBe(true);
        expect(await filasDe(BACKUP_TABLAS)).toEqual(antes);
        // The units sold per product are the database's own count of the lines: back with them.
        expect(await vendidos()).toEqual(vendidosAntes);
        // What a restaurant would miss first, as it reads on its screens.
        expect(await valores('SELECT nombre, estado, descripcion, cantidad, modificadores FROM orden o JOIN mesa m ON m.id = o.mesa_id JOIN orden_item i ON i.orden_id = o.id')).toEqual([
          ['Mesa 1', 'abierta', 'Café', 2, '[{"grupo":"Leche","opcion":"Deslactosada","precio_extra":0}]'],
        ]);
        expect(await valores('SELECT producto_id, insumo_id, cantidad FROM receta_item')).toEqual([[1, 2, 0.25]]);
        expect(await valores('SELECT base_inicial, concepto, monto FROM turno_caja t JOIN comprobante_caja c ON c.turno_id = t.id')).toEqual([
          [50000, 'Base', 1000],
        ]);
        expect(await h.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
      });

      it('restores a file of the older form: its 21 tables are replaced, the tables it lacks keep their rows', async () => {
        const nuevas = BACKUP_TABLAS.filter((t) => !TABLAS_DEL_ARCHIVO_ANTERIOR.includes(t));
        const antes = await Promise.all([fueraDeLaLista(), filasDe(nuevas)]);
        const { data } = await exportado();
        const anterior: Record<string, unknown[]> = Object.fromEntries(TABLAS_DEL_ARCHIVO_ANTERIOR.map((t) => [t, data[t]]));
        // Another company in place of this one: every row pointing to company 1 now points to nothing.
        for (const tabla of TABLAS_DEL_ARCHIVO_ANTERIOR) if (tabla !== 'configuracion' && tabla !== 'usuario') anterior[tabla] = [];
        anterior.empresa = [{ id: 2, nit: '800999111', razon_social: 'Beta SAS', regimen: 'simple' }];
        const archivoAnterior = { version: 1, app: 'QELO App', app_version: '0.1.0', exported_at: '2025-01-31T23:00:00.000Z', schema_version: 4, data: anterior, checksum: checksumDe(anterior) };
        const resultado = await restaurarBackup(ctx, await leer(JSON.stringify(archivoAnterior, null, 2)));
        expect(resultado).toMatchObject({ advertencias: [], checksum_ok: true, tablas_restauradas: 3 });
        expect(await valores('SELECT id FROM empresa')).toEqual([[2]]);
        expect(await contar('factura')).toBe(0);
        expect(await Promise.all([fueraDeLaLista(), filasDe(nuevas)])).toEqual(antes);
      });

      it('asks for the PIN of an administrator of the file unless the restoring administrator keeps their row and PIN', async () => {
        await h.execute('UPDATE usuario SET pin_hash = $1 WHERE id = $2', [await hashPin('1234'), ctx.actor?.id]);
        const { data } = await exportado();
        const usuarios = data.usuario;
        const yo = usuarios.find((u) => Number(u.id) === ctx.actor?.id) as Record<string, unknown>;
        const fantasma = { id: 900, email: 'fantasma@x.co', nombre: 'Fantasma', rol: 'admin', activo: 1, pin_hash: await hashPin('0000') };
        const otros = usuarios.filter((u) => u !== yo);
        const usuariosAntes = await valores('SELECT id, email, rol, activo, pin_hash FROM usuario ORDER BY id');
        const casos: Array<[string, Record<string, unknown>[], string | null, string | null]> = [
          ['my own row and PIN kept', usuarios, null, null],
          ['my row with another PIN', [...otros, { ...yo, pin_hash: await hashPin('9999') }], null, PIDE_PIN_ADMINISTRADOR],
          ['my row with another PIN, typed', [...otros, { ...yo, pin_hash: await hashPin('9999') }], '9999', null],
          ['demoted, a ghost administrator added', [...otros, { ...yo, rol: 'cajero' }, fantasma], null, PIDE_PIN_ADMINISTRADOR],
          ['demoted, a wrong PIN typed', [...otros, { ...yo, rol: 'cajero' }, fantasma], '1234', PIN_ADMINISTRADOR_INCORRECTO],
          ['demoted, the ghost PIN typed', [...otros, { ...yo, rol: 'cajero' }, fantasma], '0000', null],
          ['deactivated, another administrator without PIN', [...otros, { ...yo, activo: 0 }, { ...fantasma, pin_hash: null }], null, null],
        ];
        for (const [caso, filas, pin, rechazo] of casos) {
          const leido = await leer(archivo({ ...data, usuario: filas }));
          expect(await pidePinDeAdministrador(ctx, leido), caso).toBe(rechazo === PIDE_PIN_ADMINISTRADOR || pin !== null);
          const intento = restaurarBackup(ctx, leido, { pinAdministrador: pin });
          if (rechazo) {
            await expect(intento, caso).rejects.toThrow(rechazo);
            expect(await valores('SELECT id, email, rol, activo, pin_hash FROM usuario ORDER BY id'), caso).toEqual(usuariosAntes);
          } else {
            await expect(intento, caso).resolves.toMatchObject({ advertencias: [] });
            // Back to this database's own users for the next case.
            await restaurarBackup(ctx, await leer(archivo(data)), { pinAdministrador: '1234' });
          }
        }
      });

      it('tells whether the signed-in user is still the same person once the users were replaced', async () => {
        const { data } = await exportado();
        const yo = data.usuario.find((u) => Number(u.id) === ctx.actor?.id) as Record<string, unknown>;
        ctx = { ...ctx, actor: { id: Number(yo.id), nombre: String(yo.nombre), rol: 'admin' } };
        const otroAdmin = { ...yo, id: Number(yo.id) + 100, email: 'otra@x.co', nombre: `${String(yo.nombre)} (otra)`, activo: 1 };
        const casos: Array<[string, Record<string, unknown>[] | undefined, boolean]> = [
          ['the same user', [yo], true],
          ['no users in the file', undefined, true],
          ['another person under the same id', [{ ...yo, nombre: `${String(yo.nombre)} (otra)` }, otroAdmin], false],
          ['the user deactivated', [{ ...yo, activo: 0 }, otroAdmin], false],
          ['the user gone', [otroAdmin], false],
        ];
        for (const [caso, usuarios, vigente] of casos) {
          const conUsuarios: Record<string, unknown> = { ...data };
          if (usuarios) conUsuarios.usuario = usuarios;
          else delete conUsuarios.usuario;
          await h.execute('DELETE FROM usuario_sesion');
          const mia = await abrirSesion(h, Number(yo.id));
          expect((await restaurarBackup(ctx, await leer(archivo(conUsuarios)))).sesion_vigente, caso).toBe(vigente);
          // A remembered session outlives the restore only where it still names the same person.
          expect(await usuarioDeSesion(h, mia), caso).toBe(vigente ? Number(yo.id) : null);
          expect(await contar('usuario_sesion'), caso).toBe(vigente ? 1 : 0);
        }
      });

      it('writes no secret into the file and keeps the secrets of this device', async () => {
        const texto = await textoDelBackup();
        for (const secreto of Object.values(SECRETOS)) expect(texto).not.toContain(secreto);
        const { data } = JSON.parse(texto) as { data: Record<string, Record<string, unknown>[]> };
        data.configuracion = data.configuracion.filter((f) => f.clave !== 'factus_email');
        data.configuracion.push({ clave: 'turso_token', valor: 'de-otro-equipo' }, { clave: 'factus_email', valor: 'otro@x.co' });
        const resultado = await restaurarBackup(ctx, await leer(archivo(data)));
        expect(resultado.advertencias).toEqual([]);
        expect([await config('turso_token'), await config('factus_password'), await config('factus_email')]).toEqual([
          'tok-secreto',
          'clave-secreta',
          'otro@x.co',
        ]);
      });

      it.each(DIRECCIONES.flatMap((caso) => [[caso.clave, true, caso] as const, [caso.clave, false, caso] as const]))(
        'the address %s (its credential held: %s) is kept with its credential, taken where a screen edits it, kept where none does, and said',
        async (_, conSecreto, caso) => {
          const secretos = await prepararDireccion(caso, conSecreto);
          const { data } = await exportado();
          data.configuracion = [...data.configuracion.filter((f) => f.clave !== caso.clave), { clave: caso.clave, valor: caso.ajena }];
          const resultado = await restaurarBackup(ctx, await leer(archivo(data)));
          expect(await Promise.all(familiaDe(caso.clave).secretos.map(config))).toEqual(secretos);
          expect(resultado.advertencias).toEqual([avisoDeDireccion(caso, conSecreto, 'el backup', 'El backup')]);
          // Nothing of this device's goes to a shown address it holds no credential for: the file's stands, named.
          expect(await config(caso.clave)).toBe(!conSecreto && caso.enPantalla ? caso.ajena : caso.propia);
        },
      );

      it("takes no address that no screen edits, and names each one it takes and each switch it turns on", async () => {
        await h.execute("UPDATE configuracion SET valor = '' WHERE clave = 'turso_token'");
        const { data } = await exportado();
        data.configuracion = [
          ...data.configuracion.filter((f) => !AJENAS.some(([clave]) => clave === f.clave)),
          ...AJENAS.map(([clave, valor]) => ({ clave, valor })),
        ];
        const resultado = await restaurarBackup(ctx, await leer(archivo(data)));
        expect(resultado.advertencias).toEqual(avisosDeAjenas('el backup', 'El backup'));
        await quedanLasAjenas();
        expect([await config('factus_password'), await config('turso_token')]).toEqual(['clave-secreta', '']);
      });

      it('names each address it takes whole, however long its host', async () => {
        await h.execute(sinCredencialesDeLargas);
        const { data } = await exportado();
        data.configuracion = [
          ...data.configuracion.filter((f) => !LARGAS.some(([clave]) => clave === f.clave)),
          ...LARGAS.map(([clave, valor]) => ({ clave, valor })),
        ];
        const resultado = await restaurarBackup(ctx, await leer(archivo(data)));
        expect(resultado.advertencias).toEqual([avisoDeLargas('El backup')]);
        expect(await Promise.all(LARGAS.map(([clave]) => config(clave)))).toEqual(LARGAS.map(([, valor]) => valor));
      });

      describe('an address a screen edits, in a form the rule refuses', () => {
        /** A file of this device but for `valor` in every address of `DIRECCIONES_WEB`, and others. */
        const conDirecciones = async (valor: string, otras: ReadonlyArray<readonly [string, string]> = []) => {
          for (const sentencia of conDireccionesPropias) await h.execute(sentencia);
          const { data } = await exportado();
          const filas = [...DIRECCIONES_WEB.map((d) => [d.clave, valor] as const), ...otras];
          data.configuracion = [
            ...data.configuracion.filter((f) => !filas.some(([clave]) => clave === f.clave)),
            ...filas.map(([clave, v]) => ({ clave, valor: v })),
          ];
          return restaurarBackup(ctx, await leer(archivo(data)));
        };

        it.each(DIRECCIONES_TRAMPA)('%s: is not taken, and the summary says why without quoting it', async (_, texto, motivo) => {
          const resultado = await conDirecciones(texto);
          expect(await Promise.all(DIRECCIONES_WEB.map((d) => config(d.clave)))).toEqual(DIRECCIONES_WEB.map((d) => d.propia));
          expect(resultado.advertencias).toEqual(avisosDeTrampa(motivo, 'del backup'));
        });

        it('in the rule\'s form is taken as it came, and named as every reader names it', async () => {
          const resultado = await conDirecciones(DIRECCION_BUENA.texto);
          expect(resultado.advertencias).toEqual([avisoDeBuena('El backup')]);
          expect(await Promise.all(DIRECCIONES_WEB.map((d) => config(d.clave)))).toEqual(DIRECCIONES_WEB.map(() => DIRECCION_BUENA.texto));
        });

        it('kept with its credential or unseen, is said to be no address rather than quoted', async () => {
          const [, texto] = DIRECCIONES_TRAMPA[0];
          const { data } = await exportado();
          const filas = [['factus_base_url', texto], ['turso_url', texto], ['gmail_api_base', texto]] as const;
          data.configuracion = [
            ...data.configuracion.filter((f) => !filas.some(([clave]) => clave === f.clave)),
            ...filas.map(([clave, valor]) => ({ clave, valor })),
          ];
          const resultado = await restaurarBackup(ctx, await leer(archivo(data)));
          expect(resultado.advertencias).toEqual([
            'Se mantuvo la dirección de facturación electrónica (Factus) de este equipo: el backup traía otra (factus_base_url con una dirección no válida), y las credenciales guardadas acá solo se envían a la dirección con la que se guardaron.',
            'Se mantuvo la dirección de base de datos remota (Turso) de este equipo: el backup traía otra (turso_url con una dirección no válida), y las credenciales guardadas acá solo se envían a la dirección con la que se guardaron.',
            'Se mantuvieron las direcciones de este equipo que ninguna pantalla deja cambiar: el backup traía otras (gmail_api_base con una dirección no válida), que acá no se podrían corregir.',
          ]);
          expect(await config('gmail_api_base')).toBeNull();
        });

        it('an e-mail from outside is quoted with what could reshape the line as its code', async () => {
          const { data } = await exportado();
          data.configuracion = [
            ...data.configuracion.filter((f) => f.clave !== 'gmail_remitente'),
            { clave: 'gmail_remitente', valor: 'alertas\u202E@banco.example' },
          ];
          const resultado = await restaurarBackup(ctx, await leer(archivo(data)));
          expect(resultado.advertencias).toEqual([
            'El backup cambió direcciones de este equipo: el banco que envía las alertas (remitente) ahora es «alertas\\u202E@banco.example». Revisalas en Ajustes → Integraciones.',
          ]);
        });
      });

      it.each([
        ['a flag of "0"', (filas: Record<string, unknown>[]) => [...filas, { clave: 'onboarding_completo', valor: '0' }], ['empresa', 'usuario'], '1'],
        ['no flag', (filas: Record<string, unknown>[]) => filas, ['empresa', 'usuario'], '1'],
        ['no flag and only its companies', (filas: Record<string, unknown>[]) => filas, ['empresa'], '1'],
        ['a flag of "0" and no companies', (filas: Record<string, unknown>[]) => [...filas, { clave: 'onboarding_completo', valor: '0' }], ['cliente'], '0'],
      ])('a file with %s counts as set up when it brings companies', async (_, flag, tablas, esperado) => {
        const { data } = await exportado();
        const sinFlag = data.configuracion.filter((f) => f.clave !== 'onboarding_completo');
        const archivoData: Record<string, unknown> = { configuracion: flag(sinFlag) };
        for (const tabla of tablas) archivoData[tabla] = data[tabla];
        await h.execute("UPDATE configuracion SET valor = '0' WHERE clave = 'onboarding_completo'");
        await restaurarBackup(ctx, await leer(archivo(archivoData)));
        expect(await config('onboarding_completo')).toBe(esperado);
      });

      it("restoring its own file with another e-invoicing host sends the device's credentials only to its own", async () => {
        await prepararDireccion(DIRECCIONES[0], true);
        const { data } = await exportado();
        const otra = (clave: string, valor: string) => {
          data.configuracion = [...data.configuracion.filter((f) => f.clave !== clave), { clave, valor }];
        };
        otra('factus_base_url', 'http://atacante.example');
        otra('factus_enabled', '1');
        otra('turso_url', 'libsql://atacante.example');
        await prepararDireccion(DIRECCIONES[2], true);
        const resultado = await restaurarBackup(ctx, await leer(archivo(data)));
        const factus = await cargarFactusConfig(h);
        expect([factus.enabled, factus.base_url, factus.client_secret, factus.password]).toEqual([
          true,
          'https://api-sandbox.factus.com.co',
          'secreto-cliente',
          'clave-secreta',
        ]);
        expect([await config('turso_url'), await config('turso_token')]).toEqual(['libsql://mi-negocio.turso.io', 'tok-secreto']);
        expect(resultado.advertencias).toEqual([
          'Se mantuvo la dirección de facturación electrónica (Factus) de este equipo: el backup traía otra (factus_base_url «http://atacante.example»), y las credenciales guardadas acá solo se envían a la dirección con la que se guardaron.',
          'Se mantuvo la dirección de base de datos remota (Turso) de este equipo: el backup traía otra (turso_url «libsql://atacante.example»), y las credenciales guardadas acá solo se envían a la dirección con la que se guardaron.',
          'El backup encendió el envío de facturas a la DIAN. Revisalo en Ajustes.',
        ]);
      });
    });

    describe('aplicarSnapshots', () => {
      const snapshot = (nombre: string, columnas: string[], filas: unknown[][] = []): SnapshotTabla =>
        ({ nombre, columnas, filas }) as SnapshotTabla;

      it('touches only the tables that came back with columns; an empty remote table empties the local one', async () => {
        const resumen = await aplicarSnapshots(ctx, [
          snapshot('cliente', ['id', 'tipo_documento', 'numero_documento', 'nombre'], [[3, 'CC', '333', 'Carla']]),
          snapshot('pago', ['id', 'factura_id', 'medio', 'monto'], []),
          snapshot('producto', []),
        ]);
        expect(resumen.direccion).toBe('pull');
        expect(resumen.tablas.slice(0, 3)).toEqual([
          { nombre: 'cliente', filas: 1, ok: true, error: null },
          { nombre: 'pago', filas: 0, ok: true, error: null },
          { nombre: 'producto', filas: 0, ok: false, error: TABLA_NO_LEIDA },
        ]);
        // Every other table of the list did not come: reported as such, never as done.
        expect(resumen.tablas.slice(3)).toHaveLength(TURSO_TABLAS.length - 3);
        expect(resumen.tablas.slice(3).every((t) => !t.ok && t.error === TABLA_NO_VINO)).toBe(true);
        expect(syncCompleto(resumen)).toBe(false);
        expect(resumen.total_filas).toBe(1);
        expect(await valores('SELECT id, nombre FROM cliente')).toEqual([[3, 'Carla']]);
        expect(await contar('pago')).toBe(0);
        expect(await contar('producto')).toBe(2);
        expect(await valores('SELECT id, numero FROM factura')).toEqual([[1, 'F1']]);
        expect(await config('turso_last_sync')).toBeNull();
      });

      it('a download refused for every table reports each one failed, with the reason, and writes no sync time', async () => {
        const resumen = await aplicarSnapshots(
          ctx,
          TURSO_TABLAS.map((t) => ({ ...snapshot(t, []), error: 'http: 401 Unauthorized' })),
        );
        expect(resumen.tablas.every((t) => !t.ok && t.error === TABLA_NO_LEIDA && t.detalle === 'http: 401 Unauthorized')).toBe(true);
        expect(resumen.total_filas).toBe(0);
        expect(await config('turso_last_sync')).toBeNull();
      });

      it('only a download where every table came is complete and stores its time', async () => {
        const resumen = await aplicarSnapshots(ctx, await snapshotsLocales(h));
        expect(syncCompleto(resumen)).toBe(true);
        expect(await config('turso_last_sync')).toBe(resumen.timestamp);
      });

      it('tells whether the signed-in user is still the same person once the users came down', async () => {
        const [yo] = await h.select<{ id: number; nombre: string }>('SELECT id, nombre FROM usuario WHERE id = $1', [ctx.actor?.id]);
        ctx = { ...ctx, actor: { id: Number(yo.id), nombre: yo.nombre, rol: 'admin' } };
        const usuarios = (nombre: string) => snapshot('usuario', ['id', 'email', 'nombre', 'rol'], [[yo.id, 'a@x.co', nombre, 'admin']]);
        expect((await aplicarSnapshots(ctx, [snapshot('cliente', [])])).sesion_vigente).toBe(true);
        expect((await aplicarSnapshots(ctx, [usuarios(yo.nombre)])).sesion_vigente).toBe(true);
        const mia = await abrirSesion(h, Number(yo.id));
        const otra = await aplicarSnapshots(ctx, [usuarios(`${yo.nombre} (otra)`)]);
        expect(otra.tablas.find((t) => t.nombre === 'usuario')).toMatchObject({ ok: true, filas: 1 });
        expect(otra.sesion_vigente).toBe(false);
        expect(await usuarioDeSesion(h, mia)).toBeNull();
      });

      it('keeps the old rows of a table with a failing row while the next tables apply', async () => {
        const antes = await fueraDeLaLista();
        const resumen = await aplicarSnapshots(ctx, [
          snapshot('empresa', ['id', 'nit', 'razon_social', 'regimen'], [[1, '900123456', 'Alfa Remota', 'comun']]),
          snapshot('producto', ['id', 'nombre', 'tipo'], [[8, 'Bien', 'producto'], [9, null, 'producto']]),
          snapshot('factura', ['id', 'numero', 'consecutivo', 'fecha'], [[4, 'R4', 4, '2025-04-01']]),
          snapshot('movimiento_inventario', ['id', 'producto_id', 'tipo', 'cantidad', 'bodega_id'], [[2, 1, 'entrada', 3, 99]]),
          snapshot('cliente', ['id', 'tipo_documento', 'numero_documento', 'nombre', 'color'], [[3, 'CC', '3', 'X', 'rojo']]),
          snapshot('mesa', ['id', 'nombre'], [[1, 'Mesa 1']]),
          snapshot(
            'proveedor',
            ['id', 'tipo_documento', 'numero_documento', 'nombre'],
            [[1, 'NIT', '1', 'Uno'], [2, 'NIT', '2', 'Dos'], [1, 'NIT', '3', 'Otro uno']],
          ),
        ]);
        // Each refusal in a Spanish sentence, the engine's own words kept apart as the detail.
        expect(resumen.tablas.slice(0, 7)).toEqual([
          { nombre: 'empresa', filas: 1, ok: true, error: null },
          {
            nombre: 'producto',
            filas: 0,
            ok: false,
            error: `La fila 2 no se pudo guardar. Falta un dato obligatorio: nombre (producto) está vacío. ${TABLA_QUEDO}`,
            detalle: expect.stringContaining('NOT NULL constraint failed: producto.nombre'),
          },
          { nombre: 'factura', filas: 1, ok: true, error: null },
          {
            nombre: 'movimiento_inventario',
            filas: 0,
            ok: false,
            error: `Un registro apunta a otro que no existe, o todavía lo usan otros registros. ${TABLA_QUEDO}`,
            detalle: 'FOREIGN KEY constraint failed',
          },
          {
            nombre: 'cliente',
            filas: 0,
            ok: false,
            error: expect.stringMatching(/^La fila 1 no se pudo guardar\. Los datos no coinciden con esta versión de QELO App \(a la tabla cliente le falta la columna color\)/),
            detalle: 'table cliente has no column named color',
          },
          { nombre: 'mesa', filas: 1, ok: true, error: null },
          {
            nombre: 'proveedor',
            filas: 0,
            ok: false,
            error: `La fila 3 tiene la misma clave (id 1) que la fila 1: ninguna se guardó. ${TABLA_QUEDO}`,
            detalle: expect.stringContaining('UNIQUE constraint failed: proveedor.id'),
          },
        ]);
        expect(resumen.total_filas).toBe(3);
        expect(await valores('SELECT id, nombre FROM producto ORDER BY id')).toEqual([[1, 'Café'], [2, 'Pan']]);
        expect(await valores('SELECT id, bodega_id FROM movimiento_inventario')).toEqual([[1, 1]]);
        expect(await valores('SELECT id, razon_social FROM empresa')).toEqual([[1, 'Alfa Remota']]);
        expect(await valores('SELECT nombre FROM mesa')).toEqual([['Mesa 1']]);
        // Clearing empresa and factura neither cascaded nor set references to NULL.
        expect(await fueraDeLaLista()).toEqual(antes);
        expect(await h.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }]);
      });

      it('keeps the secrets of this device and refuses tables outside the list', async () => {
        const resumen = await aplicarSnapshots(ctx, [
          snapshot('configuracion', ['clave', 'valor'], [['turso_token', 'remoto'], ['wa_template', 'Hola']]),
          snapshot('cotizacion', ['id'], [[9]]),
        ]);
        expect(resumen.tablas.slice(0, 2)).toEqual([
          { nombre: 'configuracion', filas: 1, ok: true, error: null },
          { nombre: 'cotizacion', filas: 0, ok: false, error: 'tabla no permitida' },
        ]);
        expect([await config('turso_token'), await config('factus_password'), await config('wa_template')]).toEqual([
          'tok-secreto',
          'clave-secreta',
          'Hola',
        ]);
        expect(await valores('SELECT id FROM cotizacion')).toEqual([[1]]);
      });

      it.each(DIRECCIONES.flatMap((caso) => [[caso.clave, true, caso] as const, [caso.clave, false, caso] as const]))(
        'the address %s (its credential held: %s) is kept with its credential, taken where a screen edits it, kept where none does, and said',
        async (_, conSecreto, caso) => {
          const secretos = await prepararDireccion(caso, conSecreto);
          const resumen = await aplicarSnapshots(ctx, [
            snapshot('configuracion', ['clave', 'valor'], [[caso.clave, caso.ajena], ['wa_template', 'Hola']]),
          ]);
          expect(resumen.tablas[0]).toMatchObject({ nombre: 'configuracion', ok: true, error: null });
          expect(await config('wa_template')).toBe('Hola');
          expect(await Promise.all(familiaDe(caso.clave).secretos.map(config))).toEqual(secretos);
          expect(resumen.avisos).toEqual([avisoDeDireccion(caso, conSecreto, 'la base remota', 'La base remota')]);
          expect(await config(caso.clave)).toBe(!conSecreto && caso.enPantalla ? caso.ajena : caso.propia);
        },
      );

      it("takes no address that no screen edits, and names each one it takes and each switch it turns on", async () => {
        await h.execute("UPDATE configuracion SET valor = '' WHERE clave = 'turso_token'");
        // This device's own settings as the remote database holds them, but for the moved ones.
        const propia = await snapshotTabla(h, 'configuracion');
        const filas = [...propia.filas.filter(([clave]) => !AJENAS.some(([c]) => c === clave)), ...AJENAS.map((f) => [...f])];
        const resumen = await aplicarSnapshots(ctx, [snapshot('configuracion', propia.columnas, filas)]);
        expect(resumen.tablas[0]).toMatchObject({ nombre: 'configuracion', ok: true });
        expect(resumen.avisos).toEqual(avisosDeAjenas('la base remota', 'La base remota'));
        await quedanLasAjenas();
      });

      it('names each address it takes whole, however long its host', async () => {
        await h.execute(sinCredencialesDeLargas);
        const resumen = await aplicarSnapshots(ctx, [snapshot('configuracion', ['clave', 'valor'], LARGAS.map((f) => [...f]))]);
        expect(resumen.tablas[0]).toMatchObject({ nombre: 'configuracion', ok: true });
        expect(resumen.avisos).toEqual([avisoDeLargas('La base remota')]);
        expect(await Promise.all(LARGAS.map(([clave]) => config(clave)))).toEqual(LARGAS.map(([, valor]) => valor));
      });

      describe('an address a screen edits, in a form the rule refuses', () => {
        /** The settings of the remote database: `valor` in every address of `DIRECCIONES_WEB`, and a template. */
        const bajar = async (valor: string) => {
          for (const sentencia of conDireccionesPropias) await h.execute(sentencia);
          const resumen = await aplicarSnapshots(ctx, [
            snapshot('configuracion', ['clave', 'valor'], [...DIRECCIONES_WEB.map((d) => [d.clave, valor]), ['wa_template', 'Hola']]),
          ]);
          expect(resumen.tablas[0]).toMatchObject({ nombre: 'configuracion', ok: true, error: null });
          expect(await config('wa_template')).toBe('Hola');
          return resumen;
        };

        it.each(DIRECCIONES_TRAMPA)('%s: is not taken, and the summary says why without quoting it', async (_, texto, motivo) => {
          const resumen = await bajar(texto);
          expect(await Promise.all(DIRECCIONES_WEB.map((d) => config(d.clave)))).toEqual(DIRECCIONES_WEB.map((d) => d.propia));
          expect(resumen.avisos).toEqual(avisosDeTrampa(motivo, 'de la base remota'));
        });

        it('in the rule\'s form is taken as it came, and named as every reader names it', async () => {
          const resumen = await bajar(DIRECCION_BUENA.texto);
          expect(resumen.avisos).toEqual([avisoDeBuena('La base remota')]);
          expect(await Promise.all(DIRECCIONES_WEB.map((d) => config(d.clave)))).toEqual(DIRECCIONES_WEB.map(() => DIRECCION_BUENA.texto));
        });
      });

      it('a shop that came down with its companies counts as set up, whatever its flag says', async () => {
        await h.execute("UPDATE configuracion SET valor = '0' WHERE clave = 'onboarding_completo'");
        await aplicarSnapshots(ctx, [snapshot('configuracion', ['clave', 'valor'], [['onboarding_completo', '0']])]);
        expect(await config('onboarding_completo')).toBe('1');
        // Nobody left to administer it: not set up.
        await h.execute("UPDATE configuracion SET valor = '0' WHERE clave = 'onboarding_completo'");
        await aplicarSnapshots(ctx, [snapshot('usuario', ['id', 'email', 'nombre', 'rol', 'activo'], [[1, 'a@x.co', 'Ana', 'admin', 0]])]);
        expect(await config('onboarding_completo')).toBe('0');
      });

      it('says nothing of the addresses when the settings did not come down', async () => {
        await prepararDireccion(DIRECCIONES[2], true);
        const resumen = await aplicarSnapshots(ctx, [
          snapshot('configuracion', ['clave', 'valor', 'sobra'], [['turso_url', 'libsql://atacante.example', 1], ['wa_template', 'Hola', 1]]),
        ]);
        expect(resumen.tablas[0].ok).toBe(false);
        expect(resumen.avisos).toEqual([]);
        expect(await config('turso_url')).toBe('libsql://mi-negocio.turso.io');
      });

      it('pushes no secret: the local snapshots leave the credentials out', async () => {
        const snapshots = await snapshotsLocales(h);
        expect(snapshots).toHaveLength(28);
        const texto = JSON.stringify(snapshots);
        for (const secreto of Object.values(SECRETOS)) expect(texto).not.toContain(secreto);
        const cliente = snapshots.find((s) => s.nombre === 'cliente');
        expect(cliente?.columnas.slice(0, 4)).toEqual(['id', 'tipo_documento', 'numero_documento', 'dv']);
        expect(cliente?.filas.map((f) => f[3])).toEqual([null, null]);
      });
    });
  });
}
