// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { nuevaBase } from '../../state/test-support/base-prueba';
import { useAuth } from '../../state/auth-store';
import { useEmpresaActiva } from '../../state/empresa';
import { formatCOP } from '../../components/format';
import { HOST_BRIDGE_PROPERTY } from '../../lib/db/hostBridge';
import type { DbHandle } from '../../lib/db/types';
import { SOLO_ESCRITORIO_NOMINA } from '../../domain/nomina/periodos';
import { renderPagina } from '../test-support/renderPagina';
import NominaPage from './NominaPage';

vi.mock('../../lib/db', () => import('../../state/test-support/base-prueba').then((m) => m.moduloDbDePrueba));
vi.mock('../../lib/db/sqlEngine', () => ({ loadSqlEngine: () => Promise.reject(new Error('sin motor')) }));

let h: DbHandle;
let empresaId: number;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-03-10T15:00:00Z'));
  h = await nuevaBase();
  const { lastInsertId } = await h.execute(
    "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio) VALUES ('900123456', 'Tienda', 'comun', 'general')",
  );
  empresaId = Number(lastInsertId);
  useEmpresaActiva.setState({ activaId: empresaId });
  useAuth.setState({ usuario: { id: 1, nombre: 'Marta', rol: 'contador' } as never, cargando: false });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete (window as unknown as Record<string, unknown>)[HOST_BRIDGE_PROPERTY];
});

// Query texts are matched with their spaces collapsed, as the library reads the page.
const pesos = (n: number) => formatCOP(n).replace(/\s/g, ' ');

async function empleado(doc: string, nombres: string, apellidos: string, salario: number, activo = 1) {
  await h.execute(
    `INSERT INTO empleado (tipo_documento, numero_documento, nombres, apellidos, tipo_contrato, salario_base,
                           auxilio_transporte, fecha_ingreso, activo, empresa_id)
     VALUES ('CC', $1, $2, $3, 'indefinido', $4, 200000, '2025-01-01', $5, $6)`,
    [doc, nombres, apellidos, salario, activo, empresaId],
  );
}

describe('NominaPage', () => {
  it('asks for employees first, then registers one and shows its monthly net', async () => {
    renderPagina(<NominaPage />);
    expect(await screen.findByText('Primero agregá empleados')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Pagar mes/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Ir a empleados' }));
    expect(screen.getByText('Sin empleados registrados')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Agregar primer empleado' }));

    const dialogo = within(screen.getByRole('dialog'));
    const guardar = dialogo.getByRole('button', { name: 'Guardar' });
    expect(guardar.hasAttribute('disabled')).toBe(true);
    expect((dialogo.getByLabelText('Salario mensual') as HTMLInputElement).value).toBe(formatCOP(1_423_500));
    fireEvent.change(dialogo.getByLabelText('Número'), { target: { value: '100' } });
    fireEvent.change(dialogo.getByLabelText('Nombres'), { target: { value: 'Ana ' } });
    fireEvent.change(dialogo.getByLabelText('Apellidos'), { target: { value: 'Zapata' } });
    fireEvent.click(guardar);
    expect(await screen.findByText('Ana Zapata agregado')).toBeTruthy();
    const lista = within(await screen.findByRole('list', { name: 'Empleados' }));
    expect(lista.getByText('Sin cargo · CC 100')).toBeTruthy();
    expect(lista.getByText(pesos(1_509_620))).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Empleados (1)' })).toBeTruthy();

    // A second one with the same document is refused in words; the dialog stays open.
    fireEvent.click(screen.getByRole('button', { name: /Empleado$/ }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('No se pudo guardar')).toBeTruthy();
    expect(screen.getByText('Ya hay un empleado registrado con el documento CC 100.')).toBeTruthy();
  });

  it('runs the month for the active employees with a preview and sends it', async () => {
    await empleado('1', 'Ana', 'Zapata', 1_423_500);
    await empleado('2', 'Bruno', 'Arias', 2_000_000);
    await empleado('3', 'Iván', 'Inactivo', 1_423_500, 0);
    renderPagina(<NominaPage />);
    expect(await screen.findByRole('tab', { name: 'Empleados (3)' })).toBeTruthy();
    expect(screen.getByText('Tenés 2 empleados listos para pagar. Generá el primer período de nómina.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Pagar mes/ }));

    const dialogo = within(screen.getByRole('dialog'));
    expect(dialogo.getByText('2 empleado(s)')).toBeTruthy();
    expect((dialogo.getByLabelText('Inicio') as HTMLInputElement).value).toBe('2025-03-01');
    expect((dialogo.getByLabelText('Fin') as HTMLInputElement).value).toBe('2025-03-31');
    expect(within(dialogo.getByRole('group', { name: 'Les das' })).getByText(pesos(1_509_620 + 2_040_000))).toBeTruthy();
    fireEvent.change(dialogo.getByLabelText('Días'), { target: { value: '15' } });
    expect(within(dialogo.getByRole('group', { name: 'Van a ganar' })).getByText(pesos(811_750 + 1_100_000))).toBeTruthy();
    fireEvent.change(dialogo.getByLabelText('Días'), { target: { value: '30' } });
    fireEvent.click(dialogo.getByRole('button', { name: 'Crear período' }));
    expect(await screen.findByText('2 empleados listos para enviar a DIAN')).toBeTruthy();

    const periodo = await screen.findByRole('listitem', { name: 'Período 2025-03-01 a 2025-03-31' });
    expect(within(periodo).getByText('pendiente')).toBeTruthy();
    expect(within(periodo).getByText(`Pago el 2025-03-31 · Neto ${pesos(3_549_620)}`)).toBeTruthy();

    // In a plain browser there is no native command: nothing is sent and the page says why.
    fireEvent.click(within(periodo).getByRole('button', { name: /Enviar DIAN/ }));
    expect(await screen.findByText('Falló el envío a DIAN')).toBeTruthy();
    expect(screen.getByText(SOLO_ESCRITORIO_NOMINA)).toBeTruthy();

    // With the desktop window's command: one line rejected, then a provider that does not answer
    // (said in a sentence, its full text kept apart), then sent again, once the user chose to, and accepted.
    let rechazar = true;
    let sinRespuesta = false;
    const tiempoAgotado = 'http: operation timed out for url (https://api.factus.test/v1/payroll/validate)';
    const invoke = vi.fn(async (_comando: string, args?: Record<string, unknown>) => {
      const p = args?.payload as { empleado: { nombres: string } };
      if (sinRespuesta) throw new Error(tiempoAgotado);
      if (rechazar && p.empleado.nombres === 'Bruno') return { status: 'ERROR', message: 'Cédula inválida', data: null };
      return { status: 'OK', message: 'ok', data: { payroll: { cune: `CUNE-${p.empleado.nombres}` } } };
    });
    (window as unknown as Record<string, unknown>)[HOST_BRIDGE_PROPERTY] = { invoke };
    fireEvent.click(within(periodo).getByRole('button', { name: /Enviar DIAN/ }));
    expect(await screen.findByText('1 comprobante(s) aceptados')).toBeTruthy();
    await waitFor(() => expect(within(periodo).getByText('1 rechazado')).toBeTruthy());
    expect(within(periodo).getByText('Cédula inválida')).toBeTruthy();

    sinRespuesta = true;
    const frase = 'El proveedor de facturación electrónica no respondió a tiempo.';
    fireEvent.click(within(periodo).getByRole('button', { name: /Enviar DIAN/ }));
    // The toast and the period's row say it in a sentence; the raw text only inside the detail.
    await waitFor(() => expect(screen.getAllByText(frase)).toHaveLength(2));
    expect(within(periodo).getByText(frase)).toBeTruthy();
    expect(within(periodo).getByText('Detalle del proveedor')).toBeTruthy();
    const crudos = screen.getAllByText(tiempoAgotado);
    expect(crudos).toHaveLength(1);
    expect(crudos[0].closest('details')).toBeTruthy();

    // That attempt may have reached the provider, which cannot tell a copy of a payroll document:
    // it is not sent again until the user, asked, chooses to.
    sinRespuesta = false;
    rechazar = false;
    fireEvent.click(within(periodo).getByRole('button', { name: /Enviar DIAN/ }));
    const duda = within(await screen.findByRole('dialog', { name: 'Puede que el proveedor ya los tenga' }));
    expect(within(duda.getByRole('list', { name: 'Comprobantes en duda' })).getByText('Bruno Arias')).toBeTruthy();
    expect(invoke).toHaveBeenCalledTimes(3);
    fireEvent.click(duda.getByRole('button', { name: 'Reenviar de todos modos' }));
    await waitFor(() => expect(within(periodo).getByText('enviada')).toBeTruthy());
    expect(within(periodo).getByLabelText('Enviada')).toBeTruthy();
    expect(invoke).toHaveBeenCalledTimes(4);
    expect(await h.select('SELECT estado_dian, cune FROM nomina_item ORDER BY id')).toEqual([
      { estado_dian: 'aceptada', cune: 'CUNE-Bruno' },
      { estado_dian: 'aceptada', cune: 'CUNE-Ana' },
    ]);
  });
});
