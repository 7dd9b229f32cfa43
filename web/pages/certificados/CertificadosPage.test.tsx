// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { prepararPagina, type Preparado } from '../clientes/test-support/preparar';
import { renderPagina } from '../test-support/renderPagina';
import CertificadosPage from './CertificadosPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let p: Preparado;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 1, 15, 10, 0));
  p = await prepararPagina();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const sinEspacios = (t: string | null | undefined) => (t ?? '').replace(/\s+/g, ' ').trim();

describe('CertificadosPage', () => {
  it('starts at last year in February, lists the withholding and prints the certificate of one supplier', async () => {
    const { lastInsertId } = await p.h.execute(
      "INSERT INTO proveedor (tipo_documento, numero_documento, dv, nombre, empresa_id) VALUES ('NIT', '800200300', '1', 'ACME SAS', $1)",
      [p.empresaId],
    );
    await p.h.execute(
      `INSERT INTO gasto (empresa_id, fecha, proveedor_id, subtotal, retencion, total)
       VALUES ($1, '2025-05-01', $2, 2100000, 52500, 2047500), ($1, '2025-12-31', NULL, 0, 700, 0)`,
      [p.empresaId, Number(lastInsertId)],
    );
    const print = vi.spyOn(window, 'print').mockImplementation(() => {});
    renderPagina(<CertificadosPage />);
    expect((screen.getByLabelText('Año gravable') as HTMLInputElement).value).toBe('2025');
    const fila = (await screen.findByText('ACME SAS')).closest('tr') as HTMLElement;
    expect(within(fila).getByText('NIT 800200300')).toBeTruthy();
    expect(screen.getByText('Sin proveedor').closest('tr')?.textContent).toContain('CC -');

    fireEvent.click(within(fila).getByRole('button', { name: /Generar/ }));
    const hoja = await screen.findByRole('article', { name: 'Certificado de retención' });
    expect(hoja.classList.contains('print-invoice')).toBe(true);
    expect(sinEspacios(within(hoja).getByText(/^El agente retenedor/).textContent)).toBe(
      'El agente retenedor Tienda de Prueba S.A.S. identificado con NIT 900123456-7 certifica que durante el año gravable 2025 practicó retención en la fuente a:',
    );
    expect(within(hoja).getByText('NIT 900123456-7 · Calle 1 # 2-3')).toBeTruthy();
    expect(within(hoja).getByText('NIT 800200300-1')).toBeTruthy();
    expect(within(hoja).getByText('2.5%')).toBeTruthy();
    expect(within(hoja).getByText(/artículo 381 del Estatuto Tributario/)).toBeTruthy();
    expect(within(hoja).getByText('Tienda de Prueba S.A.S. · Agente retenedor')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Imprimir \/ PDF/ }));
    expect(print).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: /Volver/ }));
    expect((await screen.findByLabelText('Año gravable') as HTMLInputElement).value).toBe('2025');
    fireEvent.click(within((await screen.findByText('Sin proveedor')).closest('tr') as HTMLElement).getByRole('button', { name: /Generar/ }));
    const otra = await screen.findByRole('article', { name: 'Certificado de retención' });
    expect(within(otra).getByText('0%')).toBeTruthy();
    expect(within(otra).getByText('CC -')).toBeTruthy();
  });

  it('says there is nothing for a year without withholding', async () => {
    renderPagina(<CertificadosPage />);
    fireEvent.change(screen.getByLabelText('Año gravable'), { target: { value: '25' } });
    expect(await screen.findByText('Sin retenciones en 25')).toBeTruthy();
  });
});
