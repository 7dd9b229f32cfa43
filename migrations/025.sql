-- Unidades vendidas de cada producto, llevadas al día por disparadores sobre las líneas de factura:
-- los más vendidos se leen de acá en lugar de sumar todas las líneas del historial en cada venta.
-- lineas cuenta las líneas del producto: sin ninguna, el producto no figura entre los vendidos.
CREATE TABLE IF NOT EXISTS producto_vendido (
    producto_id INTEGER PRIMARY KEY REFERENCES producto(id) ON DELETE CASCADE,
    cantidad REAL NOT NULL DEFAULT 0,
    lineas INTEGER NOT NULL DEFAULT 0
);
INSERT OR REPLACE INTO producto_vendido (producto_id, cantidad, lineas)
SELECT producto_id, SUM(cantidad), COUNT(*) FROM factura_item WHERE producto_id IS NOT NULL GROUP BY producto_id;
CREATE TRIGGER IF NOT EXISTS trg_producto_vendido_alta AFTER INSERT ON factura_item
WHEN NEW.producto_id IS NOT NULL
BEGIN
    INSERT INTO producto_vendido (producto_id, cantidad, lineas) VALUES (NEW.producto_id, NEW.cantidad, 1)
    ON CONFLICT(producto_id) DO UPDATE SET cantidad = cantidad + excluded.cantidad, lineas = lineas + 1;
END;
CREATE TRIGGER IF NOT EXISTS trg_producto_vendido_baja AFTER DELETE ON factura_item
WHEN OLD.producto_id IS NOT NULL
BEGIN
    UPDATE producto_vendido SET cantidad = cantidad - OLD.cantidad, lineas = lineas - 1
     WHERE producto_id = OLD.producto_id;
END;
CREATE TRIGGER IF NOT EXISTS trg_producto_vendido_cambio AFTER UPDATE OF producto_id, cantidad ON factura_item
BEGIN
    UPDATE producto_vendido SET cantidad = cantidad - OLD.cantidad, lineas = lineas - 1
     WHERE producto_id = OLD.producto_id;
    INSERT INTO producto_vendido (producto_id, cantidad, lineas)
    SELECT NEW.producto_id, NEW.cantidad, 1 WHERE NEW.producto_id IS NOT NULL
    ON CONFLICT(producto_id) DO UPDATE SET cantidad = cantidad + excluded.cantidad, lineas = lineas + 1;
END;
