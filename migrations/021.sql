-- Unicidad por empresa: el documento de cliente, proveedor y empleado, y el número
-- de factura, pasan a ser únicos dentro de cada empresa y no en toda la base.

DROP INDEX IF EXISTS idx_cliente_documento;
CREATE UNIQUE INDEX idx_cliente_documento ON cliente(empresa_id, tipo_documento, numero_documento);

DROP INDEX IF EXISTS idx_proveedor_documento;
CREATE UNIQUE INDEX idx_proveedor_documento ON proveedor(empresa_id, tipo_documento, numero_documento);

DROP INDEX IF EXISTS idx_factura_numero;
CREATE UNIQUE INDEX idx_factura_numero ON factura(empresa_id, numero);

DROP INDEX IF EXISTS idx_empleado_documento;
CREATE UNIQUE INDEX idx_empleado_documento ON empleado(empresa_id, tipo_documento, numero_documento);
