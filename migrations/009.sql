-- Cuentas por pagar: forma de pago y vencimiento en el gasto, y los pagos a proveedores.
-- Un gasto con forma_pago credito es una cuenta por pagar: su saldo es el total menos sus pagos.

ALTER TABLE gasto ADD COLUMN forma_pago TEXT NOT NULL DEFAULT 'contado';
ALTER TABLE gasto ADD COLUMN fecha_vencimiento TEXT;

CREATE TABLE pago_proveedor (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    gasto_id INTEGER NOT NULL REFERENCES gasto(id) ON DELETE CASCADE,
    fecha TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    medio TEXT NOT NULL,
    monto REAL NOT NULL,
    referencia TEXT,
    notas TEXT
);
CREATE INDEX idx_pago_proveedor_gasto ON pago_proveedor(gasto_id);
