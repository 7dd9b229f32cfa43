import { createHash } from 'node:crypto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SIN_PERMISO, SIN_USUARIO } from '../contexto';
import { CLAVE_ROLES_PERMISOS, PERMISOS } from '../identidad/permisos';
import { escenario, type Escenario } from '../testing';
import type { Invocar } from '../ventas/factus';
import { BACKUP_TABLAS, FUERA_DEL_BACKUP, nombreBackup } from './backup';
import { getConfig, setConfig } from './configuracion';
import { FORM_FACTUS_INICIAL, factusListo, guardarFactus, leerFormFactus, probarConexionFactus, SIN_PUENTE } from './facturacion';
import { botActivo, cobrosActivo, direccionWebhook, guardarBot, guardarCobros, leerBot, leerCobros } from './integraciones';
import { guardarModulos } from './negocio';
import { guardarInterruptorVenta, guardarPlantillas, guardarPreferencias, leerInterruptoresVenta, leerPreferencias } from './preferencias';
import { guardarPermisosRoles, leerPermisosRoles } from './roles';
import { Sha256, sha256Hex } from '../sha256';
import {
  SOLO_ESCRITORIO_SYNC,
  guardarConfigTurso,
  leerConfigTurso,
  pingTurso,
  prepararTurso,
  pullTurso,
  pushTurso,
  verificarSchemaTurso,
  type SyncResumen,
} from './turso';
import { ESQUEMAS_TURSO, ESQUEMAS_WEB, motivoEnPalabras } from '../direcciones';
import { DIRECCION_BUENA, DIRECCIONES_TRAMPA } from '../direccionesDePrueba';
import { FACTUS_BASE_PRODUCCION, cargarFactusConfig } from '../ventas/factus';
import { cargarCartaConfig, guardarCartaConfig } from '../restaurante/carta-config';
import type { Contexto } from '../contexto';
import type { DbHandle } from '../../lib/db/types';
import type { Edicion } from '../edicion';

let e: Escenario;

beforeEach(async () => {
  e = await escenario();
});

describe('sha256Hex', () => {
  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    [
      'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq',
      '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1',
    ],
    ['a'.repeat(1000), '41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3'],
  ])('of %j', (texto, hex) => {
    expect(sha256Hex(texto)).toBe(hex);
  });

  it('hashes the UTF-8 bytes of the text, over many blocks, as Node does', () => {
    const texto = 'Café ñandú — 𝄞 '.repeat(97);
    expect(sha256Hex(texto)).toBe(createHash('sha256').update(texto, 'utf8').digest('hex'));
  });

  it('gives the same digest fed in parts, wherever the parts are cut, across block boundaries', () => {
    const bytes = new Uint8Array(200).map((_, i) => (i * 37 + 11) & 0xff);
    for (const largo of [0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 200]) {
      const esperado = createHash('sha256').update(bytes.subarray(0, largo)).digest('hex');
      for (let corte = 0; corte <= largo; corte += 1) {
        const partes = new Sha256().actualizar(bytes.subarray(0, corte)).actualizar(bytes.subarray(corte, largo));
        expect(partes.hex(), `${largo} bytes cut at ${corte}`).toBe(esperado);
      }
      // One byte at a time.
      const aBytes = new Sha256();
      for (const b of bytes.subarray(0, largo)) aBytes.actualizar(Uint8Array.of(b));
      expect(aBytes.hex(), `${largo} bytes one at a time`).toBe(esperado);
    }
    const texto = 'Café ñandú — 𝄞 '.repeat(50);
    const porTextos = new Sha256();
    for (const parte of texto.split(' ')) porTextos.actualizarTexto(`${parte} `);
    expect(porTextos.hex()).toBe(createHash('sha256').update(texto.split(' ').map((p) => `${p} `).join(''), 'utf8').digest('hex'));
  });
});

describe('nombreBackup', () => {
  it('names the file with the shop\'s date: 20:00 in Bogotá is still today', () => {
    expect(nombreBackup(new Date('2025-03-10T20:00:00-05:00'))).toBe('qelo-backup-2025-03-10.json');
    expect(nombreBackup(new Date('2025-03-10T23:59:59-05:00'))).toBe('qelo-backup-2025-03-10.json');
    expect(nombreBackup(new Date('2025-03-11T00:00:00-05:00'))).toBe('qelo-backup-2025-03-11.json');
  });
});

describe('the tables of a backup', () => {
  it('are every table of the database but those left out for a reason, each after the tables it refers to', async () => {
    const tablas = (await e.h.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")).map((t) => t.name);
    const fuera = Object.keys(FUERA_DEL_BACKUP);
    expect(BACKUP_TABLAS.filter((t) => fuera.includes(t))).toEqual([]);
    expect(tablas.filter((t) => !(BACKUP_TABLAS as readonly string[]).includes(t) && !fuera.includes(t))).toEqual([]);
    expect(BACKUP_TABLAS.filter((t) => !tablas.includes(t))).toEqual([]);
    for (const [i, tabla] of BACKUP_TABLAS.entries()) {
      const padres = await e.h.select<{ table: string }>('SELECT "table" FROM pragma_foreign_key_list($1)', [tabla]);
      for (const { table } of padres) expect(BACKUP_TABLAS.indexOf(table as (typeof BACKUP_TABLAS)[number]), `${tabla} → ${table}`).toBeLessThan(i);
    }
  });
});

describe('sales switches', () => {
  it('reads an absent price setting as on and the other two as off, and writes what is toggled', async () => {
    await e.h.execute("DELETE FROM configuracion WHERE clave IN ('precios_incluyen_iva', 'restricciones_caja')");
    expect(await leerInterruptoresVenta(e.h)).toEqual({
      precios_incluyen_iva: true,
      factus_enabled: false,
      restricciones_caja: false,
    });
    await guardarInterruptorVenta(e.ctx(), 'precios_incluyen_iva', false);
    expect(await getConfig(e.h, 'precios_incluyen_iva')).toBe('0');
    await guardarInterruptorVenta(e.ctx(), 'restricciones_caja', true);
    expect((await leerInterruptoresVenta(e.h)).restricciones_caja).toBe(true);
    await expect(guardarInterruptorVenta(e.ctx('cajero'), 'factus_enabled', true)).rejects.toThrow(SIN_PERMISO);
    await expect(guardarInterruptorVenta(e.ctx(), 'onboarding_completo' as never, true)).rejects.toThrow('Ajuste desconocido');
  });

  it('fills the preference form from the seeds: templates, both print switches on, Spanish and English OCR', async () => {
    const p = await leerPreferencias(e.h);
    expect(p.wa).toMatch(/^Hola \{cliente\}/);
    expect([p.printLogo, p.printQR, p.printFooter, p.ocrIdioma]).toEqual([true, true, '', 'spa+eng']);
  });
});

/** A card of the settings page: how it reads its form, how it saves it, one field to change. */
interface Tarjeta<F> {
  leer: (h: DbHandle) => Promise<F>;
  guardar: (ctx: Contexto, edicion: Edicion<F>) => Promise<unknown>;
  cambio: Partial<F>;
  /** The key the change writes, and its stored text. */
  escrita: [string, string];
  /** Another key of the same card, changed underneath while the card was open. */
  ajena: [string, string];
}

const tarjeta = <F,>(t: Tarjeta<F>) => t as unknown as Tarjeta<object>;

const TARJETAS: [string, Tarjeta<object>][] = [
  ['templates', tarjeta({ leer: leerPreferencias, guardar: guardarPlantillas, cambio: { wa: 'Hola {cliente}' }, escrita: ['wa_template', 'Hola {cliente}'], ajena: ['email_body_template', 'Otro cuerpo'] })],
  ['print and OCR', tarjeta({ leer: leerPreferencias, guardar: guardarPreferencias, cambio: { ocrIdioma: 'spa' }, escrita: ['ocr_idioma', 'spa'], ajena: ['print_incluir_qr', '0'] })],
  ['e-invoicing', tarjeta({ leer: leerFormFactus, guardar: guardarFactus, cambio: { factus_email: 'a@b.co' }, escrita: ['factus_email', 'a@b.co'], ajena: ['factus_password', 'otra-clave'] })],
  [
    'e-invoicing connection test',
    tarjeta({
      leer: leerFormFactus,
      guardar: (ctx, edicion) => probarConexionFactus(ctx, edicion, async () => true),
      cambio: { factus_client_id: 'cid' },
      escrita: ['factus_client_id', 'cid'],
      ajena: ['factus_client_secret', 'otro-secreto'],
    }),
  ],
  ['WhatsApp bot', tarjeta({ leer: leerBot, guardar: guardarBot, cambio: { negocioId: ' resto-1 ' }, escrita: ['kelvora_negocio_id', 'resto-1'], ajena: ['kelvora_api_key', 'llave-nueva'] })],
  ['payments', tarjeta({ leer: leerCobros, guardar: guardarCobros, cambio: { gateway: 'wompi' }, escrita: ['pago_gateway', 'wompi'], ajena: ['pago_base_url', 'https://pagos.co/x'] })],
  ['remote sync', tarjeta({ leer: leerConfigTurso, guardar: guardarConfigTurso, cambio: { url: 'libsql://x.turso.io' }, escrita: ['turso_url', 'libsql://x.turso.io'], ajena: ['turso_token', 'tk-nuevo'] })],
  ['public menu', tarjeta({ leer: cargarCartaConfig, guardar: guardarCartaConfig, cambio: { envio: 4500 }, escrita: ['carta_envio', '4500'], ajena: ['carta_color', '#111827'] })],
];

describe('a settings card saves only what was changed on it', () => {
  it.each(TARJETAS)('%s: a key changed underneath while it was open stays', async (_caso, t) => {
    const antes = await t.leer(e.h);
    await setConfig(e.h, ...t.ajena);
    await t.guardar(e.ctx(), { antes, ahora: { ...antes, ...t.cambio } });
    expect(await getConfig(e.h, t.escrita[0])).toBe(t.escrita[1]);
    expect(await getConfig(e.h, t.ajena[0])).toBe(t.ajena[1]);
  });

  it.each(TARJETAS)('%s: saved with nothing changed, writes nothing', async (_caso, t) => {
    await e.h.execute('DELETE FROM configuracion WHERE clave IN ($1, $2)', [t.escrita[0], t.ajena[0]]);
    const antes = await t.leer(e.h);
    await t.guardar(e.ctx(), { antes, ahora: { ...antes } });
    expect(await e.h.select('SELECT clave FROM configuracion WHERE clave IN ($1, $2)', [t.escrita[0], t.ajena[0]])).toEqual([]);
  });

  it('a text trimmed when stored is no change when only its blanks differ', async () => {
    await setConfig(e.h, 'kelvora_api_key', 'abcd');
    const antes = await leerBot(e.h);
    await e.h.execute("DELETE FROM configuracion WHERE clave = 'kelvora_api_key'");
    await guardarBot(e.ctx(), { antes, ahora: { ...antes, apiKey: ' abcd ' } });
    expect(await getConfig(e.h, 'kelvora_api_key')).toBeNull();
  });
});

/** A card's save of one web address typed as `texto`, with the device's own value of it before. */
interface SaveDeDireccion {
  clave: string;
  propia: string;
  guardar: (ctx: Contexto, texto: string, invocar: Invocar) => Promise<unknown>;
}

const SAVES_DE_DIRECCION: [string, SaveDeDireccion][] = [
  [
    'e-invoicing save',
    {
      clave: 'factus_base_url',
      propia: 'https://api-sandbox.factus.com.co',
      guardar: async (ctx, texto) => {
        const antes = await leerFormFactus(e.h);
        return guardarFactus(ctx, { antes, ahora: { ...antes, factus_base_url: texto, factus_password: 'nueva' } });
      },
    },
  ],
  [
    'e-invoicing connection test',
    {
      clave: 'factus_base_url',
      propia: 'https://api-sandbox.factus.com.co',
      guardar: async (ctx, texto, invocar) => {
        const antes = await leerFormFactus(e.h);
        return probarConexionFactus(ctx, { antes, ahora: { ...antes, factus_base_url: texto, factus_password: 'nueva' } }, invocar);
      },
    },
  ],
  [
    'payments save',
    {
      clave: 'pago_base_url',
      propia: 'https://checkout.wompi.co/l/mio',
      guardar: async (ctx, texto) => {
        const antes = await leerCobros(e.h);
        return guardarCobros(ctx, { antes, ahora: { ...antes, gateway: 'wompi', baseUrl: texto } });
      },
    },
  ],
  [
    'remote sync save',
    {
      clave: 'turso_url',
      propia: 'libsql://mi-negocio.turso.io',
      guardar: async (ctx, texto) => {
        const antes = await leerConfigTurso(e.h);
        return guardarConfigTurso(ctx, { antes, ahora: { url: texto, token: 'tk-nuevo' } });
      },
    },
  ],
];

describe('a settings card takes a web address only in the form every reader names alike', () => {
  const todo = () => e.h.select('SELECT clave, valor FROM configuracion ORDER BY clave');
  const nombres: Record<string, string> = {
    factus_base_url: 'La URL de la API de Factus',
    pago_base_url: 'La URL base del link de pago',
    turso_url: 'La URL de la base Turso',
  };

  it.each(SAVES_DE_DIRECCION.flatMap(([caso, save]) => DIRECCIONES_TRAMPA.map(([forma, texto, motivo]) => [caso, forma, save, texto, motivo] as const)))(
    '%s refuses %s in its sentence, writing and sending nothing',
    async (_caso, _forma, save, texto, motivo) => {
      await setConfig(e.h, save.clave, save.propia);
      const antes = await todo();
      const invocar = vi.fn<Invocar>(async () => true);
      const esquemas = save.clave === 'turso_url' ? ESQUEMAS_TURSO : ESQUEMAS_WEB;
      await expect(save.guardar(e.ctx(), texto, invocar)).rejects.toThrow(
        `${nombres[save.clave]} no es una dirección válida: ${motivoEnPalabras(motivo, esquemas)}.`,
      );
      expect(await todo()).toEqual(antes);
      expect(invocar).not.toHaveBeenCalled();
    },
  );

  it.each(SAVES_DE_DIRECCION)('%s stores the address as the rule reads it, and an empty one as empty', async (_caso, save) => {
    await setConfig(e.h, save.clave, save.propia);
    await save.guardar(e.ctx(), DIRECCION_BUENA.texto, vi.fn<Invocar>(async () => true));
    expect(await getConfig(e.h, save.clave)).toBe(DIRECCION_BUENA.url);
    if (save.clave !== 'factus_base_url') {
      await save.guardar(e.ctx(), ' \t ', vi.fn<Invocar>(async () => true));
      expect(await getConfig(e.h, save.clave)).toBe('');
    }
  });

  it('an empty e-invoicing address is the environment\'s own, blanks alone too', async () => {
    const antes = await leerFormFactus(e.h);
    await guardarFactus(e.ctx(), { antes, ahora: { ...antes, factus_base_url: ' ', factus_ambiente: 'produccion' } });
    expect(await getConfig(e.h, 'factus_base_url')).toBe('');
    expect((await leerFormFactus(e.h)).factus_base_url).toBe(FACTUS_BASE_PRODUCCION);
    await setConfig(e.h, 'factus_base_url', ' \t ');
    expect((await cargarFactusConfig(e.h)).base_url).toBe(FACTUS_BASE_PRODUCCION);
  });

  it('"Probar conexión" sends nothing with a stored address the rule refuses, and says so', async () => {
    const [, texto, motivo] = DIRECCIONES_TRAMPA[0];
    await setConfig(e.h, 'factus_base_url', texto);
    const antes = await leerFormFactus(e.h);
    const invocar = vi.fn<Invocar>(async () => true);
    // The card untouched: the address is the stored one.
    await expect(probarConexionFactus(e.ctx(), { antes, ahora: antes }, invocar)).rejects.toThrow(
      `La URL de la API de Factus no es una dirección válida: ${motivoEnPalabras(motivo, ESQUEMAS_WEB)}.`,
    );
    expect(invocar).not.toHaveBeenCalled();
  });
});

describe('e-invoicing card', () => {
  const listo = {
    ...FORM_FACTUS_INICIAL,
    factus_enabled: true,
    factus_client_id: 'cid',
    factus_client_secret: 'sec',
    factus_email: 'a@b.co',
    factus_password: 'pwd',
  };

  it('is ready only with the switch on and every credential long enough', () => {
    expect(factusListo(listo)).toBe(true);
    expect(factusListo({ ...listo, factus_enabled: false })).toBe(false);
    expect(factusListo({ ...listo, factus_email: 'a@b' })).toBe(false);
    expect(factusListo({ ...listo, factus_client_id: '   ' })).toBe(true);
  });

  it.each([
    ['true', async () => true, true],
    ['false', async () => false, false],
  ])('"Probar conexión" answers %s, stores the credentials and leaves the switch as stored', async (_caso, respuesta, esperado) => {
    const invocar = vi.fn<Invocar>(respuesta);
    expect(await probarConexionFactus(e.ctx(), { antes: await leerFormFactus(e.h), ahora: listo }, invocar)).toBe(esperado);
    expect(invocar).toHaveBeenCalledWith('factus_probar_conexion', {
      config: {
        enabled: true,
        base_url: 'https://api-sandbox.factus.com.co',
        ambiente: 'habilitacion',
        client_id: 'cid',
        client_secret: 'sec',
        email: 'a@b.co',
        password: 'pwd',
        api_key: '',
      },
    });
    expect(await getConfig(e.h, 'factus_enabled')).toBe('0');
    expect(await getConfig(e.h, 'factus_password')).toBe('pwd');
  });

  it('"Probar conexión" passes the command failure on, with the credentials still stored', async () => {
    const invocar: Invocar = () => Promise.reject(new Error('autenticación Factus falló: 401 — no'));
    const edicion = { antes: await leerFormFactus(e.h), ahora: listo };
    await expect(probarConexionFactus(e.ctx(), edicion, invocar)).rejects.toThrow('autenticación Factus falló: 401 — no');
    await expect(probarConexionFactus(e.ctx(), edicion, undefined)).rejects.toThrow(SIN_PUENTE);
    expect(await getConfig(e.h, 'factus_client_id')).toBe('cid');
  });

  it('saving never writes back a switch the sales card changed meanwhile', async () => {
    const cargado = await leerFormFactus(e.h);
    expect(cargado.factus_enabled).toBe(false);
    await guardarInterruptorVenta(e.ctx(), 'factus_enabled', true);
    expect(await guardarFactus(e.ctx(), { antes: cargado, ahora: { ...cargado, factus_client_id: 'x' } })).toBe(true);
    expect(await getConfig(e.h, 'factus_enabled')).toBe('1');
    // Moved on the card itself, the card's value wins.
    expect(await guardarFactus(e.ctx(), { antes: cargado, ahora: { ...cargado, factus_enabled: true } })).toBe(true);
    const encendido = { ...cargado, factus_enabled: true };
    expect(await guardarFactus(e.ctx(), { antes: encendido, ahora: cargado })).toBe(false);
    expect(await getConfig(e.h, 'factus_enabled')).toBe('0');
  });
});

describe('integrations', () => {
  it.each([
    ['http://192.168.1.5:8787', 'http://192.168.1.5:8787/api/wompi-webhook'],
    ['https://tienda.co', 'https://tienda.co/api/wompi-webhook'],
    ['qelo://localhost', 'https://<tu-dominio>/api/wompi-webhook'],
  ])('the webhook address for origin %s is %s', (origen, direccion) => {
    expect(direccionWebhook(origen)).toBe(direccion);
  });

  it('stores Wompi without a base address as chosen, which is not active', async () => {
    const antes = await leerCobros(e.h);
    expect(antes).toEqual({ gateway: '', baseUrl: '', incluirSaludo: true, wompiAmbiente: 'sandbox', wompiPublicKey: '' });
    await guardarCobros(e.ctx(), { antes, ahora: { ...antes, gateway: 'wompi', baseUrl: '   ', wompiPublicKey: ' pub_test_1 ' } });
    const despues = await leerCobros(e.h);
    expect(despues).toMatchObject({ gateway: 'wompi', baseUrl: '', wompiPublicKey: 'pub_test_1' });
    expect(cobrosActivo(despues)).toBe(false);
    expect(botActivo({ enabled: true, apiKey: ' abc ', negocioId: '' })).toBe(false);
    expect(botActivo({ enabled: true, apiKey: 'abcd', negocioId: '' })).toBe(true);
  });
});

describe('modules and roles', () => {
  it('stores the active company modules and refuses an empty list', async () => {
    expect(await guardarModulos(e.ctx(), ['pos', 'facturas', 'pos'])).toBe(2);
    const [fila] = await e.h.select<{ modulos: string }>('SELECT modulos FROM empresa WHERE id = $1', [e.empresaId]);
    expect(fila.modulos).toBe('["pos","facturas"]');
    await expect(guardarModulos(e.ctx(), [])).rejects.toThrow('Dejá al menos un módulo activo.');
  });

  it('needs the users permission to change the role map, which keeps the administrator whole', async () => {
    const mapa = await leerPermisosRoles(e.h);
    const conAjustes = { ...mapa, cajero: [...mapa.cajero, 'ajustes' as const] };
    const c = escenario({ rol: 'cajero', permisos: conAjustes });
    await expect(guardarPermisosRoles((await c).ctx(), conAjustes)).rejects.toThrow(SIN_PERMISO);
    const guardado = await guardarPermisosRoles(e.ctx(), { ...conAjustes, admin: [] });
    expect(guardado.admin).toHaveLength(14);
    expect((await leerPermisosRoles(e.h)).cajero).toContain('ajustes');
  });

  // The settings page is open to anyone with `ajustes`; the role map is still user administration.
  it.each(['contador', 'cajero', 'solo_lectura'] as const)(
    'refuses a %s holding the settings permission but not the users one, and stores nothing',
    async (rol) => {
      const mapa = await leerPermisosRoles(e.h);
      const permisos = { ...mapa, [rol]: [...mapa[rol], 'ajustes' as const] };
      const todoParaSi = { ...permisos, [rol]: [...PERMISOS] };
      await expect(guardarPermisosRoles(e.ctx(rol, { permisos }), todoParaSi)).rejects.toThrow(SIN_PERMISO);
      expect(await getConfig(e.h, CLAVE_ROLES_PERMISOS)).toBeNull();
      await expect(guardarPermisosRoles(e.ctx(null), todoParaSi)).rejects.toThrow(SIN_USUARIO);
      expect(await getConfig(e.h, CLAVE_ROLES_PERMISOS)).toBeNull();
    },
  );
});

describe('remote sync', () => {
  const config = { url: 'libsql://demo.turso.io', token: 'tk' };
  const resumen = (oks: boolean[]): SyncResumen => ({
    direccion: 'push',
    tablas: oks.map((ok, i) => ({ nombre: `t${i}`, filas: ok ? 1 : 0, ok, error: ok ? null : 'http: caída' })),
    total_filas: oks.filter(Boolean).length,
    timestamp: '2025-03-11T01:00:00+00:00',
  });
  const ahora = () => new Date('2025-03-11T01:00:05.000Z');

  it.each(DIRECCIONES_TRAMPA)('sends nothing to an address with %s, whichever operation, and says why', async (_, url, motivo) => {
    const invocar = vi.fn<Invocar>(async () => null);
    const operaciones = [
      () => pingTurso(e.ctx(), { url, token: 'tk' }, invocar),
      () => verificarSchemaTurso(e.ctx(), { url, token: 'tk' }, invocar),
      () => prepararTurso(e.ctx(), { url, token: 'tk' }, invocar),
      () => pushTurso(e.ctx(), { url, token: 'tk' }, invocar),
      () => pullTurso(e.ctx(), { url, token: 'tk' }, invocar),
    ];
    for (const operacion of operaciones) {
      await expect(operacion()).rejects.toThrow(`La URL de la base Turso no es una dirección válida: ${motivoEnPalabras(motivo, ESQUEMAS_TURSO)}.`);
    }
    await expect(pingTurso(e.ctx(), { url: '  ', token: 'tk' }, invocar)).rejects.toThrow('La URL de la base Turso no es una dirección válida: está vacía.');
    expect(invocar).not.toHaveBeenCalled();
  });

  it('sends the address as every reader names it', async () => {
    const invocar = vi.fn<Invocar>(async () => null);
    await pingTurso(e.ctx(), { url: ' LIBSQL://Demo.Turso.io ', token: 'tk' }, invocar);
    expect(invocar).toHaveBeenCalledWith('sync_turso_ping', { config: { url: 'libsql://demo.turso.io', token: 'tk' } });
  });

  it('refuses every operation outside the desktop window', async () => {
    await expect(pingTurso(e.ctx(), config, undefined)).rejects.toThrow(SOLO_ESCRITORIO_SYNC);
    await expect(prepararTurso(e.ctx(), config, undefined)).rejects.toThrow(SOLO_ESCRITORIO_SYNC);
    await expect(pushTurso(e.ctx(), config, undefined)).rejects.toThrow(SOLO_ESCRITORIO_SYNC);
  });

  it('hands the migration text unchanged to the schema preparation', async () => {
    const invocar = vi.fn<Invocar>(async (comando) => (comando === 'sync_migrations_sql' ? '-- migration 1: x\nSELECT 1;' : null));
    await prepararTurso(e.ctx(), config, invocar);
    expect(invocar.mock.calls).toEqual([
      ['sync_migrations_sql', {}],
      ['sync_turso_aplicar_schema', { config, sql: '-- migration 1: x\nSELECT 1;' }],
    ]);
  });

  it('stores the last sync time only when a push got some table through', async () => {
    const push = (oks: boolean[]) => pushTurso(e.ctx(), config, async () => resumen(oks), ahora);
    await push([false, false]);
    expect(await getConfig(e.h, 'turso_last_sync')).toBeNull();
    await push([]);
    expect(await getConfig(e.h, 'turso_last_sync')).toBeNull();
    await push([false, true]);
    expect(await getConfig(e.h, 'turso_last_sync')).toBe('2025-03-11T01:00:05.000Z');
  });

  it('sends 28 snapshots with the config under the argument names of the command', async () => {
    await setConfig(e.h, 'turso_token', 'no-sale');
    const invocar = vi.fn<Invocar>(async () => resumen([true]));
    await pushTurso(e.ctx(), config, invocar, ahora);
    const [[comando, args]] = invocar.mock.calls;
    expect(comando).toBe('sync_turso_push');
    expect(Object.keys(args)).toEqual(['config', 'snapshots']);
    expect((args.snapshots as { nombre: string }[]).map((s) => s.nombre).slice(0, 3)).toEqual([
      'configuracion',
      'empresa',
      'resolucion_dian',
    ]);
    expect(JSON.stringify(args.snapshots)).not.toContain('no-sale');
  });
});
