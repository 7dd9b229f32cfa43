-- Facturas recurrentes (suscripciones): plantillas que generan una factura en cada vencimiento.

CREATE TABLE factura_recurrente (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id) ON DELETE CASCADE,
    nombre TEXT NOT NULL,
    cliente_id INTEGER REFERENCES cliente(id),
    frecuencia TEXT NOT NULL CHECK (frecuencia IN ('semanal','quincenal','mensual','bimestral','anual')) DEFAULT 'mensual',
    proximo TEXT NOT NULL,               -- fecha de la próxima generación
    medio_pago TEXT NOT NULL DEFAULT 'efectivo',
    forma_pago TEXT NOT NULL DEFAULT 'contado',
    activa INTEGER NOT NULL DEFAULT 1,
    ultima_generada TEXT,
    notas TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_recurrente_empresa ON factura_recurrente(empresa_id);
CREATE INDEX idx_recurrente_proximo ON factura_recurrente(proximo);

-- Líneas de la plantilla: los importes se calculan al generar, así que no se guardan.
CREATE TABLE factura_recurrente_item (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    recurrente_id INTEGER NOT NULL REFERENCES factura_recurrente(id) ON DELETE CASCADE,
    producto_id INTEGER REFERENCES producto(id),
    descripcion TEXT NOT NULL,
    cantidad REAL NOT NULL DEFAULT 1,
    precio_unitario REAL NOT NULL DEFAULT 0,
    iva_tarifa REAL NOT NULL DEFAULT 0
);
CREATE INDEX idx_recurrente_item ON factura_recurrente_item(recurrente_id);
