// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/react';
import type { FacturaImprimible } from '../../domain/ventas/facturas';
import { formatDate } from '../format';
import { FacturaA4 } from './FacturaA4';
import { TicketFactura } from './TicketFactura';
import {
  ATRIBUTO_COPIA,
  CLASE_IMPRIMIENDO_TICKET,
  ESPERA_LIMPIEZA_MS,
  ID_ESTILO_TICKET,
  imprimirTicket,
  reglaPaginaTicket,
} from './imprimirTicket';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const base: FacturaImprimible = {
  id: 1,
  numero: 'SETP7',
  fecha: '2026-03-11 02:00:00',
  estado_dian: 'pendiente',
  cufe: null,
  qr_url: null,
  subtotal: 10000,
  iva: 1900,
  total: 11900,
  medio_pago: 'transferencia bancaria',
  empresa: {
    razon_social: 'Tienda SAS',
    nombre_comercial: '',
    nit: '900123456',
    dv: '7',
    regimen: 'comun',
    direccion: null,
    telefono: '3001112233',
    email: null,
  },
  cliente: null,
  items: [{ descripcion: 'Arroz', cantidad: 1.5, precio_unitario: 4000, iva_tarifa: 19, iva_valor: 1140, subtotal: 6000, total: 7140 }],
};

/** The text the QR encodes, read back from the symbol's size: each value here differs in length. */
const modulos = (contenedor: HTMLElement) => contenedor.querySelector('svg')?.getAttribute('viewBox');

describe('FacturaA4', () => {
  it('shows the default customer, the local day, the line figures and the state', () => {
    render(<FacturaA4 data={base} />);
    const hoja = screen.getByRole('article', { name: 'Factura SETP7' });
    expect(hoja.classList.contains('print-invoice')).toBe(true);
    expect(within(hoja).getByText('Consumidor Final')).toBeTruthy();
    expect(within(hoja).getByText('CC 222222222222')).toBeTruthy();
    expect(within(hoja).getByText(formatDate(new Date(2026, 2, 10)))).toBeTruthy();
    expect(within(hoja).getByText('1.5')).toBeTruthy();
    expect(within(hoja).getByText('19%')).toBeTruthy();
    expect(within(hoja).getByText('PENDIENTE')).toBeTruthy();
    expect(within(hoja).getByText('Transferencia Bancaria')).toBeTruthy();
    expect(within(hoja).getByText('NIT 900123456-7 · Régimen comun')).toBeTruthy();
  });

  it('encodes the address, else the CUFE; a local record is not shown as accepted', () => {
    const aceptada = { ...base, estado_dian: 'aceptada' as const, cufe: 'c'.repeat(96) };
    const { container, rerender } = render(<FacturaA4 data={{ ...aceptada, qr_url: 'https://catalogo.example/v?x=1' }} />);
    const conUrl = modulos(container);
    rerender(<FacturaA4 data={aceptada} />);
    expect(new Set([conUrl, modulos(container)]).size).toBe(2);
    expect(screen.getByText('Factura electrónica de venta')).toBeTruthy();
    rerender(<FacturaA4 data={{ ...base, estado_dian: 'aceptada', cufe: 'LOCAL-AB12CD34' }} />);
    expect(screen.getByText('REGISTRO LOCAL')).toBeTruthy();
    expect(screen.getByText('Registro local de venta')).toBeTruthy();
    expect(container.querySelector('svg')).toBeNull();
  });
});

describe('TicketFactura', () => {
  it('uses the company name when the trade name is empty; no Doc row without customer', () => {
    const { container } = render(<TicketFactura data={base} ancho="80mm" />);
    const ticket = container.querySelector('.print-ticket') as HTMLElement;
    expect(ticket.textContent).toContain('Tienda SAS');
    expect(ticket.textContent).toContain('Consumidor Final');
    expect(ticket.textContent).not.toContain('Doc');
    expect(ticket.textContent).toContain(formatDate(new Date(2026, 2, 10)));
    expect(ticket.textContent?.replace(/\s/g, ' ')).toContain('  1.5 x $ 4.000');
    expect(ticket.style.width).toBe('78mm');
  });

  it.each([
    ['a pending invoice', base, 'FACTURA DE VENTA', 'Aún no validada por la DIAN'],
    ['a rejected one', { ...base, estado_dian: 'rechazada' as const }, 'FACTURA DE VENTA', 'Aún no validada por la DIAN'],
    ['a local record', { ...base, estado_dian: 'aceptada' as const, cufe: 'LOCAL-AB12CD34' }, 'REGISTRO LOCAL DE VENTA', 'sin validación DIAN'],
  ])('%s says it is not validated by the DIAN and has no QR code', (_caso, data, titulo, aviso) => {
    const { container } = render(<TicketFactura data={data} />);
    expect(container.textContent).toContain(titulo);
    expect(container.textContent).toContain(aviso);
    expect(container.textContent).not.toContain('FACTURA ELECTRÓNICA');
    expect(container.textContent).not.toContain('Validá este documento');
    expect(container.querySelector('svg')).toBeNull();
  });

  it('a DIAN-validated invoice prints as an electronic invoice with its QR code', () => {
    const { container } = render(<TicketFactura data={{ ...base, estado_dian: 'aceptada', cufe: 'abc123', qr_url: 'https://dian/x' }} />);
    expect(container.textContent).toContain('FACTURA ELECTRÓNICA');
    expect(container.textContent).toContain('CUFE: abc123');
    expect(container.querySelector('svg')).not.toBeNull();
  });

  it('shows the document row with a customer', () => {
    const data = { ...base, cliente: { nombre: 'Ana', tipo_documento: 'CE', numero_documento: '55', email: null, telefono: null, direccion: null } };
    const { container } = render(<TicketFactura data={data} />);
    expect(container.textContent).toContain('CE 55');
  });
});

describe('imprimirTicket', () => {
  it('sets the page style and the body class for one print, then cleans up; a second call replaces the style', () => {
    vi.useFakeTimers();
    const impresiones: string[] = [];
    vi.spyOn(window, 'print').mockImplementation(() => {
      impresiones.push(document.getElementById(ID_ESTILO_TICKET)?.textContent ?? '');
      expect(document.body.classList.contains(CLASE_IMPRIMIENDO_TICKET)).toBe(true);
    });
    imprimirTicket();
    imprimirTicket('58mm');
    expect(document.querySelectorAll(`#${ID_ESTILO_TICKET}`)).toHaveLength(1);
    expect(impresiones[0]).toContain('size: 80mm auto');
    expect(impresiones[1]).toContain('size: 58mm auto');
    window.dispatchEvent(new Event('afterprint'));
    vi.advanceTimersByTime(1500);
    expect(document.getElementById(ID_ESTILO_TICKET)).toBeNull();
    expect(document.body.classList.contains(CLASE_IMPRIMIENDO_TICKET)).toBe(false);
  });

  const enDisenoTicket = () =>
    document.body.classList.contains(CLASE_IMPRIMIENDO_TICKET) && document.getElementById(ID_ESTILO_TICKET) !== null;

  it('where the print call returns before its end without telling it, cleans up after a while', () => {
    vi.useFakeTimers();
    vi.spyOn(window, 'print').mockImplementation(() => {});
    imprimirTicket();
    vi.advanceTimersByTime(ESPERA_LIMPIEZA_MS - 1);
    expect(enDisenoTicket()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(enDisenoTicket()).toBe(false);
  });

  it('where the print call says its end comes as afterprint, keeps the layout until then, however late', () => {
    vi.useFakeTimers();
    render(<TicketFactura data={base} />);
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    Object.assign(print, { endsWithAfterprint: true });
    imprimirTicket();
    vi.advanceTimersByTime(60 * ESPERA_LIMPIEZA_MS);
    expect(enDisenoTicket()).toBe(true);
    expect(document.querySelector(`[${ATRIBUTO_COPIA}]`)).not.toBeNull();
    window.dispatchEvent(new Event('afterprint'));
    expect(enDisenoTicket()).toBe(false);
    expect(document.querySelector(`[${ATRIBUTO_COPIA}]`)).toBeNull();
  });

  it('puts the page back at once when the print call fails', () => {
    const print = vi.spyOn(window, 'print').mockImplementation(() => {
      throw new Error('sin impresora');
    });
    Object.assign(print, { endsWithAfterprint: true });
    expect(() => imprimirTicket()).toThrow('sin impresora');
    expect(enDisenoTicket()).toBe(false);
  });
});

describe('the page of a roll ticket', () => {
  it.each([
    // 378 px is just over 100 mm at 96 px per inch: content, two margins and the slack, rounded up.
    ['80mm', 378, 2, '@page { size: 80mm 108mm; margin: 2mm; }'],
    ['80mm', 100.5, 4, '@page { size: 80mm 38mm; margin: 4mm; }'],
    ['58mm', 0, 2, '@page { size: 58mm auto; margin: 2mm; }'],
    ['80mm', null, 2, '@page { size: 80mm auto; margin: 2mm; }'],
  ])('%s wide with %s px of content and %s mm margins', (ancho, alto, margen, regla) => {
    expect(reglaPaginaTicket(ancho, alto, margen)).toBe(regla);
  });

  it('is as long as the ticket laid out at its width, measured without touching the ticket', () => {
    vi.useFakeTimers();
    const { container } = render(<TicketFactura data={base} />);
    const ticket = container.querySelector('.print-ticket');
    const medidas: Element[] = [];
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      medidas.push(this);
      return { height: 378, width: 295, top: 0, left: 0, bottom: 378, right: 295, x: 0, y: 0, toJSON: () => ({}) };
    });
    let regla = '';
    vi.spyOn(window, 'print').mockImplementation(() => {
      regla = document.getElementById(ID_ESTILO_TICKET)?.textContent ?? '';
    });
    imprimirTicket();
    expect(regla).toBe('@media print { @page { size: 80mm 108mm; margin: 2mm; } }');
    // A hidden copy was measured and is gone; the ticket itself stays where it was.
    expect(medidas).toHaveLength(1);
    expect(medidas[0]).not.toBe(ticket);
    expect(medidas[0].isConnected).toBe(false);
    expect(ticket?.parentElement).toBe(container);
    // What prints is a copy standing alone in the body, gone after the print.
    const impresa = document.querySelector(`body > [${ATRIBUTO_COPIA}]`);
    expect(impresa?.classList.contains('print-ticket')).toBe(true);
    window.dispatchEvent(new Event('afterprint'));
    expect(document.querySelector(`[${ATRIBUTO_COPIA}]`)).toBeNull();
    expect(document.querySelectorAll('.print-ticket')).toHaveLength(1);
  });
});

