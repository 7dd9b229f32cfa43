// @vitest-environment jsdom
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { MedioPago, PagoParcial } from '../../domain/ventas/venta';
import { CobroSheet } from './CobroSheet';

afterEach(cleanup);

/** The sheet over a sale state of its own, as the page holds it. */
function Hoja({
  total,
  pagosIniciales = [],
  dividirInicial = false,
}: {
  total: number;
  pagosIniciales?: PagoParcial[];
  dividirInicial?: boolean;
}) {
  const [dividir, setDividir] = useState(dividirInicial);
  const [medioPago, setMedioPago] = useState<MedioPago>('efectivo');
  const [recibido, setRecibido] = useState(0);
  const [pagos, setPagos] = useState<PagoParcial[]>(pagosIniciales);
  const [dias, setDias] = useState(30);
  return (
    <CobroSheet
      open
      onClose={() => undefined}
      total={total}
      dividir={dividir}
      setDividir={setDividir}
      medioPago={medioPago}
      setMedioPago={setMedioPago}
      recibido={recibido}
      setRecibido={setRecibido}
      cambio={Math.max(0, recibido - total)}
      pagos={pagos}
      setPagos={setPagos}
      diasCredito={dias}
      setDiasCredito={setDias}
      descuentoGeneral={() => undefined}
      descuentoActual={0}
      emitiendo={false}
      onEmitir={() => undefined}
    />
  );
}

const principal = () => screen.getByRole('button', { name: /Cobrar y facturar|Registrar fiado/ }) as HTMLButtonElement;

describe('CobroSheet', () => {
  it('offers quick cash amounts, takes only digits as received, and shows the change', () => {
    render(<Hoja total={11900} />);
    const textos = screen.getAllByRole('button').map((b) => (b.textContent ?? '').replace(/\s/g, ' '));
    expect(textos).toEqual(expect.arrayContaining(['Exacto', '$ 12.000', '$ 15.000', '$ 20.000', '$ 50.000']));
    expect(textos).not.toContain('$ 100.000');
    fireEvent.click(screen.getByRole('button', { name: /20\.000/ }));
    expect(screen.getByRole('button', { name: /20\.000/ }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('Vuelto').nextSibling?.textContent).toMatch(/8\.100/);
    fireEvent.change(screen.getByLabelText('Recibí'), { target: { value: '$ 20.0005' } });
    expect((screen.getByLabelText('Recibí') as HTMLInputElement).value).toMatch(/200\.005/);
    fireEvent.change(screen.getByLabelText('Recibí'), { target: { value: '' } });
    expect(screen.queryByText('Vuelto')).toBeNull();
    expect((screen.getByLabelText('Recibí') as HTMLInputElement).placeholder).toBe('$ 0');
  });

  it('shows the wallet hint for Nequi and Daviplata, and a credit term of at least one day', () => {
    render(<Hoja total={5000} />);
    fireEvent.click(screen.getByRole('button', { name: 'Daviplata' }));
    expect(screen.getByText('Verificá el pago, no el pantallazo')).toBeTruthy();
    const enlace = screen.getByRole('link', { name: /Cómo comprobar un pago en Nequi/ });
    expect(enlace.getAttribute('target')).toBe('_blank');
    expect(enlace.getAttribute('rel')).toContain('noreferrer');
    fireEvent.click(screen.getByRole('button', { name: 'Fiado' }));
    expect(principal().textContent).toBe('Registrar fiado');
    fireEvent.change(screen.getByLabelText('Días de plazo'), { target: { value: '' } });
    expect((screen.getByLabelText('Días de plazo') as HTMLInputElement).value).toBe('1');
    expect(screen.getByText('Queda en Cartera hasta que lo cobres.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Exacto/ })).toBeNull();
  });

  it('keeps the charge disabled while a split leaves more than 0.5 to cover', () => {
    const { unmount } = render(
      <Hoja
        total={100000}
        dividirInicial
        pagosIniciales={[
          { medio: 'efectivo', monto: 60000 },
          { medio: 'tarjeta', monto: 39000 },
        ]}
      />,
    );
    expect(screen.getByText('Restante').nextSibling?.textContent).toMatch(/1\.000/);
    expect(principal().disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Agregar medio' }));
    expect((screen.getByLabelText('Medio 3') as HTMLSelectElement).value).toBe('tarjeta');
    expect((screen.getByLabelText('Monto 3') as HTMLInputElement).value).toMatch(/1\.000/);
    expect(principal().disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Quitar medio 3' }));
    expect(principal().disabled).toBe(true);
    unmount();

    render(<Hoja total={100000.4} dividirInicial pagosIniciales={[{ medio: 'tarjeta', monto: 100000 }]} />);
    expect(principal().disabled).toBe(false);
    expect(within(screen.getByRole('dialog')).queryByRole('button', { name: 'Quitar medio 1' })).toBeNull();
  });

  it('shows an overpaid cash share as change, and refuses in words an overpaid card share', () => {
    const { unmount } = render(<Hoja total={62942} dividirInicial pagosIniciales={[{ medio: 'efectivo', monto: 100000 }]} />);
    expect(screen.getByText('Restante').nextSibling?.textContent).toMatch(/\$\s0$/);
    expect(screen.getByText('Vuelto').nextSibling?.textContent).toMatch(/37\.058/);
    expect(principal().disabled).toBe(false);
    unmount();

    render(<Hoja total={62942} dividirInicial pagosIniciales={[{ medio: 'tarjeta', monto: 100000 }]} />);
    expect(screen.getByRole('alert').textContent).toMatch(/Solo el efectivo da vuelto/);
    expect(screen.queryByText('Vuelto')).toBeNull();
    expect(principal().disabled).toBe(true);
  });
});
