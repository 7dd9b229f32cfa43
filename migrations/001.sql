-- Esquema inicial de QELO App: empresa, resoluciones DIAN, configuración,
-- impuestos, clientes, proveedores, productos, facturas con sus ítems y pagos,
-- gastos, kardex de inventario y registro de intercambios con Factus.
-- Convenciones: cada id es INTEGER PRIMARY KEY AUTOINCREMENT; los interruptores son INTEGER 0/1.
-- El dinero se guarda en pesos (REAL) y las tasas en porcentaje (19.0 = 19 %).
-- Las fechas con DEFAULT CURRENT_TIMESTAMP quedan en texto UTC de SQLite.

PRAGMA foreign_keys = ON;

-- Empresas llevadas en esta base de datos.
CREATE TABLE empresa (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nit TEXT NOT NULL UNIQUE,            -- NIT sin dígito de verificación
    dv TEXT,                             -- dígito de verificación del NIT
    razon_social TEXT NOT NULL,
    nombre_comercial TEXT,
    regimen TEXT NOT NULL CHECK (regimen IN ('simple', 'comun', 'no_responsable')),
    responsable_iva INTEGER NOT NULL DEFAULT 0,
    actividad_ciiu TEXT,                 -- código CIIU de la actividad económica
    direccion TEXT,
    ciudad_codigo TEXT,                  -- código del municipio, cinco dígitos
    departamento TEXT,
    telefono TEXT,
    email TEXT,
    logo_path TEXT,
    moneda TEXT NOT NULL DEFAULT 'COP',
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

-- Resoluciones de numeración de la DIAN. Entre las activas manda la de mayor id.
CREATE TABLE resolucion_dian (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id) ON DELETE CASCADE,
    prefijo TEXT NOT NULL,
    numero_resolucion TEXT NOT NULL,
    fecha_resolucion TEXT NOT NULL,
    desde INTEGER NOT NULL,
    hasta INTEGER NOT NULL,
    consecutivo_actual INTEGER NOT NULL, -- último consecutivo ya emitido
    vigencia_meses INTEGER NOT NULL DEFAULT 24,
    activa INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

-- Ajustes del negocio: una fila por clave; el valor siempre es texto.
CREATE TABLE configuracion (
    clave TEXT PRIMARY KEY,
    valor TEXT,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

-- Catálogo de impuestos compartido por todas las empresas.
CREATE TABLE impuesto (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    codigo_dian TEXT NOT NULL,
    nombre TEXT NOT NULL,
    tipo TEXT NOT NULL CHECK (tipo IN ('iva', 'inc', 'retefuente', 'reteiva', 'reteica', 'ica')),
    tarifa REAL NOT NULL,
    es_retencion INTEGER NOT NULL DEFAULT 0,
    activo INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX idx_impuesto_codigo ON impuesto(codigo_dian, tarifa);

-- Clientes.
CREATE TABLE cliente (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tipo_documento TEXT NOT NULL CHECK (tipo_documento IN ('CC','CE','NIT','PAS','TI','RC','PEP')),
    numero_documento TEXT NOT NULL,
    dv TEXT,
    nombre TEXT NOT NULL,
    email TEXT,
    telefono TEXT,
    direccion TEXT,
    ciudad_codigo TEXT,
    regimen TEXT CHECK (regimen IN ('simple','comun','no_responsable','consumidor_final')),
    responsable_iva INTEGER NOT NULL DEFAULT 0,
    notas TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX idx_cliente_documento ON cliente(tipo_documento, numero_documento);

-- Proveedores (sin CHECK en sus listas de valores).
CREATE TABLE proveedor (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tipo_documento TEXT NOT NULL,
    numero_documento TEXT NOT NULL,
    dv TEXT,
    nombre TEXT NOT NULL,
    email TEXT,
    telefono TEXT,
    regimen TEXT,
    responsable_iva INTEGER NOT NULL DEFAULT 0,
    activo INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX idx_proveedor_documento ON proveedor(tipo_documento, numero_documento);

-- Productos y servicios.
CREATE TABLE producto (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    codigo TEXT UNIQUE,
    nombre TEXT NOT NULL,
    descripcion TEXT,
    tipo TEXT NOT NULL CHECK (tipo IN ('producto','servicio')),
    unidad_medida TEXT NOT NULL DEFAULT 'UND',
    precio_venta REAL NOT NULL DEFAULT 0,
    costo REAL NOT NULL DEFAULT 0,
    iva_id INTEGER REFERENCES impuesto(id),
    inventariable INTEGER NOT NULL DEFAULT 1, -- 1 cuando se lleva existencia
    stock REAL NOT NULL DEFAULT 0,
    stock_minimo REAL NOT NULL DEFAULT 0,
    activo INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_producto_nombre ON producto(nombre);

-- Facturas de venta: el número es el prefijo de la resolución seguido del consecutivo.
CREATE TABLE factura (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    numero TEXT NOT NULL,
    prefijo TEXT,
    consecutivo INTEGER NOT NULL,
    fecha TEXT NOT NULL,
    fecha_vencimiento TEXT,
    cliente_id INTEGER REFERENCES cliente(id), -- nulo: consumidor final
    forma_pago TEXT NOT NULL CHECK (forma_pago IN ('contado','credito')) DEFAULT 'contado',
    medio_pago TEXT,
    subtotal REAL NOT NULL DEFAULT 0,
    descuento_total REAL NOT NULL DEFAULT 0,
    impuestos_total REAL NOT NULL DEFAULT 0,
    retenciones_total REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    notas TEXT,
    estado_dian TEXT NOT NULL DEFAULT 'borrador' CHECK (estado_dian IN ('borrador','pendiente','aceptada','rechazada','anulada')),
    cufe TEXT,
    factus_id TEXT,
    qr_url TEXT,
    xml_path TEXT,
    pdf_path TEXT,
    error_dian TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX idx_factura_numero ON factura(numero);
CREATE INDEX idx_factura_fecha ON factura(fecha);
CREATE INDEX idx_factura_cliente ON factura(cliente_id);
CREATE INDEX idx_factura_estado ON factura(estado_dian);

-- Líneas de factura: conservan descripción, precio y tarifa propios.
CREATE TABLE factura_item (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    factura_id INTEGER NOT NULL REFERENCES factura(id) ON DELETE CASCADE,
    producto_id INTEGER REFERENCES producto(id),
    descripcion TEXT NOT NULL,
    cantidad REAL NOT NULL,
    precio_unitario REAL NOT NULL,
    descuento_pct REAL NOT NULL DEFAULT 0,
    iva_tarifa REAL NOT NULL DEFAULT 0,
    iva_valor REAL NOT NULL DEFAULT 0,
    subtotal REAL NOT NULL,
    total REAL NOT NULL
);
CREATE INDEX idx_factura_item_factura ON factura_item(factura_id);

-- Pagos recibidos contra facturas.
CREATE TABLE pago (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    factura_id INTEGER NOT NULL REFERENCES factura(id) ON DELETE CASCADE,
    fecha TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    medio TEXT NOT NULL,
    monto REAL NOT NULL,
    referencia TEXT,
    notas TEXT
);
CREATE INDEX idx_pago_factura ON pago(factura_id);

-- Gastos, facturas de compra y documentos soporte.
CREATE TABLE gasto (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    fecha TEXT NOT NULL,
    proveedor_id INTEGER REFERENCES proveedor(id),
    numero_factura TEXT,
    categoria TEXT,
    descripcion TEXT,
    subtotal REAL NOT NULL DEFAULT 0,
    iva_valor REAL NOT NULL DEFAULT 0,
    retencion REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    adjunto_path TEXT,
    ocr_json TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_gasto_fecha ON gasto(fecha);
CREATE INDEX idx_gasto_proveedor ON gasto(proveedor_id);

-- Kardex: cada cambio de existencias; el saldo vive en producto.stock.
CREATE TABLE movimiento_inventario (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    producto_id INTEGER NOT NULL REFERENCES producto(id),
    fecha TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    tipo TEXT NOT NULL CHECK (tipo IN ('entrada','salida','ajuste')),
    cantidad REAL NOT NULL,
    costo_unit REAL NOT NULL DEFAULT 0,
    origen_tipo TEXT,
    origen_id INTEGER,
    notas TEXT
);
CREATE INDEX idx_mov_inv_producto ON movimiento_inventario(producto_id);

-- Registro de solicitudes y respuestas intercambiadas con Factus.
CREATE TABLE factus_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    factura_id INTEGER REFERENCES factura(id) ON DELETE SET NULL,
    request TEXT,
    response TEXT,
    http_status INTEGER,
    ok INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
