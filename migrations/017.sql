-- Vertical restaurante: mesas, órdenes, ítems para la pantalla de cocina,
-- modificadores y columnas de menú en producto.
-- Las tablas e índices se crean solo si no existen; las columnas nuevas no.

-- Mesas del salón. La zona es el salón (nula o vacía = Salón principal).
CREATE TABLE IF NOT EXISTS mesa (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL DEFAULT 1,
    nombre TEXT NOT NULL,
    zona TEXT,
    capacidad INTEGER NOT NULL DEFAULT 4,
    pos_x REAL NOT NULL DEFAULT 0,
    pos_y REAL NOT NULL DEFAULT 0,
    activa INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_mesa_empresa ON mesa(empresa_id);

-- Cuentas abiertas: mesa, para llevar o domicilio. Total fiscal sin propina.
CREATE TABLE IF NOT EXISTS orden (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL DEFAULT 1,
    mesa_id INTEGER REFERENCES mesa(id) ON DELETE SET NULL,
    tipo TEXT NOT NULL DEFAULT 'mesa' CHECK (tipo IN ('mesa','llevar','domicilio')),
    estado TEXT NOT NULL DEFAULT 'abierta' CHECK (estado IN ('abierta','en_cocina','servida','por_cobrar','cerrada','anulada')),
    mesero_id INTEGER REFERENCES usuario(id),
    comensales INTEGER NOT NULL DEFAULT 1,
    cliente_id INTEGER REFERENCES cliente(id),
    canal TEXT NOT NULL DEFAULT 'local' CHECK (canal IN ('local','whatsapp','web')),
    nota TEXT,
    propina REAL NOT NULL DEFAULT 0,
    propina_pct REAL NOT NULL DEFAULT 0,
    subtotal REAL NOT NULL DEFAULT 0,
    impuestos_total REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    factura_id INTEGER REFERENCES factura(id) ON DELETE SET NULL,
    abierta_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    cerrada_at TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_orden_empresa ON orden(empresa_id);
CREATE INDEX IF NOT EXISTS idx_orden_mesa ON orden(mesa_id);
CREATE INDEX IF NOT EXISTS idx_orden_estado ON orden(estado);

-- Líneas de la orden con su estado en cocina. modificadores es una lista JSON.
CREATE TABLE IF NOT EXISTS orden_item (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    orden_id INTEGER NOT NULL REFERENCES orden(id) ON DELETE CASCADE,
    producto_id INTEGER REFERENCES producto(id),
    descripcion TEXT NOT NULL,
    cantidad REAL NOT NULL DEFAULT 1,
    precio_unitario REAL NOT NULL DEFAULT 0,
    iva_tarifa REAL NOT NULL DEFAULT 0,
    modificadores TEXT,
    nota_cocina TEXT,
    estado_cocina TEXT NOT NULL DEFAULT 'pendiente' CHECK (estado_cocina IN ('pendiente','preparando','listo','entregado','anulado')),
    curso INTEGER NOT NULL DEFAULT 1,
    estacion TEXT,
    split_grupo INTEGER,
    enviado_at TEXT,
    listo_at TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_orden_item_orden ON orden_item(orden_id);
CREATE INDEX IF NOT EXISTS idx_orden_item_estado ON orden_item(estado_cocina);

-- Grupos de modificadores (Término, Extras) con selección mínima y máxima.
CREATE TABLE IF NOT EXISTS modificador_grupo (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL DEFAULT 1,
    nombre TEXT NOT NULL,
    min_seleccion INTEGER NOT NULL DEFAULT 0,
    max_seleccion INTEGER NOT NULL DEFAULT 1,
    activo INTEGER NOT NULL DEFAULT 1
);

-- Opciones de un grupo, con su precio adicional.
CREATE TABLE IF NOT EXISTS modificador (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    grupo_id INTEGER NOT NULL REFERENCES modificador_grupo(id) ON DELETE CASCADE,
    nombre TEXT NOT NULL,
    precio_extra REAL NOT NULL DEFAULT 0,
    activo INTEGER NOT NULL DEFAULT 1,
    orden INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_modificador_grupo ON modificador(grupo_id);

-- Qué grupos de modificadores aplican a cada plato.
CREATE TABLE IF NOT EXISTS producto_modificador_grupo (
    producto_id INTEGER NOT NULL REFERENCES producto(id) ON DELETE CASCADE,
    grupo_id INTEGER NOT NULL REFERENCES modificador_grupo(id) ON DELETE CASCADE,
    PRIMARY KEY (producto_id, grupo_id)
);

-- Columnas de menú en producto.
ALTER TABLE producto ADD COLUMN categoria_menu TEXT;
ALTER TABLE producto ADD COLUMN es_plato INTEGER NOT NULL DEFAULT 0;
ALTER TABLE producto ADD COLUMN tiempo_prep_min INTEGER;
ALTER TABLE producto ADD COLUMN estacion_cocina TEXT;

-- Ajustes del restaurante y del bot de pedidos por WhatsApp. Se respetan los ya guardados.
INSERT OR IGNORE INTO configuracion (clave, valor) VALUES
    ('propina_sugerida_pct', '10'),
    ('restaurante_estaciones', 'cocina,barra,parrilla'),
    ('kelvora_enabled', '0'),
    ('kelvora_api_key', ''),
    ('kelvora_negocio_id', '');
