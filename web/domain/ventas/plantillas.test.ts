import { describe, expect, it } from 'vitest';
import { setConfig } from '../ajustes/configuracion';
import { ESQUEMAS_WEB, motivoEnPalabras } from '../direcciones';
import { DIRECCIONES_TRAMPA } from '../direccionesDePrueba';
import { escenario } from '../testing';
import {
  aplicarPlantilla,
  construirLinkPago,
  leerPagoConfig,
  mensajeLinkPago,
  PLANTILLA_CUERPO_EMAIL,
  plantillaCuerpoEmail,
  plantillaWhatsapp,
  referenciaPago,
  type PagoConfig,
} from './plantillas';

describe('aplicarPlantilla', () => {
  it.each([
    ['Hola {cliente}{desconocido}!', { cliente: 'Ana' }, 'Hola Ana!'],
    ['{ numero } {número} {} {numero}', { numero: 'SETP1' }, '{ numero } {número} {} SETP1'],
    ['Total: {total}', { total: 'vale {total}' }, 'Total: vale {total}'],
    ['{qr_link}|{fecha}', { qr_link: null, fecha: undefined }, '|'],
    ['{a}{b_2}', { a: '1', b_2: '2' }, '12'],
  ])('%j', (plantilla, variables, esperado) => {
    expect(aplicarPlantilla(plantilla, variables)).toBe(esperado);
  });
});

describe('construirLinkPago', () => {
  const config = (gateway: string | null, base_url = 'https://pagos.example/checkout'): PagoConfig => ({
    gateway,
    base_url,
    incluir_saludo: true,
  });
  const datos = { monto: 1234.5, referencia: 'QELO-7-SETP12', descripcion: 'Factura SETP12' };

  it.each([
    ['wompi', 'https://pagos.example/checkout?amount-in-cents=123450&reference=QELO-7-SETP12&description=Factura+SETP12'],
    ['epayco', 'https://pagos.example/checkout?amount=1235&invoice=QELO-7-SETP12&description=Factura+SETP12'],
    ['link_generico', 'https://pagos.example/checkout?amount=1235&ref=QELO-7-SETP12'],
  ])('%s', (gateway, esperado) => {
    expect(construirLinkPago(config(gateway), datos)).toEqual({ link: esperado, error: null });
  });

  it('replaces a parameter of the base address and keeps the others and the path, on the address as the rule reads it', () => {
    const link = construirLinkPago(config('wompi', ' HTTPS://X.Example:8443/p/Q?reference=viejo&public-key=pk '), {
      monto: 178500,
      referencia: 'R1',
    });
    expect(link).toEqual({ link: 'https://x.example:8443/p/Q?public-key=pk&amount-in-cents=17850000&reference=R1', error: null });
    expect(construirLinkPago(config('epayco', 'https://x.example'), { monto: 1, referencia: 'R' })?.link).toBe('https://x.example/?amount=1&invoice=R');
  });

  it.each([
    ['no gateway', config(null)],
    ['blank base address', config('wompi', ' \t ')],
    ['unknown gateway', config('paypal')],
    ['a gateway named after what every object has', config('constructor')],
  ])('gives no link with %s: payments by link are off', (_, c) => {
    expect(construirLinkPago(c, datos)).toBeNull();
  });

  it.each([...DIRECCIONES_TRAMPA, ['no scheme', 'pagos sin esquema', 'characters'] as const, ['a checkout of another scheme', 'ftp://pagos.example', 'scheme'] as const])(
    'never uses a stored base address with %s, and says where to correct it',
    (_, base, motivo) => {
      expect(construirLinkPago(config('wompi', base), datos)).toEqual({
        link: null,
        error: `La URL base del link de pago guardada no es una dirección válida (${motivoEnPalabras(motivo, ESQUEMAS_WEB)}): corregila en Ajustes → Integraciones, en Cobros online.`,
      });
    },
  );

  it('reference carries the id the bank matcher reads and the number', () => {
    expect(referenciaPago(15, 'SETP3')).toBe('QELO-15-SETP3');
    expect(/^QELO-(\d+)-/.exec(referenciaPago(15, 'SETP3'))?.[1]).toBe('15');
  });
});

describe('mensajeLinkPago', () => {
  it('greets, then number, amount and link', () => {
    const texto = mensajeLinkPago('https://p/x', { factura: 'SETP1', monto: 178500, incluir_saludo: true });
    expect(texto.replace(/\s/g, ' ')).toBe(
      '¡Hola! Te comparto el link para pagar tu factura.  Factura: SETP1 Monto: $ 178.500 Pagar: https://p/x',
    );
    expect(texto.split('\n')).toHaveLength(5);
  });

  it('without greeting has exactly three lines', () => {
    expect(mensajeLinkPago('L', { factura: 'F', monto: 1, incluir_saludo: false }).split('\n')).toHaveLength(3);
  });
});

describe('template and gateway settings', () => {
  it('read the seeded templates, the built-in text when absent and an empty stored text as empty', async () => {
    const { h } = await escenario();
    expect(await plantillaWhatsapp(h)).toContain('{cliente}');
    expect((await plantillaCuerpoEmail(h)).split('\r\n')).toHaveLength(9);
    await h.execute("DELETE FROM configuracion WHERE clave = 'email_body_template'");
    expect(await plantillaCuerpoEmail(h)).toBe(PLANTILLA_CUERPO_EMAIL);
    expect(PLANTILLA_CUERPO_EMAIL.split('\n')).toHaveLength(8);
    await setConfig(h, 'email_body_template', '');
    expect(await plantillaCuerpoEmail(h)).toBe('');
  });

  it('forms the payment configuration', async () => {
    const { h } = await escenario();
    expect(await leerPagoConfig(h)).toEqual({ gateway: null, base_url: '', incluir_saludo: true });
    await setConfig(h, 'pago_gateway', 'epayco');
    await setConfig(h, 'pago_base_url', 'https://p.example');
    await setConfig(h, 'pago_incluir_saludo', '0');
    expect(await leerPagoConfig(h)).toEqual({ gateway: 'epayco', base_url: 'https://p.example', incluir_saludo: false });
  });
});
