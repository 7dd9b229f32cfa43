// Colombian payroll arithmetic: the fixed parameters, the monthly withholding table in tax value
// units (UVT) and the settlement of employees for a number of worked days. Pure computation.

export interface ParametrosNomina {
  /** Monthly legal minimum wage, pesos. */
  smmlv: number;
  /** Monthly transport allowance, pesos. */
  auxilio_transporte: number;
  /** The allowance is paid only up to this many minimum wages of monthly salary. */
  limite_aux_transporte_smmlv: number;
  /** Employee's health contribution, percent. */
  salud_empleado: number;
  /** Employee's pension contribution, percent. */
  pension_empleado: number;
  /** The pension solidarity fund applies above this many minimum wages of base. */
  fsp_umbral_smmlv: number;
  /** Pension solidarity fund rate, percent. */
  fsp_tarifa: number;
  /** One tax value unit, pesos. */
  uvt: number;
}

export const PARAMETROS_NOMINA: Readonly<ParametrosNomina> = {
  smmlv: 1423500,
  auxilio_transporte: 200000,
  limite_aux_transporte_smmlv: 2,
  salud_empleado: 4,
  pension_empleado: 4,
  fsp_umbral_smmlv: 4,
  fsp_tarifa: 1,
  uvt: 47065,
};

export interface EntradaNomina {
  dias_trabajados: number;
  /** Monthly salary, pesos. */
  salario: number;
  horas_extra?: number;
  recargos?: number;
  bonificaciones?: number;
  comisiones?: number;
  /** The employee's monthly allowance; missing: the parameters' allowance. */
  auxilio_transporte?: number;
}

export interface OpcionesNomina {
  params?: ParametrosNomina;
  salario_integral?: boolean;
  /** Only an explicit false switches the allowance off. */
  aplica_aux_transporte?: boolean;
  otras_deducciones?: number;
}

export interface DesgloseNomina {
  salud: number;
  pension: number;
  fsp: number;
  retefuente: number;
  otras_deducciones: number;
  salario_proporcional: number;
  aux_transporte_aplicado: number;
  base_prestacional: number;
  /** Withholding base in UVT, two decimals. */
  base_retefuente_uvt: number;
}

export interface LiquidacionNomina {
  total_devengado: number;
  total_deducciones: number;
  neto_pagar: number;
  desglose: DesgloseNomina;
}

/** What a list settlement needs of an employee row. */
export interface EmpleadoLiquidable {
  id: number;
  salario_base: number;
  auxilio_transporte: number;
  salario_integral: number | boolean;
}

export interface LiquidacionEmpleado {
  empleado_id: number;
  resultado: LiquidacionNomina;
  devengado_input: EntradaNomina;
}

/** Nearest whole peso, halves going up. */
const R = (valor: number): number => Math.floor(valor + 0.5);

/** The monthly withholding on labour income for a base in UVT, in UVT (not rounded). */
export function tarifaRetefuenteUvt(x: number): number {
  if (x <= 95) return 0;
  if (x <= 150) return (x - 95) * 0.19;
  if (x <= 360) return (x - 150) * 0.28 + 10;
  if (x <= 640) return (x - 360) * 0.33 + 69;
  if (x <= 945) return (x - 640) * 0.35 + 162;
  if (x <= 2300) return (x - 945) * 0.37 + 268;
  return (x - 2300) * 0.39 + 770;
}

/**
 * One employee's settlement for the worked days. The transport allowance follows the days worked,
 * as the salary does: a full month pays the whole allowance, fifteen days half of it.
 */
export function calcularNominaEmpleado(entrada: EntradaNomina, opciones: OpcionesNomina = {}): LiquidacionNomina {
  const p = opciones.params ?? PARAMETROS_NOMINA;
  const integral = opciones.salario_integral === true;
  const d = Math.min(30, Math.max(0, Number(entrada.dias_trabajados) || 0));

  const salario_proporcional = R((entrada.salario * d) / 30);
  const extras = (entrada.horas_extra ?? 0) + (entrada.recargos ?? 0);
  const variables = (entrada.bonificaciones ?? 0) + (entrada.comisiones ?? 0);

  const tieneAuxilio =
    opciones.aplica_aux_transporte !== false &&
    !integral &&
    entrada.salario <= p.limite_aux_transporte_smmlv * p.smmlv;
  const auxilioMensual = entrada.auxilio_transporte ?? p.auxilio_transporte;
  const aux = tieneAuxilio ? R((auxilioMensual * d) / 30) : 0;

  const total_devengado = salario_proporcional + extras + variables + aux;
  const suma = salario_proporcional + extras + variables;
  const base_prestacional = integral ? R(suma * 0.7) : suma;

  const salud = R((base_prestacional * p.salud_empleado) / 100);
  const pension = R((base_prestacional * p.pension_empleado) / 100);
  const fsp = base_prestacional > p.fsp_umbral_smmlv * p.smmlv ? R((base_prestacional * p.fsp_tarifa) / 100) : 0;

  const ingreso = total_devengado - salud - pension - fsp - aux;
  const exento = R(ingreso * 0.25);
  const baseUvt = Math.max(0, ingreso - exento) / p.uvt;
  const retefuente = R(tarifaRetefuenteUvt(baseUvt) * p.uvt);

  const otras_deducciones = opciones.otras_deducciones ?? 0;
  const total_deducciones = salud + pension + fsp + retefuente + otras_deducciones;
  return {
    total_devengado,
    total_deducciones,
    neto_pagar: total_devengado - total_deducciones,
    desglose: {
      salud,
      pension,
      fsp,
      retefuente,
      otras_deducciones,
      salario_proporcional,
      aux_transporte_aplicado: aux,
      base_prestacional,
      base_retefuente_uvt: R(baseUvt * 100) / 100,
    },
  };
}

/** Settles each employee for the same days, in the given order, with the employee's own allowance. */
export function liquidarEmpleados(empleados: readonly EmpleadoLiquidable[], dias = 30): LiquidacionEmpleado[] {
  return empleados.map((e) => {
    const devengado_input: EntradaNomina = {
      dias_trabajados: dias,
      salario: Number(e.salario_base),
      auxilio_transporte: Number(e.auxilio_transporte),
    };
    return {
      empleado_id: e.id,
      resultado: calcularNominaEmpleado(devengado_input, {
        salario_integral: e.salario_integral === true || Number(e.salario_integral) === 1,
        aplica_aux_transporte: Number(e.auxilio_transporte) > 0,
      }),
      devengado_input,
    };
  });
}
