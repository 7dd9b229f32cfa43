-- Marca de sincronización con la nube en productos y clientes (0 = pendiente, 1 = subido).

ALTER TABLE producto ADD COLUMN cloud_synced INTEGER NOT NULL DEFAULT 0;
ALTER TABLE cliente ADD COLUMN cloud_synced INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS idx_producto_cloud_synced ON producto(empresa_id, cloud_synced);
CREATE INDEX IF NOT EXISTS idx_cliente_cloud_synced ON cliente(empresa_id, cloud_synced);
