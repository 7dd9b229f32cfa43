-- Copia compartida con la nube: cómo estaban un cliente, un producto o un gasto la última vez que
-- este equipo y la nube los tenían iguales. Se guarda cuando la fila deja de estar al día
-- (cloud_synced pasa de 1 a 0, en la misma sentencia que la cambia) y se borra cuando vuelve a
-- estarlo: con ella la sincronización sabe qué datos cambió este equipo y cuáles otro, y no pisa el
-- cambio de otro equipo con un valor que este no tocó. cambiado_en es el último cambio local.
CREATE TABLE IF NOT EXISTS nube_base (
    tabla TEXT NOT NULL,
    fila_id INTEGER NOT NULL,
    valores TEXT NOT NULL,
    cambiado_en TEXT NOT NULL,
    PRIMARY KEY (tabla, fila_id)
);
CREATE TRIGGER IF NOT EXISTS trg_nube_base_cliente AFTER UPDATE OF cloud_synced ON cliente
WHEN OLD.cloud_synced = 1 AND NEW.cloud_synced = 0
BEGIN
    INSERT OR REPLACE INTO nube_base (tabla, fila_id, valores, cambiado_en)
    VALUES ('cliente', OLD.id, json_object('tipo_documento', OLD.tipo_documento, 'numero_documento', OLD.numero_documento, 'nombre', OLD.nombre, 'email', OLD.email, 'telefono', OLD.telefono),
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_cambio_cliente AFTER UPDATE OF cloud_synced ON cliente
WHEN OLD.cloud_synced <> 1 AND NEW.cloud_synced = 0
BEGIN
    UPDATE nube_base SET cambiado_en = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE tabla = 'cliente' AND fila_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_al_dia_cliente AFTER UPDATE OF cloud_synced ON cliente
WHEN NEW.cloud_synced = 1 AND OLD.cloud_synced <> 1
BEGIN
    DELETE FROM nube_base WHERE tabla = 'cliente' AND fila_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_baja_cliente AFTER DELETE ON cliente
BEGIN
    DELETE FROM nube_base WHERE tabla = 'cliente' AND fila_id = OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_base_producto AFTER UPDATE OF cloud_synced ON producto
WHEN OLD.cloud_synced = 1 AND NEW.cloud_synced = 0
BEGIN
    INSERT OR REPLACE INTO nube_base (tabla, fila_id, valores, cambiado_en)
    VALUES ('producto', OLD.id, json_object('codigo', OLD.codigo, 'nombre', OLD.nombre, 'tipo', OLD.tipo, 'precio_venta', OLD.precio_venta, 'costo', OLD.costo, 'stock', OLD.stock, 'activo', OLD.activo),
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_cambio_producto AFTER UPDATE OF cloud_synced ON producto
WHEN OLD.cloud_synced <> 1 AND NEW.cloud_synced = 0
BEGIN
    UPDATE nube_base SET cambiado_en = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE tabla = 'producto' AND fila_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_al_dia_producto AFTER UPDATE OF cloud_synced ON producto
WHEN NEW.cloud_synced = 1 AND OLD.cloud_synced <> 1
BEGIN
    DELETE FROM nube_base WHERE tabla = 'producto' AND fila_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_baja_producto AFTER DELETE ON producto
BEGIN
    DELETE FROM nube_base WHERE tabla = 'producto' AND fila_id = OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_base_gasto AFTER UPDATE OF cloud_synced ON gasto
WHEN OLD.cloud_synced = 1 AND NEW.cloud_synced = 0
BEGIN
    INSERT OR REPLACE INTO nube_base (tabla, fila_id, valores, cambiado_en)
    VALUES ('gasto', OLD.id, json_object('sync_uid', OLD.sync_uid, 'fecha', OLD.fecha, 'categoria', OLD.categoria, 'descripcion', OLD.descripcion, 'subtotal', OLD.subtotal, 'iva_valor', OLD.iva_valor, 'retencion', OLD.retencion, 'total', OLD.total),
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_cambio_gasto AFTER UPDATE OF cloud_synced ON gasto
WHEN OLD.cloud_synced <> 1 AND NEW.cloud_synced = 0
BEGIN
    UPDATE nube_base SET cambiado_en = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE tabla = 'gasto' AND fila_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_al_dia_gasto AFTER UPDATE OF cloud_synced ON gasto
WHEN NEW.cloud_synced = 1 AND OLD.cloud_synced <> 1
BEGIN
    DELETE FROM nube_base WHERE tabla = 'gasto' AND fila_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_baja_gasto AFTER DELETE ON gasto
BEGIN
    DELETE FROM nube_base WHERE tabla = 'gasto' AND fila_id = OLD.id;
END;
