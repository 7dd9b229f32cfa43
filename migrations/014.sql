-- Presupuesto mensual por categoría de gasto: el mismo monto vale para todos los meses.
-- Una fila por empresa y categoría: el guardado hace upsert sobre ese par.

CREATE TABLE presupuesto (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id) ON DELETE CASCADE,
    categoria TEXT NOT NULL,
    monto REAL NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX idx_presupuesto_cat ON presupuesto(empresa_id, categoria);
