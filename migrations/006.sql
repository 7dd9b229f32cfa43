-- Multi-empresa: empresa_id en las tablas raíz y rol de usuario por empresa.
-- Las filas existentes quedan en la empresa 1. La columna no lleva clave foránea.

-- Empresa activa: la de menor id (nula mientras no haya empresas).
INSERT OR IGNORE INTO configuracion (clave, valor)
    SELECT 'empresa_activa_id', CAST(MIN(id) AS TEXT) FROM empresa;

ALTER TABLE cliente ADD COLUMN empresa_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE proveedor ADD COLUMN empresa_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE producto ADD COLUMN empresa_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE factura ADD COLUMN empresa_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE gasto ADD COLUMN empresa_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE factus_log ADD COLUMN empresa_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE empleado ADD COLUMN empresa_id INTEGER NOT NULL DEFAULT 1;
ALTER TABLE nomina_periodo ADD COLUMN empresa_id INTEGER NOT NULL DEFAULT 1;

CREATE INDEX idx_cliente_empresa ON cliente(empresa_id);
CREATE INDEX idx_proveedor_empresa ON proveedor(empresa_id);
CREATE INDEX idx_producto_empresa ON producto(empresa_id);
CREATE INDEX idx_factura_empresa ON factura(empresa_id);
CREATE INDEX idx_gasto_empresa ON gasto(empresa_id);
CREATE INDEX idx_factus_log_empresa ON factus_log(empresa_id);
CREATE INDEX idx_empleado_empresa ON empleado(empresa_id);
CREATE INDEX idx_nomina_periodo_empresa ON nomina_periodo(empresa_id);

-- Rol de un usuario en cada empresa; un rol por par usuario y empresa.
CREATE TABLE IF NOT EXISTS usuario_empresa (
    usuario_id INTEGER NOT NULL REFERENCES usuario(id) ON DELETE CASCADE,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id) ON DELETE CASCADE,
    rol TEXT NOT NULL CHECK (rol IN ('admin','contador','cajero','solo_lectura')),
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (usuario_id, empresa_id)
);
