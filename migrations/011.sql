-- Inventario avanzado: bodegas por empresa, y bodega y motivo en cada movimiento del kardex.
-- La existencia total sigue en producto.stock. Las bodegas solo dan detalle.

CREATE TABLE bodega (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id) ON DELETE CASCADE,
    nombre TEXT NOT NULL,
    es_principal INTEGER NOT NULL DEFAULT 0,
    activa INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_bodega_empresa ON bodega(empresa_id);

ALTER TABLE movimiento_inventario ADD COLUMN bodega_id INTEGER REFERENCES bodega(id);
ALTER TABLE movimiento_inventario ADD COLUMN motivo TEXT;
