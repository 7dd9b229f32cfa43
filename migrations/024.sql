-- Sincronización de gastos con la nube: marca de subida e identidad del gasto entre equipos.
-- sync_uid es único en toda la tabla; los gastos sin sync_uid pueden ser muchos.

ALTER TABLE gasto ADD COLUMN cloud_synced INTEGER NOT NULL DEFAULT 0;
ALTER TABLE gasto ADD COLUMN sync_uid TEXT;
CREATE INDEX IF NOT EXISTS idx_gasto_cloud_synced ON gasto(empresa_id, cloud_synced);
CREATE UNIQUE INDEX IF NOT EXISTS idx_gasto_sync_uid ON gasto(sync_uid);
