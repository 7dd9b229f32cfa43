import { describe, expect, it } from 'vitest';
import { CARTA_DEFAULTS } from '../domain/restaurante/carta-config';
import {
  buscarCartaEnServidor,
  buscarEnCartaDelServidor,
  direccionCartaParaCelulares,
  enviarPedidoAlServidor,
  RESPUESTA_ILEGIBLE,
  SIN_CONEXION,
} from './carta-lan';

const responde = (status: number, body: string, tipo: string) => (() =>
  Promise.resolve(new Response(body, { status, headers: { 'content-type': tipo } }))) as unknown as typeof fetch;
const sinRed = (() => Promise.reject(new TypeError('Failed to fetch'))) as unknown as typeof fetch;

const carta = {
  config: { carta_color: '', carta_envio: '5000', carta_slogan: null },
  empresa: { razon_social: 'Sabores SAS', nombre_comercial: null, tipo_negocio: 'restaurante', direccion: null, logo_base64: null },
  productos: [
    { id: 1, nombre: 'Jugo', descripcion: null, precio_venta: 5000, iva_tarifa: 0, categoria_menu: null, agotado: false, grupos: [] },
  ],
};

describe('where the public menu comes from', () => {
  it.each([
    ['a host that serves only the web files answers its start page', responde(200, '<!doctype html>', 'text/html'), { modo: 'local' }],
    ['the LAN server refuses in words', responde(404, '{"error":"La carta no está disponible en este momento."}', 'application/json'),
      { modo: 'servidor', error: 'La carta no está disponible en este momento.' }],
    ['the shop cannot be reached', sinRed, { modo: 'servidor', error: SIN_CONEXION }],
    ['an answer that is no menu', responde(200, '{"productos":3}', 'application/json'), { modo: 'servidor', error: RESPUESTA_ILEGIBLE }],
  ])('%s', async (_caso, pedir, esperado) => {
    expect(await buscarCartaEnServidor(pedir)).toEqual(esperado);
  });

  it('reads the menu with the settings read rules', async () => {
    const fuente = await buscarCartaEnServidor(responde(200, JSON.stringify(carta), 'application/json'));
    expect(fuente).toMatchObject({
      modo: 'servidor',
      carta: { config: { ...CARTA_DEFAULTS, envio: 5000, color: CARTA_DEFAULTS.color }, productos: [{ nombre: 'Jugo', grupos: [] }] },
    });
  });

  it('asks for the first drawing with its count and sections, and a search over the whole menu', async () => {
    const pedidas: string[] = [];
    const servidor = (cuerpo: unknown, status = 200) =>
      ((url: string) => {
        pedidas.push(url);
        return Promise.resolve(new Response(JSON.stringify(cuerpo), { status, headers: { 'content-type': 'application/json' } }));
      }) as unknown as typeof fetch;
    const grande = { ...carta, total: 250, categorias: [{ nombre: 'Menú', productos: 250 }] };
    expect(await buscarCartaEnServidor(servidor(grande))).toMatchObject({ modo: 'servidor', carta: { total: 250, categorias: grande.categorias } });
    // An answer without them (a request that asked for neither) is the whole menu.
    expect(await buscarCartaEnServidor(servidor(carta))).toMatchObject({
      carta: { total: 1, categorias: [{ nombre: 'Menú', productos: 1 }] },
    });
    expect(await buscarEnCartaDelServidor({ texto: ' 100% & más ', categoria: 'Sección 12' }, servidor({ ...grande, total: 1 }))).toMatchObject({
      productos: [{ nombre: 'Jugo' }],
      total: 1,
    });
    expect(pedidas.map((u) => new URL(u, 'http://tienda').search)).toEqual([
      '?buscar=&categoria=',
      '?buscar=&categoria=',
      '?buscar=100%25+%26+m%C3%A1s&categoria=Secci%C3%B3n+12',
    ]);
    const demasiadas = 'Demasiadas solicitudes desde este dispositivo. Esperá un momento y volvé a intentar.';
    await expect(buscarEnCartaDelServidor({ texto: 'x' }, servidor({ error: demasiadas }, 429))).rejects.toThrow(demasiadas);
    await expect(buscarEnCartaDelServidor({ texto: 'x' }, sinRed)).rejects.toThrow(SIN_CONEXION);
    await expect(buscarEnCartaDelServidor({ texto: 'x' }, responde(200, '<!doctype html>', 'text/html'))).rejects.toThrow(RESPUESTA_ILEGIBLE);
  });

  it('an order: the id, the refusal in words, or no connection', async () => {
    const pedido = { tipo: 'mesa' as const, mesaNombre: 'Mesa 1', items: [{ producto_id: 1, cantidad: 1, opciones: null }] };
    expect(await enviarPedidoAlServidor(pedido, responde(200, '{"id":9}', 'application/json'))).toBe(9);
    await expect(enviarPedidoAlServidor(pedido, responde(422, '{"error":"Arepa está agotado."}', 'application/json'))).rejects.toThrow(
      'Arepa está agotado.',
    );
    await expect(enviarPedidoAlServidor(pedido, sinRed)).rejects.toThrow(SIN_CONEXION);
  });
});

describe('the address guests open, from the desktop window', () => {
  const ventana = (respuesta: unknown) => async (comando: string) => {
    expect(comando).toBe('red_direccion_lan');
    return respuesta;
  };
  it.each([
    ['a server running on another port', { ip: '192.168.1.5', puerto: 9090, servidor: true }, { base: 'http://192.168.1.5:9090', servidor: true }],
    ['no server running: the port it starts on', { ip: '192.168.1.5', puerto: 8787, servidor: false }, { base: 'http://192.168.1.5:8787', servidor: false }],
    ['an answer without a usable port', { ip: '10.0.0.2', puerto: 'x', servidor: true }, { base: 'http://10.0.0.2:8787', servidor: true }],
    ['a computer with no network', { ip: null, puerto: 8787, servidor: false }, null],
  ])('%s', async (_caso, respuesta, esperado) => {
    expect(await direccionCartaParaCelulares(ventana(respuesta))).toEqual(esperado);
  });

  it('a failed question gives no address', async () => {
    expect(await direccionCartaParaCelulares(() => Promise.reject(new Error('Command red_direccion_lan not found')))).toBeNull();
  });
});
