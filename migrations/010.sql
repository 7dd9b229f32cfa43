-- Arqueo de caja: turnos de caja y comprobantes de ingreso y egreso.

-- Turno de caja: de la apertura al cierre; al cerrar se fijan esperado y diferencia.
CREATE TABLE turno_caja (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id) ON DELETE CASCADE,
    apertura TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    cierre TEXT,
    base_inicial REAL NOT NULL DEFAULT 0,
    efectivo_contado REAL,
    ventas_efectivo REAL,
    esperado REAL,
    diferencia REAL,                     -- contado menos esperado
    estado TEXT NOT NULL DEFAULT 'abierto' CHECK (estado IN ('abierto','cerrado')),
    usuario TEXT,
    notas TEXT
);
CREATE INDEX idx_turno_empresa ON turno_caja(empresa_id);
CREATE INDEX idx_turno_estado ON turno_caja(estado);

-- Comprobantes de caja: RC para ingresos, CE para egresos.
CREATE TABLE comprobante_caja (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id) ON DELETE CASCADE,
    turno_id INTEGER REFERENCES turno_caja(id) ON DELETE SET NULL,
    tipo TEXT NOT NULL CHECK (tipo IN ('ingreso','egreso')),
    fecha TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    concepto TEXT NOT NULL,
    monto REAL NOT NULL,
    medio TEXT NOT NULL DEFAULT 'efectivo',
    referencia TEXT,
    numero TEXT
);
CREATE INDEX idx_comprobante_turno ON comprobante_caja(turno_id);
CREATE INDEX idx_comprobante_empresa ON comprobante_caja(empresa_id);
