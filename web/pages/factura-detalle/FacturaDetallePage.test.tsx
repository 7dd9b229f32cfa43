// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { Route, Routes } from 'react-router-dom';
import { nuevaBase } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import { useEmpresaActiva } from '../../state/empresa';
import type { DbHandle } from '../../lib/db/types';
import { renderPagina } from '../test-support/renderPagina';
import { ajustesTarde } from '../test-support/ajustesTarde';
import { NOTA_INTERRUMPIDA } from '../../domain/ventas/emision';
import { descripcionNota, NOTA_FACTURA_SIN_ACEPTAR, notaSinCufe } from '../../domain/ventas/notas';
import type { Invocar } from '../../domain/ventas/factus';
import FacturaDetallePage, { enlacesFactura } from './FacturaDetallePage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));
const nativo = vi.hoisted(() => ({ invocar: null as Invocar | null }));
vi.mock('../../state/nativo', () => ({ invocarNativo: () => nativo.invocar }));

let h: DbHandle;
let empresaId: number;

beforeEach(async () => {
  h = await nuevaBase();
  const { lastInsertId } = await h.execute(
    "INSERT INTO empresa (nit, dv, razon_social, nombre_comercial, regimen) VALUES ('900123456', '7', 'Tienda SAS', 'La Tienda', 'comun')",
  );
  empresaId = Number(lastInsertId);
  useEmpresaActiva.setState({ activaId: empresaId });
  useAuth.setState({ usuario: { id: 1, nombre: 'Admin', rol: 'admin' } as never, cargando: false });
});

afterEach(() => {
  cleanup();
  nativo.invocar = null;
});

async function factura(estado: string, cliente: { telefono?: string | null; email?: string | null } | null = null) {
  let clienteId: number | null = null;
  if (cliente) {
    clienteId = Number(
      (
        await h.execute(
          "INSERT INTO cliente (tipo_documento, numero_documento, nombre, telefono, email, empresa_id) VALUES ('CC', '10', 'Ana Pérez', $1, $2, $3)",
          [cliente.telefono ?? null, cliente.email ?? null, empresaId],
        )
      ).lastInsertId,
    );
  }
  const { lastInsertId } = await h.execute(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, subtotal, impuestos_total, total, estado_dian, empresa_id)
     VALUES ('SETP1', 'SETP', 1, '2026-03-11 02:00:00', $1, 150000, 28500, 178500, $2, $3)`,
    [clienteId, estado, empresaId],
  );
  return Number(lastInsertId);
}

const abrir = (id: number | string) =>
  renderPagina(
    <Routes>
      <Route path="/facturas/:id" element={<FacturaDetallePage />} />
    </Routes>,
    { ruta: `/facturas/${id}` },
  );

const config = async (pares: [string, string][]) => {
  for (const [clave, valor] of pares) {
    await h.execute('INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ($1, $2)', [clave, valor]);
  }
};

describe('FacturaDetallePage', () => {
  it('offers sharing, payment and DIAN actions for a pending invoice with a customer', async () => {
    await config([
      ['pago_gateway', 'wompi'],
      ['pago_base_url', 'https://checkout.example/l/abc'],
    ]);
    const id = await factura('pendiente', { telefono: '300 123 4567', email: 'ana+f@x.co' });
    abrir(id);
    await screen.findByRole('button', { name: 'Copiar link de pago' });
    const whatsapp = screen.getByRole('link', { name: 'WhatsApp' }).getAttribute('href') ?? '';
    expect(whatsapp.startsWith('https://wa.me/573001234567?text=')).toBe(true);
    expect(decodeURIComponent(whatsapp.split('text=')[1])).toContain('Hola Ana Pérez, te comparto tu factura SETP1');
    expect(screen.getByRole('link', { name: 'Email' }).getAttribute('href')).toMatch(/^mailto:ana%2Bf%40x\.co\?subject=Factura%20SETP1/);
    const cobro = decodeURIComponent(screen.getByRole('link', { name: 'Cobrar por WhatsApp' }).getAttribute('href') ?? '');
    expect(cobro).toContain(`reference=QELO-${id}-SETP1`);
    expect(cobro).toContain('amount-in-cents=17850000');
    expect(screen.getByRole('button', { name: 'Reintentar envío DIAN' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Nota crédito' })).toBeTruthy();
    // The preview comes in a render of its own, after the actions.
    expect(within(await screen.findByRole('article')).getByText('SETP1')).toBeTruthy();
  });

  it("shares only once the shop's texts are read: nothing goes with the built-in words meanwhile", async () => {
    await config([
      ['wa_template', 'Hola {cliente}: tu factura {numero}'],
      ['email_subject_template', 'Tu factura {numero} de {empresa}'],
      ['pago_gateway', 'wompi'],
      ['pago_base_url', 'https://checkout.example/l/abc'],
    ]);
    const soltar = ajustesTarde(h, ['wa_template']);
    abrir(await factura('pendiente', { telefono: '300 123 4567', email: 'ana@x.co' }));
    await screen.findByRole('button', { name: 'Imprimir / PDF' });
    expect(screen.getByText('WhatsApp').closest('a')?.hasAttribute('href')).toBe(false);
    expect(screen.getByText('Email').closest('a')?.hasAttribute('href')).toBe(false);
    expect(screen.queryByRole('link', { name: /WhatsApp|Email/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Copiar link de pago' })).toBeNull();

    soltar();
    const whatsapp = await screen.findByRole('link', { name: 'WhatsApp' });
    expect(decodeURIComponent((whatsapp.getAttribute('href') ?? '').split('text=')[1])).toBe('Hola Ana Pérez: tu factura SETP1');
    expect(screen.getByRole('link', { name: 'Email' }).getAttribute('href')).toMatch(/\?subject=Tu%20factura%20SETP1%20de%20La%20Tienda&/);
    expect(screen.getByRole('link', { name: 'Cobrar por WhatsApp' })).toBeTruthy();
  });

  it('says in words why a pending invoice is not validated, with the provider\'s full answer apart', async () => {
    const id = await factura('pendiente');
    const respuesta = 'api: 422 — {"errors":{"customer.email":["No es un correo válido."]}}';
    await h.execute('UPDATE factura SET error_dian = $2 WHERE id = $1', [id, respuesta]);
    abrir(id);
    await screen.findByText('Aún sin validar por la DIAN');
    expect(
      screen.getByText('El proveedor de facturación electrónica rechazó la factura: revisá el correo del cliente (No es un correo válido.).'),
    ).toBeTruthy();
    expect(screen.getByText(respuesta)).toBeTruthy();
  });

  it('a retry that finds the invoice at the provider says so, not that it was sent', async () => {
    await config([
      ['factus_enabled', '1'],
      ['factus_client_id', 'cid'],
      ['factus_client_secret', 'sec'],
      ['factus_email', 'caja@tienda.co'],
      ['factus_password', 'pw'],
    ]);
    const id = await factura('pendiente');
    // Its earlier attempt got no answer: it may have reached the provider.
    await h.execute(
      `INSERT INTO factus_log (factura_id, request, response, empresa_id)
       VALUES ($1, '{"dueno":"9:9#x"}', '{"incierto":true,"resultado":"fallida"}', $2)`,
      [id, empresaId],
    );
    const invocar = vi.fn<Invocar>(async (comando) => {
      if (comando === 'factus_estado_documento') return { status: 'OK', message: '', data: { bill: { cufe: 'CUFE-YA' } } };
      throw new Error(`no debía llamarse ${comando}`);
    });
    nativo.invocar = invocar;
    abrir(id);
    fireEvent.click(await screen.findByRole('button', { name: 'Reintentar envío DIAN' }));
    expect(await screen.findByText('Factura encontrada en el proveedor')).toBeTruthy();
    expect(screen.getByText('El proveedor ya tenía esta factura: se guardó su CUFE sin enviarla de nuevo.')).toBeTruthy();
    expect(screen.queryByText('Factura enviada a la DIAN')).toBeNull();
    expect(invocar.mock.calls.map(([comando]) => comando)).not.toContain('factus_emitir_factura');
    expect(await h.select('SELECT estado_dian, cufe FROM factura WHERE id = $1', [id])).toEqual([{ estado_dian: 'aceptada', cufe: 'CUFE-YA' }]);
  });

  it('an annulled invoice keeps only sharing and printing; a bad payment address still renders', async () => {
    await config([
      ['pago_gateway', 'epayco'],
      ['pago_base_url', 'no es una dirección'],
    ]);
    abrir(await factura('anulada', { telefono: '3001234567' }));
    await screen.findByRole('button', { name: 'Imprimir / PDF' });
    expect(screen.getByRole('button', { name: 'Ticket' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'WhatsApp' })).toBeTruthy();
    for (const oculto of ['Reintentar envío DIAN', 'Nota crédito', 'Copiar link de pago']) {
      expect(screen.queryByRole('button', { name: oculto })).toBeNull();
    }
    expect(screen.queryByRole('link', { name: 'Email' })).toBeNull();
    // Nothing to collect on it: no word about the payment settings either.
    expect(screen.queryByText(/link de pago guardada/)).toBeNull();
  });

  it('says, instead of offering a link, that the stored payment address is not valid and where to correct it', async () => {
    await config([
      ['pago_gateway', 'wompi'],
      ['pago_base_url', `https:///${'a'.repeat(40)}.evil.example/pagar`],
    ]);
    abrir(await factura('pendiente', { telefono: '3001234567' }));
    const aviso = await screen.findByText(
      'La URL base del link de pago guardada no es una dirección válida (después de «://» tiene que ir el nombre del servidor, como api.ejemplo.com, y falta o no es válido): corregila en Ajustes → Integraciones, en Cobros online.',
    );
    expect(aviso).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Copiar link de pago' })).toBeNull();
    expect(screen.queryByRole('link', { name: 'Cobrar por WhatsApp' })).toBeNull();
    expect(document.body.textContent).not.toContain('evil.example');
  });

  it('shows the not-found state for an unknown or non-numeric id, and for an invoice of another company', async () => {
    abrir(999);
    await screen.findByText('Factura no encontrada.');
    cleanup();
    abrir('abc');
    await screen.findByText('Factura no encontrada.');
    cleanup();
    const id = await factura('pendiente');
    const { lastInsertId } = await h.execute("INSERT INTO empresa (nit, razon_social, regimen) VALUES ('800', 'Beta SAS', 'simple')");
    useEmpresaActiva.setState({ activaId: Number(lastInsertId) });
    abrir(id);
    await screen.findByText('Factura no encontrada.');
    for (const accion of ['Reintentar envío DIAN', 'Nota crédito', 'Ticket', 'Imprimir / PDF']) {
      expect(screen.queryByRole('button', { name: accion })).toBeNull();
    }
  });

  it('with e-invoicing on, says why an invoice the DIAN has not accepted gets no credit note, and sends none', async () => {
    await config([['factus_enabled', '1']]);
    const invocar = vi.fn();
    nativo.invocar = invocar as unknown as Invocar;
    const id = await factura('pendiente');
    abrir(id);
    fireEvent.click(await screen.findByRole('button', { name: 'Nota crédito' }));
    const dialogo = within(await screen.findByRole('dialog'));
    await dialogo.findByText(NOTA_FACTURA_SIN_ACEPTAR);
    const confirmar = dialogo.getByRole('button', { name: 'Confirmar anulación' }) as HTMLButtonElement;
    expect(confirmar.disabled).toBe(true);
    fireEvent.click(confirmar);
    expect(invocar).not.toHaveBeenCalled();
    expect(await h.select('SELECT COUNT(*) AS n FROM nota_fiscal')).toEqual([{ n: 0 }]);
  });

  it('a cashier without the annul permission cannot confirm the credit note', async () => {
    useAuth.setState({ usuario: { id: 1, nombre: 'Caja', rol: 'cajero' } as never, cargando: false });
    abrir(await factura('aceptada'));
    fireEvent.click(await screen.findByRole('button', { name: 'Nota crédito' }));
    const dialogo = await screen.findByRole('dialog');
    // The note annuls the whole invoice: only the reason that fits it is offered.
    await waitFor(() => expect(within(dialogo).getAllByRole('option').map((o) => o.textContent)).toEqual([
      expect.stringContaining('Anulación de factura electrónica'),
    ]));
    expect((within(dialogo).getByRole('button', { name: 'Confirmar anulación' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('annuls by credit note in local mode and shows the note', async () => {
    const id = await factura('aceptada');
    abrir(id);
    fireEvent.click(await screen.findByRole('button', { name: 'Nota crédito' }));
    const dialogo = await screen.findByRole('dialog');
    // It says what happens with e-invoicing off: nothing goes to the DIAN.
    await within(dialogo).findByText(descripcionNota('SETP1', false));
    await waitFor(() => expect(within(dialogo).getAllByRole('option')).toHaveLength(1));
    fireEvent.click(within(dialogo).getByRole('button', { name: 'Confirmar anulación' }));
    await screen.findByText('Nota crédito NC1 registrada localmente (sin envío a la DIAN)');
    await screen.findByText('Notas asociadas');
    await screen.findByText('registro local (sin DIAN)');
    expect(screen.queryByText('aceptada')).toBeNull();
    expect(await h.select('SELECT estado_dian FROM factura WHERE id = $1', [id])).toEqual([{ estado_dian: 'anulada' }]);
  });
});

/** The error toast titled `titulo`: its sentence, and the raw text behind its "Detalle". */
async function toastDeError(titulo: string) {
  const toast = (await screen.findByText(titulo)).parentElement as HTMLElement;
  const detalle = toast.querySelector('details');
  return {
    frase: toast.querySelector('p + p')?.textContent ?? null,
    resumen: detalle?.querySelector('summary')?.textContent ?? null,
    detalle: detalle?.querySelector('p')?.textContent ?? null,
  };
}

const SIN_TIEMPO_NOTA = 'http: operation timed out for url (http://127.0.0.1:9/v1/credit-notes/validate)';
const NO_RESPONDIO = 'El proveedor de facturación electrónica no respondió a tiempo.';

describe('a credit note sent with e-invoicing on', () => {
  it('the dialog says it goes to the DIAN, and a provider that does not answer in time is told in a sentence, its text under "Detalle"', async () => {
    await config([['factus_enabled', '1']]);
    const id = await factura('aceptada');
    await h.execute("UPDATE factura SET cufe = 'cufe-dian-1' WHERE id = $1", [id]);
    nativo.invocar = async () => {
      throw SIN_TIEMPO_NOTA;
    };
    abrir(id);
    fireEvent.click(await screen.findByRole('button', { name: 'Nota crédito' }));
    const dialogo = within(await screen.findByRole('dialog'));
    await dialogo.findByText(descripcionNota('SETP1', true));
    await waitFor(() => expect(dialogo.getAllByRole('option')).toHaveLength(1));
    fireEvent.click(dialogo.getByRole('button', { name: 'Confirmar anulación' }));
    expect(await toastDeError('No se pudo emitir la nota')).toEqual({ frase: NO_RESPONDIO, resumen: 'Detalle', detalle: SIN_TIEMPO_NOTA });
    expect(dialogo.getByRole('status').textContent).toBe(NO_RESPONDIO);
  });
});

describe('a credit note not accepted yet', () => {
  it('says why under the note, in a sentence with the provider\'s text apart, and that it goes again under its number', async () => {
    const id = await factura('aceptada');
    const nota = (numero: string, consecutivo: number, error: string) =>
      h.execute(
        `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, estado_dian, error_dian)
         VALUES ('credito', $1, 'NC', $2, '2026-03-11 03:00:00', $3, '2', $4, $5)`,
        [numero, consecutivo, id, consecutivo === 1 ? 'rechazada' : 'pendiente', error],
      );
    await nota('NC1', 1, 'api: 422 — {"message":"El CUFE de la factura no existe"}');
    await nota('NC2', 2, NOTA_INTERRUMPIDA);
    abrir(id);
    const notas = within(await screen.findByLabelText('Notas asociadas'));
    expect(notas.getByText(NOTA_INTERRUMPIDA)).toBeTruthy();
    expect(
      notas.getByText('El proveedor de facturación electrónica rechazó la nota crédito: El CUFE de la factura no existe.'),
    ).toBeTruthy();
    expect(notas.getByText('api: 422 — {"message":"El CUFE de la factura no existe"}').closest('details')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Nota crédito' }));
    const dialogo = within(await screen.findByRole('dialog'));
    expect(dialogo.getByText(/La nota crédito NC2 de esta factura quedó pendiente: al confirmar se envía de nuevo con el mismo número/)).toBeTruthy();
  });
});

describe('a credit note the provider holds without its CUFE', () => {
  it('is shown so, and "Pedir CUFE" fills the CUFE once the provider gives it', async () => {
    await config([['factus_enabled', '1']]);
    const id = await factura('anulada');
    await h.execute("UPDATE factura SET cufe = 'cufe-dian-1' WHERE id = $1", [id]);
    const conflicto = 'api: 409 — {"status":"Conflict","message":"La nota NC1 ya existe"}';
    await h.execute(
      `INSERT INTO nota_fiscal (tipo, numero, prefijo, consecutivo, fecha, factura_id, motivo_codigo, estado_dian, error_dian)
       VALUES ('credito', 'NC1', 'NC', 1, '2026-03-11 03:00:00', $1, '2', 'aceptada', $2)`,
      [id, `${notaSinCufe('NC1')}\n${conflicto}`],
    );
    let conNota = false;
    let colgado = true;
    nativo.invocar = async (comando) => {
      if (comando !== 'factus_emitir_nota') throw new Error(`inesperado ${comando}`);
      if (colgado) throw SIN_TIEMPO_NOTA;
      // The provider's own refusal of the copy, as the window's command answers it.
      return {
        conflicto: conNota
          ? `api: 409 — ${JSON.stringify({ status: 'Conflict', message: 'La nota NC1 ya existe', data: { note: { cufe: 'CUFE-NC1' } } })}`
          : conflicto,
      };
    };
    abrir(id);
    const notas = within(await screen.findByLabelText('Notas asociadas'));
    expect(notas.getByText('en el proveedor · sin CUFE')).toBeTruthy();
    expect(notas.getByText(notaSinCufe('NC1'))).toBeTruthy();
    expect(notas.getByText(conflicto).closest('details')).toBeTruthy();

    // A provider that does not answer in time: said as the note dialog says it, its text apart,
    // and the provider's last answer stays under the note.
    fireEvent.click(notas.getByRole('button', { name: 'Pedir CUFE' }));
    expect(await toastDeError('No se pudo pedir el CUFE')).toEqual({ frase: NO_RESPONDIO, resumen: 'Detalle', detalle: SIN_TIEMPO_NOTA });
    expect(notas.getByText(conflicto).closest('details')).toBeTruthy();
    colgado = false;

    fireEvent.click(await notas.findByRole('button', { name: 'Pedir CUFE' }));
    await screen.findByText('Todavía sin CUFE');
    conNota = true;
    fireEvent.click(await notas.findByRole('button', { name: 'Pedir CUFE' }));
    await screen.findByText('CUFE recibido');
    await waitFor(() => expect(notas.queryByText('en el proveedor · sin CUFE')).toBeNull());
    expect(await h.select('SELECT estado_dian, cufe, error_dian FROM nota_fiscal')).toEqual([
      { estado_dian: 'aceptada', cufe: 'CUFE-NC1', error_dian: null },
    ]);
  });
});

describe('enlacesFactura', () => {
  it('falls back to short texts when the templates are empty', () => {
    const f = {
      id: 3,
      numero: 'FE3',
      fecha: '2026-01-01 12:00:00',
      estado_dian: 'aceptada' as const,
      cufe: null,
      qr_url: null,
      subtotal: 0,
      iva: 0,
      total: 5000,
      medio_pago: null,
      empresa: { razon_social: 'R', nombre_comercial: null, nit: '1', dv: null, regimen: 'simple', direccion: null, telefono: null, email: null },
      cliente: { nombre: 'Ana', tipo_documento: 'CC', numero_documento: '1', email: 'a@x.co', telefono: '5551234', direccion: null },
      items: [],
    };
    const e = enlacesFactura(f, { wa: '', asunto: '', cuerpo: '', pago: { gateway: null, base_url: '', incluir_saludo: true } });
    expect(e.whatsapp).toBe(`https://wa.me/5551234?text=${encodeURIComponent('Factura FE3 por $ 5.000'.replace(' 5', '\u00a05'))}`);
    expect(e.email).toBe(`mailto:a%40x.co?subject=Factura%20FE3&body=${encodeURIComponent('Factura FE3 por $\u00a05.000')}`);
    expect(e.pago).toBeNull();
    expect(e.pagoWhatsapp).toBeNull();
  });
});
