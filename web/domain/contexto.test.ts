import { beforeEach, describe, expect, it } from 'vitest';
import type { DataLayer } from '../lib/db/dataLayer';
import { openTestDataLayer } from '../lib/db/testing';
import { getConfig, setConfig } from './ajustes/configuracion';
import { comando, consulta, SIN_EMPRESA_ACTIVA, SIN_PERMISO, exigirEmpresa, type Contexto } from './contexto';
import { auditLog } from './identidad/audit';
import { PERMISOS, ROLES, normalizarPermisos, rolEscribeEn, rolPuedeEn, type Permiso, type Rol } from './identidad/permisos';

let datos: DataLayer;

beforeEach(async () => {
  datos = await openTestDataLayer();
});

function ctx(rol: Rol | null, empresaId: number | null = 1): Contexto {
  return { datos, empresaId, actor: rol ? { id: 1, nombre: 'Ana', rol } : null, permisos: null };
}

const insertarProveedor = (doc: string) => (tx: Parameters<Parameters<typeof comando>[2]>[0]) =>
  tx.execute("INSERT INTO proveedor (tipo_documento, numero_documento, nombre) VALUES ('NIT', $1, 'Prov')", [doc]);

async function contar(): Promise<{ proveedores: number; audit: number; config: string | null }> {
  const h = await datos.db();
  const [p] = await h.select<{ n: number }>('SELECT COUNT(*) AS n FROM proveedor');
  const [a] = await h.select<{ n: number }>("SELECT COUNT(*) AS n FROM audit_log WHERE accion = 'prueba.compuesta'");
  return { proveedores: Number(p.n), audit: Number(a.n), config: await getConfig(h, 'prueba_clave') };
}

describe('comando', () => {
  it('commits two rows, a setting and the audit entry together, and a read issued meanwhile sees the result', async () => {
    let lecturaMientras: Promise<{ n: number }[]> | undefined;
    await comando(ctx('admin'), 'ajustes', async (tx, actor) => {
      await insertarProveedor('1')(tx);
      // A read through the shared handle, issued while the transaction is open, must wait for it
      // rather than deadlock or see half of it.
      lecturaMientras = datos.db().then((h) => h.select<{ n: number }>('SELECT COUNT(*) AS n FROM proveedor'));
      await insertarProveedor('2')(tx);
      await setConfig(tx, 'prueba_clave', 'sí');
      await auditLog(tx, actor?.id ?? null, 'prueba.compuesta', 'proveedor', 2, { n: 2 });
    });
    expect(Number((await lecturaMientras!)[0].n)).toBe(2);
    expect(await contar()).toEqual({ proveedores: 2, audit: 1, config: 'sí' });
  });

  it('leaves none of them when the command fails after writing', async () => {
    await expect(
      comando(ctx('admin'), 'ajustes', async (tx, actor) => {
        await insertarProveedor('1')(tx);
        await setConfig(tx, 'prueba_clave', 'sí');
        await auditLog(tx, actor?.id ?? null, 'prueba.compuesta');
        throw new Error('falla forzada');
      }),
    ).rejects.toThrow('falla forzada');
    expect(await contar()).toEqual({ proveedores: 0, audit: 0, config: null });
  });

  it('leaves none of them when a statement fails even though the command caught its error', async () => {
    await expect(
      comando(ctx('admin'), 'ajustes', async (tx) => {
        await setConfig(tx, 'prueba_clave', 'sí');
        await tx.execute('INSERT INTO tabla_que_no_existe VALUES (1)').catch(() => undefined);
      }),
    ).rejects.toThrow();
    expect(await contar()).toEqual({ proveedores: 0, audit: 0, config: null });
  });

  it.each([
    ['cajero', 'ajustes', SIN_PERMISO],
    ['solo_lectura', 'vender', SIN_PERMISO],
    [null, 'vender', 'Iniciá sesión para continuar.'],
  ] as const)('refuses a %s without %s before touching the database', async (rol, permiso, mensaje) => {
    let corrio = false;
    await expect(
      comando(ctx(rol), permiso, async () => {
        corrio = true;
      }),
    ).rejects.toThrow(mensaje);
    await expect(consulta(ctx(rol), permiso, async () => 1)).rejects.toThrow(mensaje);
    expect(corrio).toBe(false);
  });

  it('follows a permission map that grants what the built-in table does not', async () => {
    const c = { ...ctx('cajero'), permisos: { admin: [], contador: [], cajero: ['ajustes' as const], solo_lectura: [] } };
    await expect(comando(c, 'ajustes', async () => 'hecho')).resolves.toBe('hecho');
    await expect(comando(c, 'vender', async () => 'hecho')).rejects.toThrow(SIN_PERMISO);
  });

  it('asks for an active company where one is needed', () => {
    expect(() => exigirEmpresa(ctx('admin', null))).toThrow(SIN_EMPRESA_ACTIVA);
    expect(exigirEmpresa(ctx('admin', 4))).toBe(4);
  });
});

// Every exported command of the domain, walked as every role: a role the map does not grant the
// command's writing permission is refused before anything is written. The table says which
// permission means writing for each command; a new command that writes must be added to it.
describe('the role × command walk', () => {
  const modulos = import.meta.glob<Record<string, unknown>>(['./**/*.ts', '!./**/*.test.ts', '!./**/testing/**', '!./testing.ts', '!./contexto.ts'], {
    eager: true,
  });

  type Escritura = Permiso | 'solo administrador' | 'sin permiso';
  /** Writing commands with the permission that lets a role write there; arguments where the default ones are refused first. */
  const ESCRITURAS: Record<string, Escritura | [Escritura, unknown[]]> = {
    'ajustes/backup.ts#restaurarBackup': 'ajustes',
    'ajustes/demo.ts#cargarDatosDemo': 'ajustes',
    'ajustes/demo.ts#borrarDatosDemo': 'ajustes',
    'ajustes/facturacion.ts#guardarFactus': 'ajustes',
    'ajustes/facturacion.ts#probarConexionFactus': 'ajustes',
    'ajustes/integraciones.ts#guardarBot': 'ajustes',
    'ajustes/integraciones.ts#guardarCobros': 'ajustes',
    'ajustes/integraciones.ts#guardarVerificadorGmail': 'ajustes',
    'ajustes/negocio.ts#guardarModulos': ['ajustes', [['pos']]],
    'ajustes/preferencias.ts#guardarInterruptorVenta': ['ajustes', ['precios_incluyen_iva', true]],
    'ajustes/preferencias.ts#guardarPlantillas': 'ajustes',
    'ajustes/preferencias.ts#guardarPreferencias': 'ajustes',
    'ajustes/roles.ts#guardarPermisosRoles': 'usuarios',
    'ajustes/turso.ts#guardarConfigTurso': 'ajustes',
    'ajustes/turso.ts#pingTurso': 'ajustes',
    'ajustes/turso.ts#verificarSchemaTurso': 'ajustes',
    'ajustes/turso.ts#prepararTurso': 'ajustes',
    'ajustes/turso.ts#pushTurso': 'ajustes',
    'ajustes/turso.ts#pullTurso': 'ajustes',
    'ajustes/turso.ts#aplicarSnapshots': 'ajustes',
    'banco/gmail-cuenta.ts#guardarConfigGmail': 'ajustes',
    'banco/gmail-cuenta.ts#completarConexionGmail': 'ajustes',
    'banco/gmail-cuenta.ts#desconectarGmail': 'ajustes',
    'banco/pagos.ts#conciliarPagosPasarela': 'reportes',
    'banco/pagos.ts#registrarPagoVerificado': 'reportes',
    'caja/caja.ts#abrirTurno': 'caja',
    'caja/caja.ts#cerrarTurno': 'caja',
    'caja/caja.ts#registrarComprobante': 'caja',
    'catalogo/inventario.ts#registrarMovimientoInventario': 'inventario',
    'catalogo/menu-admin.ts#crearProducto': 'productos',
    'catalogo/menu-admin.ts#actualizarProducto': 'productos',
    'catalogo/menu-admin.ts#setProductoActivo': 'productos',
    'catalogo/menu-admin.ts#duplicarProducto': 'productos',
    'catalogo/menu-admin.ts#eliminarProducto': 'productos',
    'catalogo/menu-admin.ts#guardarInsumoReceta': 'productos',
    'catalogo/menu-admin.ts#quitarInsumoReceta': 'productos',
    'catalogo/menu-admin.ts#crearInsumo': 'inventario',
    'catalogo/modificadores.ts#crearGrupoModificador': 'productos',
    'catalogo/modificadores.ts#eliminarGrupoModificador': 'productos',
    'catalogo/modificadores.ts#agregarOpcionModificador': 'productos',
    'catalogo/modificadores.ts#eliminarOpcionModificador': 'productos',
    'catalogo/modificadores.ts#asignarGrupoAProducto': 'productos',
    'clientes/cartera.ts#registrarAbono': 'cartera',
    'clientes/clientes.ts#crearCliente': 'clientes',
    'empresas/empresas.ts#crearEmpresa': 'empresas',
    'empresas/empresas.ts#guardarDatosEmpresa': 'empresas',
    'empresas/empresas.ts#borrarEmpresa': 'solo administrador',
    // Any signed-in user may work on any company: choosing one changes no business data.
    'empresas/empresas.ts#cambiarEmpresaActiva': 'sin permiso',
    // The cloud sign-in links the account's own cloud company before any local user signs in.
    'empresas/empresas.ts#vincularEmpresaNube': 'sin permiso',
    // Set-up runs before anyone may sign in; once done, a repeat needs `empresas` (its own test).
    'empresas/onboarding.ts#completarOnboarding': 'sin permiso',
    'identidad/usuarios.ts#crearUsuario': 'usuarios',
    'identidad/usuarios.ts#setRol': 'usuarios',
    'identidad/usuarios.ts#setPin': 'usuarios',
    'identidad/usuarios.ts#setActivo': 'usuarios',
    'nomina/empleados.ts#guardarEmpleado': 'nomina',
    'nomina/periodos.ts#crearPeriodoNomina': 'nomina',
    'nomina/periodos.ts#enviarPeriodoDian': 'nomina',
    'proveedores/gastos.ts#registrarGasto': 'gastos',
    'proveedores/por-pagar.ts#registrarPagoProveedor': 'gastos',
    'proveedores/proveedores.ts#crearProveedor': 'gastos',
    'reportes/cierre.ts#guardarPresupuesto': 'reportes',
    'restaurante/carta-config.ts#guardarCartaConfig': 'ajustes',
    'restaurante/cocina.ts#cambiarEstadoItem': ['vender', [1, 'listo']],
    'restaurante/cocina.ts#alternarItemListo': ['vender', [{ id: 1, estado_cocina: 'pendiente' }]],
    'restaurante/cocina.ts#marcarComandaLista': 'vender',
    'restaurante/cocina.ts#entregarComanda': 'vender',
    'restaurante/facturar-orden.ts#facturarOrden': 'vender',
    'restaurante/facturar-orden.ts#cobrarOrden': 'vender',
    // A guest's order from the public menu: nobody signs in there.
    'restaurante/pedido-publico.ts#crearPedidoPublico': 'sin permiso',
    'restaurante/restaurante.ts#crearMesa': 'vender',
    'restaurante/restaurante.ts#editarMesa': 'vender',
    'restaurante/restaurante.ts#eliminarMesa': 'vender',
    'restaurante/restaurante.ts#agregarSalon': 'vender',
    'restaurante/restaurante.ts#renombrarSalon': 'vender',
    'restaurante/restaurante.ts#eliminarSalon': 'vender',
    'restaurante/restaurante.ts#abrirOrden': 'vender',
    'restaurante/restaurante.ts#agregarItem': 'vender',
    'restaurante/restaurante.ts#quitarItem': 'vender',
    'restaurante/restaurante.ts#cambiarCantidadItem': 'vender',
    'restaurante/restaurante.ts#setPropinaPct': 'vender',
    'restaurante/restaurante.ts#enviarACocina': 'vender',
    'ventas/cotizaciones.ts#crearCotizacion': 'cotizaciones',
    'ventas/cotizaciones.ts#cambiarEstadoCotizacion': 'cotizaciones',
    'ventas/cotizaciones.ts#eliminarCotizacion': 'cotizaciones',
    'ventas/cotizaciones.ts#convertirCotizacionEnFactura': 'cotizaciones',
    'ventas/facturas.ts#anularFactura': 'anular',
    'ventas/facturas.ts#reintentarEmision': 'vender',
    'ventas/facturas.ts#reintentarColaDian': 'vender',
    'ventas/notas.ts#emitirNotaCredito': 'anular',
    'ventas/notas.ts#pedirCufeNota': 'anular',
    'ventas/recurrentes.ts#crearRecurrente': 'vender',
    'ventas/recurrentes.ts#setRecurrenteActiva': 'vender',
    'ventas/recurrentes.ts#eliminarRecurrente': 'vender',
    'ventas/recurrentes.ts#generarFacturaRecurrente': 'vender',
    'ventas/resolucion.ts#crearResolucion': 'ajustes',
    'ventas/resolucion.ts#activarResolucion': 'ajustes',
    'ventas/venta.ts#guardarCategoriasPos': 'vender',
    'ventas/venta.ts#crearClienteRapido': 'vender',
    'ventas/venta.ts#registrarVenta': 'vender',
    'ventas/venta.ts#cobrarVenta': 'vender',
  };

  /** Every exported function of the domain whose first parameter is the context. */
  const comandos = Object.entries(modulos).flatMap(([ruta, m]) =>
    Object.entries(m)
      .filter((e): e is [string, (...a: unknown[]) => unknown] => typeof e[1] === 'function' && /^(async\s+)?(function\s*\w*\s*)?\(\s*ctx\b/.test(String(e[1])))
      .map(([nombre, fn]) => ({ clave: `${ruta.slice(2)}#${nombre}`, fn })),
  );

  async function cambios(): Promise<number> {
    const [fila] = await (await datos.db()).select<{ n: number }>('SELECT total_changes() AS n');
    return Number(fila.n);
  }

  const llamar = (fn: (...a: unknown[]) => unknown, contexto: Contexto, args: unknown[]) =>
    Promise.resolve().then(() => fn(contexto, ...args));

  it('knows every command that writes: none writes for a role that holds no permission at all', async () => {
    const vacio = { admin: [], contador: [], cajero: [], solo_lectura: [] };
    for (const { clave, fn } of comandos) {
      const entrada = ESCRITURAS[clave];
      if ((Array.isArray(entrada) ? entrada[0] : entrada) === 'sin permiso') continue;
      const antes = await cambios();
      await llamar(fn, { ...ctx('cajero'), permisos: vacio }, Array.isArray(entrada) ? entrada[1] : [{}, {}, {}]).catch(() => undefined);
      expect({ clave, escribio: (await cambios()) - antes }).toEqual({ clave, escribio: 0 });
    }
    expect(comandos.length).toBeGreaterThan(100);
  });

  it('lists every command that refuses a role that may read everything but write nothing', async () => {
    const leeTodo = { ...normalizarPermisos(null), solo_lectura: [...PERMISOS] };
    const sinListar: string[] = [];
    for (const { clave, fn } of comandos) {
      if (clave in ESCRITURAS) continue;
      const error = await llamar(fn, { ...ctx('solo_lectura'), permisos: leeTodo }, []).then(
        () => null,
        (e: unknown) => e,
      );
      if (error instanceof Error && error.message === SIN_PERMISO) sinListar.push(clave);
    }
    expect(sinListar).toEqual([]);
  });

  it.each([
    ['the built-in map', null],
    ['a map that gives "Solo lectura" every key', { ...normalizarPermisos(null), solo_lectura: [...PERMISOS] }],
  ])('with %s, refuses every command to each role the map does not let write there', async (_, permisos) => {
    let negados = 0;
    for (const [clave, entrada] of Object.entries(ESCRITURAS)) {
      const [escritura, args] = Array.isArray(entrada) ? entrada : [entrada, [{}, {}, {}]];
      if (escritura === 'sin permiso') continue;
      const comando = comandos.find((c) => c.clave === clave);
      expect(comando, clave).toBeDefined();
      for (const rol of ROLES) {
        const puede =
          escritura === 'solo administrador' ? rol === 'admin' : rolEscribeEn(permisos, rol, escritura);
        if (puede) continue;
        const antes = await cambios();
        await expect(llamar(comando!.fn, { ...ctx(rol), permisos }, args), `${clave} como ${rol}`).rejects.toThrow(SIN_PERMISO);
        expect({ clave, rol, escribio: (await cambios()) - antes }).toEqual({ clave, rol, escribio: 0 });
        negados += 1;
      }
    }
    expect(negados).toBeGreaterThan(150);
  });

  it('lets "Solo lectura" read its reports and receivables but write nothing there', () => {
    expect(rolPuedeEn(null, 'solo_lectura', 'cartera')).toBe(true);
    expect(rolEscribeEn(null, 'solo_lectura', 'cartera')).toBe(false);
    expect(rolEscribeEn(null, 'cajero', 'cartera')).toBe(true);
    expect(rolEscribeEn(null, 'contador', 'reportes')).toBe(true);
  });
});
