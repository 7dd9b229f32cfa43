// Databases of a busy restaurant, years of it, for benchmarks: invoices with their lines and
// payments, stock movements, customers, suppliers and expenses, as the app itself records them.
// Deterministic: the same options give the same rows.
//
//   import { llenarRestaurante, imagenRestaurante } from './bench/browser-db/restaurante.mjs';
//   llenarRestaurante(db, { anios: 3 });        // an open better-sqlite3 database with the schema
//   const bytes = imagenRestaurante({ anios: 3 }); // a browser database image (migrations included)
//
// From the shell: node bench/browser-db/restaurante.mjs --anios 3 --salida /tmp/restaurante.db
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import Database from 'better-sqlite3';
import { argumento } from '../cifras.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

/** Small, seedable random numbers (mulberry32). */
function aleatorio(semilla) {
  let a = semilla >>> 0;
  const siguiente = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    real: siguiente,
    entero: (desde, hasta) => desde + Math.floor(siguiente() * (hasta - desde + 1)),
    uno: (lista) => lista[Math.floor(siguiente() * lista.length)],
    hex: (largo) => {
      let texto = '';
      while (texto.length < largo) texto += Math.floor(siguiente() * 0x100000000).toString(16).padStart(8, '0');
      return texto.slice(0, largo);
    },
  };
}

const PLATOS = [
  ['Bandeja paisa', 38000], ['Ajiaco santafereño', 32000], ['Sancocho de gallina', 30000], ['Churrasco', 45000],
  ['Mojarra frita', 42000], ['Arroz con pollo', 26000], ['Cazuela de mariscos', 52000], ['Lomo al trapo', 55000],
  ['Hamburguesa de la casa', 29000], ['Pechuga a la plancha', 28000], ['Sobrebarriga en salsa', 34000],
  ['Posta cartagenera', 36000], ['Ensalada césar', 22000], ['Crema de ahuyama', 14000], ['Patacón con hogao', 12000],
  ['Empanadas (3)', 9000], ['Arepa de choclo', 11000], ['Postre de natas', 12000], ['Tres leches', 11000],
  ['Brownie con helado', 13000], ['Menú del día', 18000], ['Picada para dos', 58000], ['Costillas BBQ', 44000],
  ['Salmón en salsa de maracuyá', 56000], ['Pasta carbonara', 31000],
];
const BEBIDAS = [
  ['Limonada de coco', 9000], ['Jugo de lulo', 7000], ['Jugo de mora', 7000], ['Gaseosa 400 ml', 5000],
  ['Agua sin gas', 4000], ['Cerveza nacional', 7000], ['Cerveza artesanal', 12000], ['Café tinto', 3000],
  ['Capuchino', 6500], ['Aromática', 3500], ['Copa de vino', 18000], ['Michelada', 10000],
];
const INSUMOS = [
  'Arroz', 'Frijol', 'Carne de res', 'Pechuga de pollo', 'Chicharrón', 'Plátano', 'Papa criolla', 'Mazorca',
  'Aguacate', 'Huevos', 'Leche', 'Queso costeño', 'Harina de maíz', 'Aceite', 'Cebolla', 'Tomate', 'Limón',
  'Lulo', 'Mora', 'Camarón', 'Mojarra', 'Salmón', 'Pasta', 'Crema de leche', 'Azúcar',
];
const NOMBRES = ['Ana', 'Luis', 'Carlos', 'María', 'Jorge', 'Lucía', 'Andrés', 'Camila', 'Felipe', 'Valentina', 'Diego', 'Sofía'];
const APELLIDOS = ['Pérez', 'Gómez', 'Rodríguez', 'Martínez', 'López', 'García', 'Hernández', 'Ramírez', 'Torres', 'Castro'];
const CATEGORIAS = ['Insumos', 'Servicios públicos', 'Arriendo', 'Nómina', 'Mantenimiento', 'Publicidad', 'Transporte', 'Aseo'];
const MEDIOS = ['efectivo', 'efectivo', 'efectivo', 'tarjeta', 'tarjeta', 'transferencia', 'nequi'];

const dosDigitos = (n) => String(n).padStart(2, '0');
const fechaDe = (dia) => new Date(Date.UTC(2021, 0, 1) + dia * 86_400_000).toISOString().slice(0, 10);
const redondear = (n) => Math.round(n * 100) / 100;

/**
 * Fills an open better-sqlite3 database that holds the app's schema with `anios` years of a busy
 * restaurant (empresa 1). Returns the counts of what it wrote.
 */
export function llenarRestaurante(db, { anios = 1, ventasPorDia = 80, gastosPorDia = 5, semilla = 7 } = {}) {
  const azar = aleatorio(semilla);
  const cuenta = { facturas: 0, lineas: 0, pagos: 0, movimientos: 0, clientes: 0, gastos: 0 };
  const insertar = (sql) => db.prepare(sql);
  const empresa = insertar(
    `INSERT INTO empresa (id, nit, dv, razon_social, nombre_comercial, regimen, responsable_iva, direccion, ciudad_codigo, departamento, telefono, email, tipo_negocio)
     VALUES (1, '900123456', '7', 'Sabores de la Sabana SAS', 'Sabores de la Sabana', 'comun', 1, 'Calle 85 # 12-30', '11001', 'Bogotá D.C.', '6015550000', 'caja@sabores.co', 'restaurante')`,
  );
  // The range numbered the whole history and still numbers the sales a benchmark makes today: its
  // validity reaches past any day the image is used on, since the app refuses an expired range.
  const resolucion = insertar(
    `INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, hasta, consecutivo_actual, vigencia_meses, activa)
     VALUES (1, 'FE', '18764000001234', '2021-01-01', 1, 5000000, $actual, 1200, 1)`,
  );
  const producto = insertar(
    `INSERT INTO producto (codigo, nombre, descripcion, tipo, unidad_medida, precio_venta, costo, inventariable, stock, stock_minimo, empresa_id, categoria_menu, es_plato, es_insumo, cloud_synced)
     VALUES ($codigo, $nombre, $descripcion, 'producto', $unidad, $precio, $costo, $inventariable, 1000, 20, 1, $categoria, $plato, $insumo, 1)`,
  );
  const cliente = insertar(
    `INSERT INTO cliente (tipo_documento, numero_documento, nombre, email, telefono, direccion, ciudad_codigo, regimen, empresa_id, created_at, cloud_synced)
     VALUES ('CC', $documento, $nombre, $email, $telefono, $direccion, '11001', 'consumidor_final', 1, $creado, 1)`,
  );
  const proveedor = insertar(
    `INSERT INTO proveedor (tipo_documento, numero_documento, dv, nombre, email, telefono, regimen, empresa_id)
     VALUES ('NIT', $documento, '3', $nombre, $email, '6014440000', 'comun', 1)`,
  );
  const factura = insertar(
    `INSERT INTO factura (numero, prefijo, consecutivo, fecha, cliente_id, forma_pago, medio_pago, subtotal, descuento_total,
       impuestos_total, total, estado_dian, cufe, empresa_id, created_at, updated_at, cloud_synced)
     VALUES ($numero, 'FE', $consecutivo, $fecha, $cliente, $forma, $medio, $subtotal, $descuento, $impuestos, $total,
       $estado, $cufe, 1, $creado, $creado, 1)`,
  );
  const linea = insertar(
    `INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, descuento_pct, iva_tarifa, iva_valor, subtotal, total)
     VALUES ($factura, $producto, $descripcion, $cantidad, $precio, 0, 8, $iva, $subtotal, $total)`,
  );
  const pago = insertar(
    'INSERT INTO pago (factura_id, fecha, medio, monto, referencia) VALUES ($factura, $fecha, $medio, $monto, $referencia)',
  );
  const movimiento = insertar(
    `INSERT INTO movimiento_inventario (producto_id, fecha, tipo, cantidad, costo_unit, origen_tipo, origen_id, notas, bodega_id, motivo)
     VALUES ($producto, $fecha, $tipo, $cantidad, $costo, $origen, $origenId, $notas, 1, $motivo)`,
  );
  const gasto = insertar(
    `INSERT INTO gasto (fecha, proveedor_id, numero_factura, categoria, descripcion, subtotal, iva_valor, retencion, total, empresa_id, created_at, cloud_synced, sync_uid)
     VALUES ($fecha, $proveedor, $numero, $categoria, $descripcion, $subtotal, $iva, 0, $total, 1, $creado, 1, $uid)`,
  );

  const dias = Math.round(anios * 365);
  db.transaction(() => {
    empresa.run();
    db.prepare("INSERT INTO bodega (id, empresa_id, nombre, es_principal) VALUES (1, 1, 'Cocina', 1)").run();
    const carta = [];
    [...PLATOS.map(([nombre, precio]) => ({ nombre, precio, plato: 1 })), ...BEBIDAS.map(([nombre, precio]) => ({ nombre, precio, plato: 0 }))].forEach(
      (item, i) => {
        const { lastInsertRowid } = producto.run({
          codigo: `P${String(i + 1).padStart(4, '0')}`,
          nombre: item.nombre,
          descripcion: item.plato ? `${item.nombre}, preparado en casa` : item.nombre,
          unidad: 'UND',
          precio: item.precio,
          costo: Math.round(item.precio * 0.35),
          inventariable: item.plato ? 0 : 1,
          categoria: item.plato ? 'Platos' : 'Bebidas',
          plato: item.plato,
          insumo: 0,
        });
        carta.push({ id: Number(lastInsertRowid), ...item });
      },
    );
    const insumos = INSUMOS.map((nombre, i) => {
      const { lastInsertRowid } = producto.run({
        codigo: `I${String(i + 1).padStart(4, '0')}`,
        nombre,
        descripcion: `${nombre} (insumo de cocina)`,
        unidad: 'KG',
        precio: 0,
        costo: azar.entero(3000, 40000),
        inventariable: 1,
        categoria: null,
        plato: 0,
        insumo: 1,
      });
      return Number(lastInsertRowid);
    });
    const proveedores = Array.from({ length: 30 }, (_v, i) =>
      Number(
        proveedor.run({
          documento: String(800100000 + i * 37),
          nombre: `Distribuidora ${azar.uno(APELLIDOS)} ${i + 1} SAS`,
          email: `ventas${i + 1}@proveedor.co`,
        }).lastInsertRowid,
      ),
    );
    const clientes = [];
    const nuevoCliente = (dia) => {
      const nombre = `${azar.uno(NOMBRES)} ${azar.uno(APELLIDOS)} ${azar.uno(APELLIDOS)}`;
      const documento = String(1000000000 + clientes.length * 7919);
      const id = Number(
        cliente.run({
          documento,
          nombre,
          email: `${nombre.split(' ')[0].toLowerCase()}${clientes.length}@correo.co`,
          telefono: `300${String(1000000 + clientes.length).slice(-7)}`,
          direccion: `Carrera ${azar.entero(1, 120)} # ${azar.entero(1, 99)}-${azar.entero(1, 99)}`,
          creado: `${fechaDe(dia)} 12:00:00`,
        }).lastInsertRowid,
      );
      clientes.push(id);
      cuenta.clientes += 1;
    };
    for (let i = 0; i < 300; i += 1) nuevoCliente(0);

    let consecutivo = 0;
    for (let dia = 0; dia < dias; dia += 1) {
      const fecha = fechaDe(dia);
      for (let k = azar.entero(1, 4); k > 0; k -= 1) nuevoCliente(dia);
      const ventas = Math.max(20, Math.round(ventasPorDia * (0.7 + azar.real() * 0.6)));
      for (let v = 0; v < ventas; v += 1) {
        consecutivo += 1;
        const hora = `${dosDigitos(11 + Math.floor((v / ventas) * 11))}:${dosDigitos(azar.entero(0, 59))}:${dosDigitos(azar.entero(0, 59))}`;
        const creado = `${fecha} ${hora}`;
        const items = Array.from({ length: azar.entero(1, 6) }, () => ({ producto: azar.uno(carta), cantidad: azar.entero(1, 3) }));
        let subtotal = 0;
        let impuestos = 0;
        const calculadas = items.map(({ producto: p, cantidad }) => {
          const base = redondear((p.precio / 1.08) * cantidad);
          const iva = redondear(p.precio * cantidad - base);
          subtotal += base;
          impuestos += iva;
          return { p, cantidad, base, iva };
        });
        const total = redondear(subtotal + impuestos);
        const credito = azar.real() < 0.04;
        const conCliente = credito || azar.real() < 0.25;
        const medio = azar.uno(MEDIOS);
        const electronica = azar.real() < 0.7;
        const { lastInsertRowid } = factura.run({
          numero: `FE${consecutivo}`,
          consecutivo,
          fecha,
          cliente: conCliente ? azar.uno(clientes) : null,
          forma: credito ? 'credito' : 'contado',
          medio: credito ? null : medio,
          subtotal: redondear(subtotal),
          descuento: 0,
          impuestos: redondear(impuestos),
          total,
          estado: electronica ? 'aceptada' : 'borrador',
          cufe: electronica ? azar.hex(96) : null,
          creado,
        });
        const facturaId = Number(lastInsertRowid);
        cuenta.facturas += 1;
        for (const { p, cantidad, base, iva } of calculadas) {
          linea.run({ factura: facturaId, producto: p.id, descripcion: p.nombre, cantidad, precio: p.precio, iva, subtotal: base, total: redondear(base + iva) });
          cuenta.lineas += 1;
          if (!p.plato) {
            movimiento.run({
              producto: p.id, fecha: creado, tipo: 'salida', cantidad, costo: Math.round(p.precio * 0.35),
              origen: 'factura', origenId: facturaId, notas: `Venta FE${consecutivo}`, motivo: 'venta',
            });
            cuenta.movimientos += 1;
          }
        }
        if (!credito) {
          const partes = azar.real() < 0.12 ? 2 : 1;
          for (let k = 0; k < partes; k += 1) {
            pago.run({
              factura: facturaId,
              fecha: creado,
              medio: k === 0 ? medio : 'efectivo',
              monto: partes === 1 ? total : redondear(total / 2),
              referencia: medio === 'efectivo' ? null : `APR${azar.entero(100000, 999999)}`,
            });
            cuenta.pagos += 1;
          }
        }
      }
      // Kitchen supplies come in every morning; the expenses of the day are recorded too.
      for (let k = 0; k < 8; k += 1) {
        movimiento.run({
          producto: azar.uno(insumos), fecha: `${fecha} 07:30:00`, tipo: 'entrada', cantidad: azar.entero(5, 40),
          costo: azar.entero(3000, 40000), origen: 'gasto', origenId: null, notas: 'Pedido de la mañana', motivo: 'compra',
        });
        cuenta.movimientos += 1;
      }
      const gastos = Math.max(1, Math.round(gastosPorDia * (0.5 + azar.real())));
      for (let k = 0; k < gastos; k += 1) {
        const subtotalGasto = azar.entero(20000, 1500000);
        const iva = Math.round(subtotalGasto * 0.19);
        gasto.run({
          fecha, proveedor: azar.uno(proveedores), numero: `F-${azar.entero(1000, 99999)}`, categoria: azar.uno(CATEGORIAS),
          descripcion: `Compra de ${azar.uno(INSUMOS).toLowerCase()} y otros`, subtotal: subtotalGasto, iva,
          total: subtotalGasto + iva, creado: `${fecha} 09:00:00`, uid: azar.hex(32),
        });
        cuenta.gastos += 1;
      }
    }
    resolucion.run({ actual: consecutivo });
    db.prepare("INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('onboarding_completo', '1')").run();
  })();
  return cuenta;
}

/** Runs the app's migrations on `db` the way the browser database does (`_schema_version`). */
export function migrarComoElNavegador(db) {
  db.exec('CREATE TABLE IF NOT EXISTS _schema_version (version INTEGER PRIMARY KEY);');
  const dir = join(REPO, 'migrations');
  for (const file of readdirSync(dir).filter((name) => /^\d+\.sql$/.test(name)).sort()) {
    db.exec(readFileSync(join(dir, file), 'utf8'));
    db.prepare('INSERT INTO _schema_version (version) VALUES (?)').run(Number(file.slice(0, -4)));
  }
}

/** The image of a browser database holding `anios` years of the restaurant; also its counts. */
export function imagenRestaurante(opciones = {}) {
  const db = new Database(':memory:');
  try {
    db.pragma('foreign_keys = ON');
    migrarComoElNavegador(db);
    const cuenta = llenarRestaurante(db, opciones);
    db.exec('VACUUM');
    return { bytes: new Uint8Array(db.serialize()), cuenta };
  } finally {
    db.close();
  }
}

/**
 * The image of `anios` years as a file in the temporary folder, generated on first use and kept
 * between runs while this generator and the list of migrations are unchanged (generating three
 * years takes seconds).
 */
export function imagenEnCache(anios) {
  const carpeta = join(tmpdir(), 'qelo-bench-restaurante');
  mkdirSync(carpeta, { recursive: true });
  // A new generator or new migrations make a new image; the same ones, in any checkout, the same.
  const huella = createHash('sha256').update(readFileSync(fileURLToPath(import.meta.url)));
  const dir = join(REPO, 'migrations');
  for (const nombre of readdirSync(dir).filter((name) => /^\d+\.sql$/.test(name)).sort()) {
    huella.update(nombre).update(readFileSync(join(dir, nombre)));
  }
  const version = huella.digest('hex').slice(0, 16);
  const archivo = join(carpeta, `restaurante-${anios}-${version}.db`);
  const cuentas = `${archivo}.json`;
  if (!existsSync(archivo) || !existsSync(cuentas)) {
    const { bytes, cuenta } = imagenRestaurante({ anios });
    // Written under another name first: a run cut short leaves no half file behind.
    writeFileSync(`${archivo}.${process.pid}`, bytes);
    renameSync(`${archivo}.${process.pid}`, archivo);
    writeFileSync(cuentas, JSON.stringify(cuenta));
  }
  return { archivo, cuenta: JSON.parse(readFileSync(cuentas, 'utf8')), bytes: statSync(archivo).size };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const anios = Number(argumento('anios', '1'));
  const salida = argumento('salida', `restaurante-${anios}.db`);
  const { bytes, cuenta } = imagenRestaurante({ anios });
  writeFileSync(salida, bytes);
  console.log(`${salida}: ${(bytes.length / 1e6).toFixed(1)} MB`, cuenta);
}
