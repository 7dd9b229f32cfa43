-- Marca de sincronización de facturas con la nube: 0 = pendiente de subir, 1 = ya está en la nube.

ALTER TABLE factura ADD COLUMN cloud_synced INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS idx_factura_cloud_synced ON factura(empresa_id, cloud_synced);
