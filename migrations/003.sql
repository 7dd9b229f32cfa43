-- Notas crédito y débito contra facturas, documento soporte en gastos y
-- catálogo de motivos DIAN de las notas.

-- Nota crédito o débito; el número es único en toda la tabla, no por empresa.
CREATE TABLE nota_fiscal (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tipo TEXT NOT NULL CHECK (tipo IN ('credito', 'debito')),
    numero TEXT NOT NULL,
    prefijo TEXT,
    consecutivo INTEGER NOT NULL,
    fecha TEXT NOT NULL,
    factura_id INTEGER NOT NULL REFERENCES factura(id) ON DELETE RESTRICT,
    motivo_codigo TEXT NOT NULL,         -- codigo de nota_motivo
    motivo_descripcion TEXT,
    subtotal REAL NOT NULL DEFAULT 0,
    impuestos_total REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    estado_dian TEXT NOT NULL DEFAULT 'pendiente' CHECK (estado_dian IN ('borrador','pendiente','aceptada','rechazada')),
    cufe TEXT,
    factus_id TEXT,
    qr_url TEXT,
    error_dian TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX idx_nota_fiscal_numero ON nota_fiscal(numero);
CREATE INDEX idx_nota_fiscal_factura ON nota_fiscal(factura_id);
CREATE INDEX idx_nota_fiscal_tipo ON nota_fiscal(tipo);

-- Líneas de la nota (sin descuento de línea).
CREATE TABLE nota_fiscal_item (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nota_id INTEGER NOT NULL REFERENCES nota_fiscal(id) ON DELETE CASCADE,
    producto_id INTEGER REFERENCES producto(id),
    descripcion TEXT NOT NULL,
    cantidad REAL NOT NULL,
    precio_unitario REAL NOT NULL,
    iva_tarifa REAL NOT NULL DEFAULT 0,
    iva_valor REAL NOT NULL DEFAULT 0,
    subtotal REAL NOT NULL,
    total REAL NOT NULL
);
CREATE INDEX idx_nota_fiscal_item_nota ON nota_fiscal_item(nota_id);

-- Documento soporte y factura de compra: el gasto lleva su tipo y su estado DIAN.
ALTER TABLE gasto ADD COLUMN tipo_documento TEXT NOT NULL DEFAULT 'gasto' CHECK (tipo_documento IN ('gasto', 'documento_soporte', 'factura_compra'));
ALTER TABLE gasto ADD COLUMN estado_dian TEXT NOT NULL DEFAULT 'no_aplica' CHECK (estado_dian IN ('no_aplica', 'pendiente', 'aceptada', 'rechazada'));
ALTER TABLE gasto ADD COLUMN cufe TEXT;
ALTER TABLE gasto ADD COLUMN factus_id TEXT;
ALTER TABLE gasto ADD COLUMN prefijo TEXT;
ALTER TABLE gasto ADD COLUMN consecutivo INTEGER;
CREATE INDEX idx_gasto_tipo_documento ON gasto(tipo_documento);

-- Motivos DIAN de las notas (ambos = sirve para crédito y débito).
CREATE TABLE nota_motivo (
    codigo TEXT PRIMARY KEY,
    descripcion TEXT NOT NULL,
    tipo TEXT NOT NULL CHECK (tipo IN ('credito','debito','ambos'))
);

INSERT INTO nota_motivo (codigo, descripcion, tipo) VALUES
    ('1', 'Devolución parcial de los bienes o no aceptación parcial del servicio', 'credito'),
    ('2', 'Anulación de factura electrónica', 'credito'),
    ('3', 'Rebaja o descuento parcial o total', 'credito'),
    ('4', 'Ajuste de precio', 'credito'),
    ('5', 'Otros (crédito)', 'credito'),
    ('6', 'Intereses', 'debito'),
    ('7', 'Gastos por cobrar', 'debito'),
    ('8', 'Cambio de valor', 'debito'),
    ('9', 'Otros (débito)', 'debito');
