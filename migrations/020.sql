-- Vínculo de la empresa local con su empresa en la nube (tenant).
-- Índice único: varias empresas sin vínculo conviven (los NULL son distintos).

ALTER TABLE empresa ADD COLUMN cloud_id TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS idx_empresa_cloud_id ON empresa(cloud_id);
