-- Cotizaciones (proformas) con sus ítems. No son documentos DIAN.
-- El número COT-0001 no es único: puede repetirse tras borrar una cotización.

CREATE TABLE cotizacion (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id) ON DELETE CASCADE,
    numero TEXT NOT NULL,
    fecha TEXT NOT NULL,
    fecha_vencimiento TEXT,
    cliente_id INTEGER REFERENCES cliente(id),
    subtotal REAL NOT NULL DEFAULT 0,
    descuento_total REAL NOT NULL DEFAULT 0,
    impuestos_total REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    notas TEXT,
    estado TEXT NOT NULL DEFAULT 'borrador' CHECK (estado IN ('borrador','enviada','aceptada','rechazada','facturada')),
    factura_id INTEGER REFERENCES factura(id), -- factura creada al convertirla
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_cotizacion_empresa ON cotizacion(empresa_id);
CREATE INDEX idx_cotizacion_estado ON cotizacion(estado);
CREATE INDEX idx_cotizacion_fecha ON cotizacion(fecha);

-- Líneas de la cotización, con las mismas cifras que una línea de factura.
CREATE TABLE cotizacion_item (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    cotizacion_id INTEGER NOT NULL REFERENCES cotizacion(id) ON DELETE CASCADE,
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
CREATE INDEX idx_cotizacion_item_cot ON cotizacion_item(cotizacion_id);
