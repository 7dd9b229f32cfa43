-- Recetas: insumos que consume cada plato, y la marca de insumo en producto.

-- Una fila por plato e insumo. cantidad = unidades del insumo por unidad del plato.
CREATE TABLE IF NOT EXISTS receta_item (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    producto_id INTEGER NOT NULL REFERENCES producto(id) ON DELETE CASCADE,
    insumo_id INTEGER NOT NULL REFERENCES producto(id) ON DELETE CASCADE,
    cantidad REAL NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (producto_id, insumo_id)
);
CREATE INDEX IF NOT EXISTS idx_receta_producto ON receta_item(producto_id);

ALTER TABLE producto ADD COLUMN es_insumo INTEGER NOT NULL DEFAULT 0;
