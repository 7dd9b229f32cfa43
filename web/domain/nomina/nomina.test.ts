import { describe, expect, it } from 'vitest';
import { calcularNominaEmpleado, liquidarEmpleados, PARAMETROS_NOMINA, tarifaRetefuenteUvt } from './nomina';

describe('tarifaRetefuenteUvt', () => {
  it.each([
    [0, 0],
    [95, 0],
    [95.01, 0.0019],
    [100, 0.95],
    [150, 10.45],
    [150.01, 10.0028],
    [360, 68.8],
    [360.01, 69.0033],
    [640, 161.4],
    [945, 268.75],
    [2300, 769.35],
    [2400, 809],
  ])('%d UVT → %d UVT', (base, retencion) => {
    expect(tarifaRetefuenteUvt(base)).toBeCloseTo(retencion, 9);
  });
});

describe('calcularNominaEmpleado', () => {
  it('settles a full month of the minimum wage with its allowance', () => {
    expect(calcularNominaEmpleado({ dias_trabajados: 30, salario: 1_423_500, auxilio_transporte: 200_000 })).toEqual({
      total_devengado: 1_623_500,
      total_deducciones: 113_880,
      neto_pagar: 1_509_620,
      desglose: {
        salud: 56_940,
        pension: 56_940,
        fsp: 0,
        retefuente: 0,
        otras_deducciones: 0,
        salario_proporcional: 1_423_500,
        aux_transporte_aplicado: 200_000,
        base_prestacional: 1_423_500,
        base_retefuente_uvt: 20.87,
      },
    });
  });

  it('withholds on 10 000 000 with the solidarity fund and no allowance', () => {
    const r = calcularNominaEmpleado({ dias_trabajados: 30, salario: 10_000_000 });
    expect(r.desglose).toMatchObject({
      aux_transporte_aplicado: 0,
      salud: 400_000,
      pension: 400_000,
      fsp: 100_000,
      base_retefuente_uvt: 145.01,
      retefuente: 447_227,
    });
    expect(r).toMatchObject({ total_deducciones: 1_347_227, neto_pagar: 8_652_773 });
  });

  it('settles an integral salary of 20 000 000 on 70 % of it, withholding on the whole', () => {
    const r = calcularNominaEmpleado({ dias_trabajados: 30, salario: 20_000_000 }, { salario_integral: true });
    expect(r.desglose).toMatchObject({
      base_prestacional: 14_000_000,
      salud: 560_000,
      pension: 560_000,
      fsp: 140_000,
      base_retefuente_uvt: 298.63,
      retefuente: 2_429_320,
    });
    expect(r.neto_pagar).toBe(16_310_680);
  });

  it.each([
    [2_847_000, 200_000],
    [2_847_001, 0],
  ])('a salary of %i gets an allowance of %i', (salario, auxilio) => {
    expect(calcularNominaEmpleado({ dias_trabajados: 30, salario }).desglose.aux_transporte_aplicado).toBe(auxilio);
  });

  it.each([
    [45, 1_423_500, 200_000],
    [-3, 0, 0],
    [15, 711_750, 100_000],
    [10, 474_500, 66_667],
  ])('%i days pay salary %i and allowance %i', (dias, salario, auxilio) => {
    const r = calcularNominaEmpleado({ dias_trabajados: dias, salario: 1_423_500, auxilio_transporte: 200_000 });
    expect(r.desglose).toMatchObject({ salario_proporcional: salario, aux_transporte_aplicado: auxilio });
  });

  it('pays no allowance when it is switched off, to an integral salary, and adds other deductions', () => {
    expect(
      calcularNominaEmpleado({ dias_trabajados: 30, salario: 1_423_500 }, { aplica_aux_transporte: false }).desglose
        .aux_transporte_aplicado,
    ).toBe(0);
    const r = calcularNominaEmpleado(
      { dias_trabajados: 30, salario: 1_423_500, bonificaciones: 100_000, horas_extra: 50_000 },
      { otras_deducciones: 20_000, params: { ...PARAMETROS_NOMINA, auxilio_transporte: 250_000 } },
    );
    expect(r.desglose).toMatchObject({ aux_transporte_aplicado: 250_000, base_prestacional: 1_573_500, otras_deducciones: 20_000 });
    expect(r.total_devengado).toBe(1_823_500);
    expect(r.total_deducciones).toBe(62_940 * 2 + 20_000);
  });
});

describe('liquidarEmpleados', () => {
  const empleados = [
    { id: 7, salario_base: 1_423_500, auxilio_transporte: 200_000, salario_integral: 0 },
    { id: 3, salario_base: 20_000_000, auxilio_transporte: 0, salario_integral: 1 },
    { id: 9, salario_base: 1_423_500, auxilio_transporte: 0, salario_integral: false },
  ];

  it('settles each employee in order with the own allowance and integral flag', () => {
    const r = liquidarEmpleados(empleados);
    expect(r.map((l) => [l.empleado_id, l.resultado.neto_pagar])).toEqual([
      [7, 1_509_620],
      [3, 16_310_680],
      [9, 1_309_620],
    ]);
    expect(r[0].devengado_input).toEqual({ dias_trabajados: 30, salario: 1_423_500, auxilio_transporte: 200_000 });
  });

  it('prorates the employee’s own allowance over 15 days: 100 000, net 754 810', () => {
    const [quincena] = liquidarEmpleados(empleados.slice(0, 1), 15);
    expect(quincena.resultado).toMatchObject({ total_devengado: 811_750, neto_pagar: 754_810 });
    expect(quincena.resultado.desglose).toMatchObject({
      salario_proporcional: 711_750,
      aux_transporte_aplicado: 100_000,
      salud: 28_470,
      pension: 28_470,
    });
  });
});
