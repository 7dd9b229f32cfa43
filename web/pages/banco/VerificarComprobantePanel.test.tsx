// @vitest-environment jsdom
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { DbHandle } from '../../lib/db/types';
import { retenerLecturas } from '../../state/test-support/base-prueba';
import { base64Url, buscarAbonosEnGmail } from '../../domain/banco/gmail-cuenta';
import { consultarConciliacion } from '../../domain/banco/extracto';
import { empresaDePrueba } from '../test-support/empresaDePrueba';
import { renderPagina } from '../test-support/renderPagina';
import { VerificarComprobantePanel } from './VerificarComprobantePanel';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
// The OCR engine runs in a worker of the built app; here a screenshot's "image" is its text, read by
// the same parser as the engine's output.
vi.mock('../../domain/banco/ocr', async () => {
  const { parsearEvidenciaPago } = await import('../../domain/banco/pagos');
  const { bytesDeArchivo } = await import('../../domain/archivos');
  return {
    leerPantallazo: async (imagen: Parameters<typeof bytesDeArchivo>[0]) =>
      parsearEvidenciaPago(new TextDecoder().decode(await bytesDeArchivo(imagen)), 'ocr'),
  };
});
// The real functions, watched: a test waits for the page's own call to answer.
vi.mock('../../domain/banco/extracto', async (original) => {
  const real = await original<typeof import('../../domain/banco/extracto')>();
  return { ...real, consultarConciliacion: vi.fn(real.consultarConciliacion) };
});
vi.mock('../../domain/banco/gmail-cuenta', async (original) => {
  const real = await original<typeof import('../../domain/banco/gmail-cuenta')>();
  return { ...real, buscarAbonosEnGmail: vi.fn(real.buscarAbonosEnGmail) };
});

let h: DbHandle;
let empresaId: number;

/** A fake of the Gmail API on 127.0.0.1 whose answers wait until `soltarGmail` is called. */
let servidor: Server;
let base: string;
let pedidos: string[];
let soltarGmail: () => void;

beforeEach(async () => {
  ({ h, empresaId } = await empresaDePrueba());
  pedidos = [];
  const suelto = new Promise<void>((resolve) => {
    soltarGmail = resolve;
  });
  const correo = base64Url(new TextEncoder().encode('Bancolombia: Recibiste una transferencia por $50.000 de Ana'));
  servidor = createServer((req, res) => {
    pedidos.push(req.url ?? '');
    void suelto.then(() => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(
        JSON.stringify(
          req.url?.includes('/messages?') ? { messages: [{ id: 'a' }] } : { payload: { mimeType: 'text/plain', body: { data: correo } } },
        ),
      );
    });
  });
  await new Promise<void>((r) => servidor.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${(servidor.address() as AddressInfo).port}`;
});

afterEach(async () => {
  cleanup();
  vi.mocked(consultarConciliacion).mockClear();
  vi.mocked(buscarAbonosEnGmail).mockClear();
  soltarGmail();
  await new Promise((r) => servidor.close(r));
});

async function factura(numero: string, total: number) {
  await h.execute(
    "INSERT INTO factura (numero, prefijo, consecutivo, fecha, total, estado_dian, empresa_id) VALUES ($1, 'SETP', $2, '2026-03-14 15:00:00', $3, 'aceptada', $4)",
    [numero, Number(numero.slice(4)), total, empresaId],
  );
}

/** Chooses a screenshot that reads `texto`, and waits until its amount shows. */
async function subir(texto: string, monto: string) {
  fireEvent.change(screen.getByLabelText('Pantallazo del pago'), { target: { files: [new File([texto], 'pago.png', { type: 'image/png' })] } });
  await waitFor(() => expect(screen.getByText((_, el) => el?.getAttribute('data-campo') === 'Monto').textContent).toMatch(monto));
}

const comprobante = () => within(screen.getByLabelText('Comprobante leído'));

describe('VerificarComprobantePanel', () => {
  it("never shows the previous screenshot's invoice beside the next one, when its match answers late", async () => {
    await factura('SETP1', 50000);
    renderPagina(<VerificarComprobantePanel empresaId={empresaId} />);
    const soltar = retenerLecturas({ respuestasTarde: true });
    await subir('Nequi\nRecibiste $ 50.000\nde Ana', '50.000');
    await waitFor(() => expect(consultarConciliacion).toHaveBeenCalledTimes(1));
    // Another screenshot, of a payment no invoice is waiting for, while the first one's match is on its way.
    await subir('Nequi\nRecibiste $ 70.000\nde Beto', '70.000');
    await waitFor(() => expect(consultarConciliacion).toHaveBeenCalledTimes(2));
    soltar();
    await act(() => Promise.allSettled(vi.mocked(consultarConciliacion).mock.results.map((r) => r.value)));

    expect(comprobante().queryByText(/^Coincide con la factura/)).toBeNull();
    expect((comprobante().getByRole('button', { name: 'Registrar pago' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('keeps the next screenshot on show when the payment of the previous one is recorded late', async () => {
    await factura('SETP1', 50000);
    await factura('SETP2', 70000);
    renderPagina(<VerificarComprobantePanel empresaId={empresaId} />);
    await subir('Nequi\nRecibiste $ 50.000\nde Ana', '50.000');
    await comprobante().findByText('SETP1');
    const soltar = retenerLecturas({ respuestasTarde: true });
    fireEvent.click(comprobante().getByRole('button', { name: 'Registrar pago' }));
    await subir('Nequi\nRecibiste $ 70.000\nde Beto', '70.000');
    await waitFor(() => expect(consultarConciliacion).toHaveBeenCalledTimes(2));
    soltar();
    expect(await screen.findByText('Pago registrado')).toBeTruthy();
    await act(() => Promise.allSettled(vi.mocked(consultarConciliacion).mock.results.map((r) => r.value)));

    expect(comprobante().getByText((_, el) => el?.getAttribute('data-campo') === 'Monto').textContent).toMatch('70.000');
    expect(comprobante().getByText('SETP2')).toBeTruthy();
    expect(await h.select('SELECT f.numero, p.monto FROM pago p JOIN factura f ON f.id = p.factura_id')).toEqual([{ numero: 'SETP1', monto: 50000 }]);
  });

  it("never takes the previous screenshot's mail verification for the next one", async () => {
    await factura('SETP1', 50000);
    await factura('SETP2', 70000);
    for (const [clave, valor] of [
      ['gmail_client_id', 'cid'],
      ['gmail_refresh_token', '1//refresco'],
      ['gmail_access_token', 'ya29.vigente'],
      ['gmail_token_exp', String(Date.now() + 3_600_000)],
      ['gmail_remitente', 'alertas@bancolombia.co'],
      ['gmail_api_base', `${base}/gmail/v1/users/me`],
    ]) {
      await h.execute('INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ($1, $2)', [clave, valor]);
    }
    renderPagina(<VerificarComprobantePanel empresaId={empresaId} />);
    await subir('Nequi\nRecibiste $ 50.000\nde Ana', '50.000');
    await comprobante().findByText('SETP1');
    // The bank's mail of this payment is on its way when the next screenshot is chosen.
    fireEvent.click(await comprobante().findByRole('button', { name: 'Verificar con Gmail' }));
    await waitFor(() => expect(pedidos).toHaveLength(1));
    await subir('Nequi\nRecibiste $ 70.000\nde Beto', '70.000');
    await comprobante().findByText('SETP2');
    soltarGmail();
    await act(() => Promise.allSettled(vi.mocked(buscarAbonosEnGmail).mock.results.map((r) => r.value)));

    expect(comprobante().getByText('sin verificar')).toBeTruthy();
    expect(comprobante().queryByText('verificado')).toBeNull();
    fireEvent.click(comprobante().getByRole('button', { name: 'Registrar pago' }));
    expect(await screen.findByText('Pago registrado')).toBeTruthy();
    expect(await h.select('SELECT f.numero, p.monto, p.notas FROM pago p JOIN factura f ON f.id = p.factura_id')).toEqual([
      { numero: 'SETP2', monto: 70000, notas: 'Pantallazo (sin verificar)' },
    ]);
  });
});
