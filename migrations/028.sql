-- Lista de clientes: cuántas compras, cuánto gastó y la última compra de cada cliente, leídas del
-- índice sin tocar la tabla de facturas (años de ventas son cientos de miles de filas).
CREATE INDEX IF NOT EXISTS idx_factura_cliente_cifras ON factura(cliente_id, estado_dian, total, fecha);
