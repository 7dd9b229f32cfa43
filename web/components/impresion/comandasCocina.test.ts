// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { agruparComandas, type FilaCocina } from '../../domain/restaurante/cocina';
import { escaparHtml, horaComanda, htmlComandas, imprimirComandas, numeroPedido } from './comandasCocina';

const fila = (cambios: Partial<FilaCocina>): FilaCocina => ({
  id: 1,
  orden_id: 12,
  producto_id: null,
  descripcion: 'Sopa',
  cantidad: 2,
  precio_unitario: 1000,
  iva_tarifa: 0,
  modificadores: null,
  nota_cocina: null,
  estado_cocina: 'preparando',
  curso: 1,
  estacion: null,
  split_grupo: null,
  enviado_at: '2024-05-01 20:05:00',
  listo_at: null,
  created_at: '2024-05-01 20:05:00',
  mesa_nombre: 'Mesa <b>5</b>',
  orden_tipo: 'mesa',
  orden_canal: 'local',
  mesero: 'Ana & Luis',
  cliente_nombre: null,
  orden_nota: null,
  ...cambios,
});

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('kitchen tickets', () => {
  it('escapes every inserted text, "<b>" included, and lays out one ticket per account', () => {
    const comandas = agruparComandas(
      [
        fila({ descripcion: 'Arroz <b>especial</b>', modificadores: '[{"grupo":"T","nombre":"<i>Medio</i>","precio":0}]', nota_cocina: 'Sin <sal>' }),
        fila({ id: 2, orden_id: 13, mesa_nombre: null, orden_tipo: 'domicilio' }),
      ],
      Date.UTC(2024, 4, 1, 20, 6, 0),
    );
    const html = htmlComandas(comandas, 'La <Tienda>');
    expect(html).not.toContain('<b>especial');
    expect(html).not.toContain('<b>5');
    expect(html).toContain('Mesa &lt;b&gt;5&lt;/b&gt;');
    expect(html).toContain('2× Arroz &lt;b&gt;especial&lt;/b&gt;');
    expect(html).toContain('&lt;i&gt;Medio&lt;/i&gt;');
    expect(html).toContain('⚠ Sin &lt;sal&gt;');
    expect(html).toContain('Atiende: Ana &amp; Luis');
    expect(html).toContain('<div class="empresa">La &lt;Tienda&gt;</div>');
    expect(html).toContain('<title>Comandas</title>');
    expect(html).toContain('size: 80mm auto; margin: 4mm;');
    expect(html).toContain('Pedido #0012');
    expect(html).toContain('Domicilio');
    expect(html.match(/page-break-after/g)).toHaveLength(1);
    expect(html).toContain('En prep.');
  });

  it('reference, time and escaping rules', () => {
    expect(numeroPedido(7)).toBe('0007');
    expect(escaparHtml('a & <b>')).toBe('a &amp; &lt;b&gt;');
    // 20:05 UTC is 3:05 in the afternoon in Bogotá.
    expect(horaComanda('2024-05-01 20:05:00')).toMatch(/^3:05\sP\s?M$/);
    expect(horaComanda('roto')).toBe('');
  });

  it('prints nothing for no account, and from a hidden frame that goes afterwards', () => {
    vi.useFakeTimers();
    imprimirComandas([], 'La Tienda');
    expect(document.querySelector('iframe')).toBeNull();

    const comandas = agruparComandas([fila({})], Date.UTC(2024, 4, 1, 20, 6, 0));
    imprimirComandas(comandas, 'La Tienda');
    const marco = document.querySelector('iframe');
    expect(marco).not.toBeNull();
    const print = vi.fn();
    Object.defineProperty(marco?.contentWindow, 'print', { value: print });
    Object.defineProperty(marco?.contentWindow, 'focus', { value: vi.fn() });
    marco?.dispatchEvent(new Event('load'));
    vi.advanceTimersByTime(60);
    expect(print).toHaveBeenCalledTimes(1);
    expect(marco?.contentDocument?.title).toBe('Comandas');
    vi.advanceTimersByTime(1500);
    expect(document.querySelector('iframe')).toBeNull();
  });

  it('where the print call tells its end with afterprint, keeps the frame until its window hears it, however late', () => {
    vi.useFakeTimers();
    imprimirComandas(agruparComandas([fila({})], Date.UTC(2024, 4, 1, 20, 6, 0)), 'La Tienda');
    const marco = document.querySelector('iframe');
    const ventana = marco?.contentWindow;
    const print = Object.assign(vi.fn(), { endsWithAfterprint: true });
    Object.defineProperty(ventana, 'print', { value: print });
    Object.defineProperty(ventana, 'focus', { value: vi.fn() });
    marco?.dispatchEvent(new Event('load'));
    vi.advanceTimersByTime(60);
    expect(print).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(60_000);
    expect(document.querySelector('iframe')).toBe(marco);
    ventana?.dispatchEvent(new Event('afterprint'));
    expect(document.querySelector('iframe')).toBeNull();
  });
});
