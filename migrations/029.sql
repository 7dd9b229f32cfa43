-- Copia compartida con la nube: cómo estaban un cliente, un producto o un gasto la última vez que
-- este equipo y la nube los tenían iguales. Se guarda cuando la fila deja de estar al día
-- (cloud_synced pasa de 1 a 0, en la misma sentencia que la cambia) y se borra cuando vuelve a
-- estarlo: con ella la sincronización sabe qué datos cambió este equipo y cuáles otro, y no pisa el
-- cambio de otro equipo con un valor que este no tocó. cambiado_en es el último cambio local.
-- Cada valor va en una fila de nube_base_valor, tal cual: los disparadores no usan funciones JSON,
-- que el programa no deja correr dentro del esquema. Quien lee arma el objeto. valor es BLOB, la
-- columna sin afinidad: cada valor queda con el tipo que tenía (un código '007' sigue siendo texto).
CREATE TABLE IF NOT EXISTS nube_base (
    tabla TEXT NOT NULL,
    fila_id INTEGER NOT NULL,
    cambiado_en TEXT NOT NULL,
    PRIMARY KEY (tabla, fila_id)
);
CREATE TABLE IF NOT EXISTS nube_base_valor (
    tabla TEXT NOT NULL,
    fila_id INTEGER NOT NULL,
    columna TEXT NOT NULL,
    valor BLOB,
    PRIMARY KEY (tabla, fila_id, columna)
);
CREATE TRIGGER IF NOT EXISTS trg_nube_base_cliente AFTER UPDATE OF cloud_synced ON cliente
WHEN OLD.cloud_synced = 1 AND NEW.cloud_synced = 0
BEGIN
    INSERT OR REPLACE INTO nube_base (tabla, fila_id, cambiado_en)
    VALUES ('cliente', OLD.id, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
    INSERT OR REPLACE INTO nube_base_valor (tabla, fila_id, columna, valor) VALUES
        ('cliente', OLD.id, 'tipo_documento', OLD.tipo_documento),
        ('cliente', OLD.id, 'numero_documento', OLD.numero_documento),
        ('cliente', OLD.id, 'nombre', OLD.nombre),
        ('cliente', OLD.id, 'email', OLD.email),
        ('cliente', OLD.id, 'telefono', OLD.telefono);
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
    DELETE FROM nube_base_valor WHERE tabla = 'cliente' AND fila_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_baja_cliente AFTER DELETE ON cliente
BEGIN
    DELETE FROM nube_base WHERE tabla = 'cliente' AND fila_id = OLD.id;
    DELETE FROM nube_base_valor WHERE tabla = 'cliente' AND fila_id = OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_base_producto AFTER UPDATE OF cloud_synced ON producto
WHEN OLD.cloud_synced = 1 AND NEW.cloud_synced = 0
BEGIN
    INSERT OR REPLACE INTO nube_base (tabla, fila_id, cambiado_en)
    VALUES ('producto', OLD.id, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
    INSERT OR REPLACE INTO nube_base_valor (tabla, fila_id, columna, valor) VALUES
        ('producto', OLD.id, 'codigo', OLD.codigo),
        ('producto', OLD.id, 'nombre', OLD.nombre),
        ('producto', OLD.id, 'tipo', OLD.tipo),
        ('producto', OLD.id, 'precio_venta', OLD.precio_venta),
        ('producto', OLD.id, 'costo', OLD.costo),
        ('producto', OLD.id, 'stock', OLD.stock),
        ('producto', OLD.id, 'activo', OLD.activo);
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
    DELETE FROM nube_base_valor WHERE tabla = 'producto' AND fila_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_baja_producto AFTER DELETE ON producto
BEGIN
    DELETE FROM nube_base WHERE tabla = 'producto' AND fila_id = OLD.id;
    DELETE FROM nube_base_valor WHERE tabla = 'producto' AND fila_id = OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_base_gasto AFTER UPDATE OF cloud_synced ON gasto
WHEN OLD.cloud_synced = 1 AND NEW.cloud_synced = 0
BEGIN
    INSERT OR REPLACE INTO nube_base (tabla, fila_id, cambiado_en)
    VALUES ('gasto', OLD.id, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
    INSERT OR REPLACE INTO nube_base_valor (tabla, fila_id, columna, valor) VALUES
        ('gasto', OLD.id, 'sync_uid', OLD.sync_uid),
        ('gasto', OLD.id, 'fecha', OLD.fecha),
        ('gasto', OLD.id, 'categoria', OLD.categoria),
        ('gasto', OLD.id, 'descripcion', OLD.descripcion),
        ('gasto', OLD.id, 'subtotal', OLD.subtotal),
        ('gasto', OLD.id, 'iva_valor', OLD.iva_valor),
        ('gasto', OLD.id, 'retencion', OLD.retencion),
        ('gasto', OLD.id, 'total', OLD.total);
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
    DELETE FROM nube_base_valor WHERE tabla = 'gasto' AND fila_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_nube_baja_gasto AFTER DELETE ON gasto
BEGIN
    DELETE FROM nube_base WHERE tabla = 'gasto' AND fila_id = OLD.id;
    DELETE FROM nube_base_valor WHERE tabla = 'gasto' AND fila_id = OLD.id;
END;
