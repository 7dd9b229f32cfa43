-- Pagos entrantes confirmados por una pasarela (Wompi, Nequi, PSE), a la espera
-- de conciliarse contra una factura. Los escribe el webhook de la pasarela.

CREATE TABLE pago_entrante (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER REFERENCES empresa(id) ON DELETE CASCADE, -- nula: visible para todas las empresas
    pasarela TEXT NOT NULL DEFAULT 'wompi',
    transaccion_id TEXT NOT NULL,
    referencia TEXT NOT NULL,            -- QELO-, id de la factura, guion y sufijo
    estado TEXT NOT NULL,                -- APPROVED, DECLINED, VOIDED, ERROR o PENDING
    monto REAL NOT NULL,
    moneda TEXT NOT NULL DEFAULT 'COP',
    medio TEXT,
    email TEXT,
    finalizado_en TEXT,
    recibido_en TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    conciliado INTEGER NOT NULL DEFAULT 0,
    pago_id INTEGER REFERENCES pago(id) ON DELETE SET NULL,
    raw TEXT                             -- evento original de la pasarela (JSON)
);
-- Un webhook repetido no puede guardar dos veces la misma transacción.
CREATE UNIQUE INDEX idx_pago_entrante_tx ON pago_entrante(pasarela, transaccion_id);
CREATE INDEX idx_pago_entrante_ref ON pago_entrante(referencia);
CREATE INDEX idx_pago_entrante_pend ON pago_entrante(empresa_id, conciliado);
