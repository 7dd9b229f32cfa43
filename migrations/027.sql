-- Cifras de la lista de facturas: cuántas hay, cuántas y cuánto suman las pendientes de pago y las
-- anuladas, leídas del índice sin tocar la tabla (años de ventas son cientos de miles de filas).
-- La orden de cada factura (mesa, domicilio, para llevar) se busca por su factura_id.
CREATE INDEX IF NOT EXISTS idx_factura_cifras ON factura(empresa_id, estado_dian, forma_pago, total);
CREATE INDEX IF NOT EXISTS idx_orden_factura ON orden(factura_id);
