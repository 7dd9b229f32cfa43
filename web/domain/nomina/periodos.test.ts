import { beforeEach, describe, expect, it } from 'vitest';
import { setConfig } from '../ajustes/configuracion';
import { SIN_PERMISO } from '../contexto';
import { escenario, type Escenario } from '../testing';
import { ENVIO_EN_CURSO, iniciarEmision, NOMINA_INTERRUMPIDA } from '../ventas/emision';
import type { Invocar } from '../ventas/factus';
import { consultarEmpleados, guardarEmpleado, type NuevoEmpleado } from './empleados';
import {
  crearPeriodoNomina,
  enviarPeriodoDian,
  listarPeriodosNomina,
  MENSAJE_MOCK_NOMINA,
  NOMINA_EN_DUDA,
  SOLO_ESCRITORIO_NOMINA,
  type NominaPayload,
  type NuevoPeriodo,
} from './periodos';

let e: Escenario;

beforeEach(async () => {
  e = await escenario();
});

const base: NuevoEmpleado = {
  tipo_documento: 'CC',
  numero_documento: '100',
  nombres: 'Ana',
  apellidos: 'Zapata',
  tipo_contrato: 'indefinido',
  cargo: '',
  salario_base: 1_423_500,
  salario_integral: false,
  auxilio_transporte: 200_000,
};

const MARZO: NuevoPeriodo = {
  tipo: 'mensual',
  fecha_inicio: '2025-03-01',
  fecha_fin: '2025-03-31',
  fecha_pago: '2025-03-31',
  dias_trabajados: 30,
};

/** Three active employees (Ana, Bruno, Carla by surname) and one inactive. */
async function plantilla() {
  await guardarEmpleado(e.ctx(), { ...base, cargo: '  Cajera ' });
  await guardarEmpleado(e.ctx(), { ...base, numero_documento: '200', nombres: 'Bruno', apellidos: 'Arias', salario_base: 2_000_000 });
  await guardarEmpleado(e.ctx(), { ...base, numero_documento: '300', nombres: 'Carla', apellidos: 'Mejía', auxilio_transporte: 0 });
  const inactivo = await guardarEmpleado(e.ctx(), { ...base, numero_documento: '400', nombres: 'Iván', apellidos: 'Inactivo' });
  await e.h.execute('UPDATE empleado SET activo = 0 WHERE id = $1', [inactivo]);
}

async function lineas(periodoId: number) {
  return e.h.select<{ nombres: string; estado_dian: string; cune: string | null; error_dian: string | null }>(
    `SELECT e.nombres, i.estado_dian, i.cune, i.error_dian
       FROM nomina_item i JOIN empleado e ON e.id = i.empleado_id WHERE i.periodo_id = $1 ORDER BY i.id`,
    [periodoId],
  );
}

async function estadoPeriodo(periodoId: number) {
  const [{ estado }] = await e.h.select<{ estado: string }>('SELECT estado FROM nomina_periodo WHERE id = $1', [periodoId]);
  return estado;
}

/** A fake of the native command answering each call with the next of `respuestas`. */
function puente(respuestas: (((payload: NominaPayload) => unknown) | Error)[]) {
  const llamadas: { comando: string; args: Record<string, unknown> }[] = [];
  const invocar: Invocar = async (comando, args) => {
    llamadas.push({ comando, args });
    const siguiente = respuestas[Math.min(llamadas.length - 1, respuestas.length - 1)];
    if (siguiente instanceof Error) throw siguiente;
    return siguiente(args.payload as NominaPayload);
  };
  return { invocar, llamadas, nombres: () => llamadas.map((l) => (l.args.payload as NominaPayload).empleado.nombres) };
}

const mock = (p: NominaPayload) => ({
  status: 'MOCK',
  message: `Nómina simulada para ${p.empleado.nombres} ${p.empleado.apellidos}`,
  data: { payroll: { cune: `MOCK-CUNE-${p.empleado.numero_documento}`, neto: p.neto_pagar, periodo: 'x' } },
});
const aceptada = (p: NominaPayload) => ({ status: 'OK', message: 'Validado', data: { payroll: { cune: `CUNE-${p.empleado.nombres}` } } });
const error = () => ({ status: 'ERROR', message: 'Documento del empleado inválido', data: null });

describe('employees', () => {
  it('stores trimmed fields, joins today and lists by surname', async () => {
    await plantilla();
    const empleados = await consultarEmpleados(e.ctx());
    expect(empleados.map((x) => `${x.apellidos} ${x.activo}`)).toEqual(['Arias 1', 'Inactivo 0', 'Mejía 1', 'Zapata 1']);
    const [fila] = await e.h.select("SELECT cargo, fecha_ingreso, salario_integral FROM empleado WHERE nombres = 'Ana'");
    expect(fila).toMatchObject({ cargo: 'Cajera', salario_integral: 0 });
    expect(String(fila.fecha_ingreso)).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });

  it.each([
    [{ numero_documento: '  ' }, 'Faltan nombres, apellidos o número de documento.'],
    [{ salario_base: -1 }, 'El salario y el auxilio deben ser números mayores o iguales a cero.'],
    [{ numero_documento: '100' }, 'Ya hay un empleado registrado con el documento CC 100.'],
  ])('refuses %j', async (cambio, mensaje) => {
    await guardarEmpleado(e.ctx(), base);
    await expect(guardarEmpleado(e.ctx(), { ...base, ...cambio })).rejects.toThrow(mensaje);
    expect(await consultarEmpleados(e.ctx())).toHaveLength(1);
  });

  it('needs the payroll permission', async () => {
    await expect(guardarEmpleado(e.ctx('cajero'), base)).rejects.toThrow(SIN_PERMISO);
    await expect(consultarEmpleados(e.ctx('cajero'))).rejects.toThrow(SIN_PERMISO);
    await expect(guardarEmpleado(e.ctx('contador'), base)).resolves.toBeGreaterThan(0);
  });
});

describe('crearPeriodoNomina', () => {
  it('stores the period and one line per active employee with the typed days and capped arithmetic', async () => {
    await plantilla();
    const r = await crearPeriodoNomina(e.ctx(), { ...MARZO, dias_trabajados: 45 });
    expect(r?.lineas).toBe(3);
    const items = await e.h.select(
      `SELECT e.nombres, i.dias_trabajados, i.salario, i.auxilio_transporte, i.neto_pagar, i.estado_dian
         FROM nomina_item i JOIN empleado e ON e.id = i.empleado_id ORDER BY i.id`,
    );
    expect(items).toEqual([
      { nombres: 'Bruno', dias_trabajados: 45, salario: 2_000_000, auxilio_transporte: 200_000, neto_pagar: 2_040_000, estado_dian: 'pendiente' },
      { nombres: 'Carla', dias_trabajados: 45, salario: 1_423_500, auxilio_transporte: 0, neto_pagar: 1_309_620, estado_dian: 'pendiente' },
      { nombres: 'Ana', dias_trabajados: 45, salario: 1_423_500, auxilio_transporte: 200_000, neto_pagar: 1_509_620, estado_dian: 'pendiente' },
    ]);
    const [periodo] = await listarPeriodosNomina(e.h, e.empresaId);
    expect(periodo).toMatchObject({ estado: 'abierto', total_neto: 2_040_000 + 1_309_620 + 1_509_620, lineas: 3, aceptadas: 0 });
  });

  it('does nothing without active employees', async () => {
    expect(await crearPeriodoNomina(e.ctx(), MARZO)).toBeNull();
    expect(await listarPeriodosNomina(e.h, e.empresaId)).toEqual([]);
  });

  it('refuses the same dates again, for this company or another, with a clear message', async () => {
    await plantilla();
    await crearPeriodoNomina(e.ctx(), MARZO);
    await expect(crearPeriodoNomina(e.ctx(), MARZO)).rejects.toThrow('Ya existe un período de nómina del 2025-03-01 al 2025-03-31.');
    const { lastInsertId } = await e.h.execute(
      "INSERT INTO empresa (nit, razon_social, regimen, tipo_negocio) VALUES ('800111222', 'Otra SAS', 'simple', 'general')",
    );
    const otra = e.ctx('admin', { empresaId: Number(lastInsertId) });
    await guardarEmpleado(otra, { ...base, numero_documento: '999' });
    await expect(crearPeriodoNomina(otra, MARZO)).rejects.toThrow(/^Otra empresa ya tiene un período de nómina del 2025-03-01 al 2025-03-31/);
    const [{ n }] = await e.h.select<{ n: number }>('SELECT COUNT(*) AS n FROM nomina_periodo');
    expect(Number(n)).toBe(1);
  });

  it('writes neither the period nor any line when a line fails', async () => {
    await plantilla();
    await e.h.execute(
      "CREATE TRIGGER falla_segunda BEFORE INSERT ON nomina_item WHEN (SELECT COUNT(*) FROM nomina_item) = 1 BEGIN SELECT RAISE(ABORT, 'falla forzada'); END",
    );
    await expect(crearPeriodoNomina(e.ctx(), MARZO)).rejects.toThrow('falla forzada');
    const [{ p }] = await e.h.select<{ p: number }>('SELECT COUNT(*) AS p FROM nomina_periodo');
    const [{ i }] = await e.h.select<{ i: number }>('SELECT COUNT(*) AS i FROM nomina_item');
    expect([Number(p), Number(i)]).toEqual([0, 0]);
  });

  it.each([
    [{ fecha_inicio: '2025-04-01' }, 'Revisá las fechas: el inicio debe ser anterior o igual al fin.'],
    [{ fecha_fin: '' }, 'Revisá las fechas: el inicio debe ser anterior o igual al fin.'],
    [{ dias_trabajados: Number.NaN }, 'Los días trabajados deben ser un número mayor o igual a cero.'],
  ])('refuses %j', async (cambio, mensaje) => {
    await plantilla();
    await expect(crearPeriodoNomina(e.ctx(), { ...MARZO, ...cambio })).rejects.toThrow(mensaje);
  });
});

describe('enviarPeriodoDian', () => {
  let periodoId: number;

  beforeEach(async () => {
    await plantilla();
    periodoId = (await crearPeriodoNomina(e.ctx(), MARZO))!.periodoId;
  });

  it('with e-invoicing off accepts every simulated answer and closes the period', async () => {
    const fake = puente([mock]);
    expect(await enviarPeriodoDian(e.ctx(), periodoId, fake.invocar)).toEqual({ aceptadas: 3, rechazadas: 0, cerrado: true, enCurso: 0, enDuda: [] });
    expect(await lineas(periodoId)).toEqual([
      { nombres: 'Bruno', estado_dian: 'aceptada', cune: 'MOCK-CUNE-200', error_dian: null },
      { nombres: 'Carla', estado_dian: 'aceptada', cune: 'MOCK-CUNE-300', error_dian: null },
      { nombres: 'Ana', estado_dian: 'aceptada', cune: 'MOCK-CUNE-100', error_dian: null },
    ]);
    expect(await estadoPeriodo(periodoId)).toBe('cerrado');
    expect(fake.llamadas[0]).toMatchObject({ comando: 'factus_emitir_nomina', args: { config: { enabled: false } } });
    expect(fake.llamadas[0].args.payload).toEqual({
      periodo_inicio: '2025-03-01',
      periodo_fin: '2025-03-31',
      fecha_pago: '2025-03-31',
      empleado: {
        tipo_documento: 'CC',
        numero_documento: '200',
        nombres: 'Bruno',
        apellidos: 'Arias',
        tipo_contrato: 'indefinido',
        salario: 2_000_000,
        cuenta_bancaria: null,
        banco: null,
      },
      devengados: { total: 2_200_000 },
      deducciones: { salud: 80_000, pension: 80_000, fsp: 0, retefuente: 0 },
      total_devengado: 2_200_000,
      total_deducciones: 160_000,
      neto_pagar: 2_040_000,
    });
    // Nothing left to send: a second press sends nothing and reports 0.
    const otra = puente([mock]);
    expect(await enviarPeriodoDian(e.ctx(), periodoId, otra.invocar)).toEqual({ aceptadas: 0, rechazadas: 0, cerrado: true, enCurso: 0, enDuda: [] });
    expect(otra.llamadas).toEqual([]);
  });

  it('rejects one line with its message, keeps the period open, and sends that line alone again', async () => {
    const fake = puente([aceptada, error, aceptada]);
    expect(await enviarPeriodoDian(e.ctx(), periodoId, fake.invocar)).toEqual({ aceptadas: 2, rechazadas: 1, cerrado: false, enCurso: 0, enDuda: [] });
    expect(await lineas(periodoId)).toEqual([
      { nombres: 'Bruno', estado_dian: 'aceptada', cune: 'CUNE-Bruno', error_dian: null },
      { nombres: 'Carla', estado_dian: 'rechazada', cune: null, error_dian: 'Documento del empleado inválido' },
      { nombres: 'Ana', estado_dian: 'aceptada', cune: 'CUNE-Ana', error_dian: null },
    ]);
    expect(await estadoPeriodo(periodoId)).toBe('abierto');
    const [periodo] = await listarPeriodosNomina(e.h, e.empresaId);
    expect(periodo).toMatchObject({ rechazadas: 1, aceptadas: 2, ultimo_error: 'Documento del empleado inválido' });

    const otra = puente([aceptada]);
    expect(await enviarPeriodoDian(e.ctx(), periodoId, otra.invocar)).toEqual({ aceptadas: 1, rechazadas: 0, cerrado: true, enCurso: 0, enDuda: [] });
    expect(otra.nombres()).toEqual(['Carla']);
    expect(await estadoPeriodo(periodoId)).toBe('cerrado');
  });

  it('stops at a failed call, leaving it and the rest pending, and a resend sends only those', async () => {
    const fake = puente([aceptada, new Error('http: conexión rechazada')]);
    await expect(enviarPeriodoDian(e.ctx(), periodoId, fake.invocar)).rejects.toThrow('http: conexión rechazada');
    expect(fake.nombres()).toEqual(['Bruno', 'Carla']);
    expect(await lineas(periodoId)).toEqual([
      { nombres: 'Bruno', estado_dian: 'aceptada', cune: 'CUNE-Bruno', error_dian: null },
      { nombres: 'Carla', estado_dian: 'pendiente', cune: null, error_dian: 'http: conexión rechazada' },
      { nombres: 'Ana', estado_dian: 'pendiente', cune: null, error_dian: null },
    ]);
    expect(await estadoPeriodo(periodoId)).toBe('abierto');

    const otra = puente([aceptada]);
    expect(await enviarPeriodoDian(e.ctx(), periodoId, otra.invocar)).toEqual({ aceptadas: 2, rechazadas: 0, cerrado: true, enCurso: 0, enDuda: [] });
    expect(otra.nombres()).toEqual(['Carla', 'Ana']);
  });

  it('with e-invoicing on leaves a simulated answer pending with a clear message', async () => {
    await setConfig(e.h, 'factus_enabled', '1');
    const fake = puente([mock]);
    await expect(enviarPeriodoDian(e.ctx(), periodoId, fake.invocar)).rejects.toThrow(MENSAJE_MOCK_NOMINA);
    expect((await lineas(periodoId)).map((l) => [l.estado_dian, l.cune, l.error_dian])).toEqual([
      ['pendiente', null, MENSAJE_MOCK_NOMINA],
      ['pendiente', null, null],
      ['pendiente', null, null],
    ]);
    expect(await estadoPeriodo(periodoId)).toBe('abierto');
  });

  it('outside the desktop window sends nothing and says why', async () => {
    await expect(enviarPeriodoDian(e.ctx(), periodoId, null)).rejects.toThrow(SOLO_ESCRITORIO_NOMINA);
    expect((await lineas(periodoId)).every((l) => l.estado_dian === 'pendiente')).toBe(true);
  });

  it('needs the payroll permission and a period of the company', async () => {
    const fake = puente([mock]);
    await expect(enviarPeriodoDian(e.ctx('cajero'), periodoId, fake.invocar)).rejects.toThrow(SIN_PERMISO);
    await expect(enviarPeriodoDian(e.ctx('admin', { empresaId: 99 }), periodoId, fake.invocar)).rejects.toThrow(
      'Período de nómina no encontrado',
    );
    expect(fake.llamadas).toEqual([]);
  });
});

/**
 * The desktop commands over a provider that takes every payroll document it is sent (there is no
 * number by which it could refuse a copy), counting the posts per employee. `perderRespuesta`
 * makes the next document reach it and its answer time out.
 */
function proveedorDeNomina({ vivos = [] as string[] } = {}) {
  const posts = new Map<string, number>();
  const llamadas: string[] = [];
  let perder = false;
  const invocar: Invocar = async (comando, args) => {
    llamadas.push(comando);
    switch (comando) {
      case 'factus_proceso':
        return '1000:1';
      case 'factus_procesos_vivos':
        return (args.procesos as string[]).filter((p) => vivos.includes(p));
      case 'factus_emitir_nomina': {
        const p = args.payload as NominaPayload;
        posts.set(p.empleado.nombres, (posts.get(p.empleado.nombres) ?? 0) + 1);
        if (perder) {
          perder = false;
          throw 'http: operation timed out for url (https://api/v1/payroll/validate)';
        }
        return { status: 'OK', message: 'Documento validado', data: { payroll: { cune: `CUNE-${p.empleado.nombres}` } } };
      }
    }
    throw `comando desconocido ${comando}`;
  };
  return { invocar, posts, llamadas, perderRespuesta: () => (perder = true) };
}

describe('a payroll document that may have reached the provider', () => {
  let periodoId: number;
  const idDe = async (nombres: string) =>
    (
      await e.h.select<{ id: number }>(
        'SELECT i.id FROM nomina_item i JOIN empleado e ON e.id = i.empleado_id WHERE e.nombres = $1',
        [nombres],
      )
    )[0].id;

  beforeEach(async () => {
    await plantilla();
    periodoId = (await crearPeriodoNomina(e.ctx(), MARZO))!.periodoId;
  });

  it('after a time-out is not sent again until the user chooses to, while the other lines go', async () => {
    const p = proveedorDeNomina();
    p.perderRespuesta();
    await expect(enviarPeriodoDian(e.ctx(), periodoId, p.invocar)).rejects.toThrow('operation timed out');
    expect(Object.fromEntries(p.posts)).toEqual({ Bruno: 1 });

    const bruno = await idDe('Bruno');
    expect(await enviarPeriodoDian(e.ctx(), periodoId, p.invocar)).toEqual({
      aceptadas: 2,
      rechazadas: 0,
      cerrado: false,
      enCurso: 0,
      enDuda: [{ id: bruno, empleado: 'Bruno Arias' }],
    });
    expect(Object.fromEntries(p.posts)).toEqual({ Bruno: 1, Carla: 1, Ana: 1 });
    expect((await lineas(periodoId))[0]).toEqual({ nombres: 'Bruno', estado_dian: 'pendiente', cune: null, error_dian: NOMINA_EN_DUDA });
    expect(await estadoPeriodo(periodoId)).toBe('abierto');

    // Asked again without a choice: still not sent.
    await enviarPeriodoDian(e.ctx(), periodoId, p.invocar);
    expect(p.posts.get('Bruno')).toBe(1);

    // The user checked the provider's portal and chose to send it again.
    expect(await enviarPeriodoDian(e.ctx(), periodoId, p.invocar, { reenviar: [bruno] })).toEqual({
      aceptadas: 1,
      rechazadas: 0,
      cerrado: true,
      enCurso: 0,
      enDuda: [],
    });
    expect(p.posts.get('Bruno')).toBe(2);
    expect((await lineas(periodoId))[0]).toEqual({ nombres: 'Bruno', estado_dian: 'aceptada', cune: 'CUNE-Bruno', error_dian: null });
  });

  it('a failure before the document left (the token, a refusal) is no doubt: the next run sends it', async () => {
    const fallas = puente([new Error('http: error sending request for url (https://api/oauth/token)')]);
    await expect(enviarPeriodoDian(e.ctx(), periodoId, fallas.invocar)).rejects.toThrow('oauth/token');
    const rechazo = puente([new Error('api: 422 — {"message":"Validación"}')]);
    await expect(enviarPeriodoDian(e.ctx(), periodoId, rechazo.invocar)).rejects.toThrow('api: 422');
    const p = proveedorDeNomina();
    expect(await enviarPeriodoDian(e.ctx(), periodoId, p.invocar)).toMatchObject({ aceptadas: 3, cerrado: true, enDuda: [] });
    expect(Object.fromEntries(p.posts)).toEqual({ Bruno: 1, Carla: 1, Ana: 1 });
  });

  it('a claim left by a window that is gone is released at start and the line waits for the user; one of a live window is left to it', async () => {
    const bruno = await idDe('Bruno');
    const carla = await idDe('Carla');
    const reclamo = async (id: number, dueno: string) => {
      await e.h.execute('INSERT INTO factus_log (factura_id, request, ok, empresa_id) VALUES (NULL, $1, 0, $2)', [
        JSON.stringify({ documento: `nomina:${id}`, dueno }),
        e.empresaId,
      ]);
      await e.h.execute('UPDATE nomina_item SET error_dian = $2 WHERE id = $1', [id, ENVIO_EN_CURSO]);
    };
    await reclamo(bruno, '4242:17#muerta');
    await reclamo(carla, '5151:3#viva');
    const p = proveedorDeNomina({ vivos: ['5151:3'] });

    expect(await iniciarEmision(e.h, p.invocar)).toBe(1);
    expect((await lineas(periodoId)).map((l) => l.error_dian)).toEqual([NOMINA_INTERRUMPIDA, ENVIO_EN_CURSO, null]);

    expect(await enviarPeriodoDian(e.ctx(), periodoId, p.invocar)).toEqual({
      aceptadas: 1,
      rechazadas: 0,
      cerrado: false,
      enCurso: 1,
      enDuda: [{ id: bruno, empleado: 'Bruno Arias' }],
    });
    expect(Object.fromEntries(p.posts)).toEqual({ Ana: 1 });
  });
});
