-- Nómina electrónica (empleados, periodos y una línea por empleado y periodo),
-- usuarios locales, bitácora de auditoría y el usuario local por defecto.

-- Empleados.
CREATE TABLE empleado (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tipo_documento TEXT NOT NULL CHECK (tipo_documento IN ('CC', 'CE', 'TI', 'PAS', 'PEP')),
    numero_documento TEXT NOT NULL,
    nombres TEXT NOT NULL,
    apellidos TEXT NOT NULL,
    email TEXT,
    telefono TEXT,
    direccion TEXT,
    ciudad_codigo TEXT,
    fecha_ingreso TEXT NOT NULL,
    fecha_retiro TEXT,
    tipo_contrato TEXT NOT NULL CHECK (tipo_contrato IN ('indefinido', 'fijo', 'obra_labor', 'aprendizaje', 'prestacion_servicios')),
    tipo_trabajador TEXT NOT NULL DEFAULT 'empleado' CHECK (tipo_trabajador IN ('empleado', 'independiente', 'aprendiz', 'pensionado')),
    cargo TEXT,
    salario_base REAL NOT NULL,          -- salario mensual
    salario_integral INTEGER NOT NULL DEFAULT 0,
    auxilio_transporte INTEGER NOT NULL DEFAULT 0, -- auxilio mensual en pesos, 0 = sin auxilio
    eps TEXT,
    afp TEXT,
    arl TEXT,
    caja_compensacion TEXT,
    cuenta_bancaria TEXT,
    banco TEXT,
    activo INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX idx_empleado_documento ON empleado(tipo_documento, numero_documento);
CREATE INDEX idx_empleado_activo ON empleado(activo);

-- Periodos de nómina; un rango de fechas solo puede existir una vez.
CREATE TABLE nomina_periodo (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tipo TEXT NOT NULL CHECK (tipo IN ('mensual', 'quincenal', 'semanal')),
    fecha_inicio TEXT NOT NULL,
    fecha_fin TEXT NOT NULL,
    fecha_pago TEXT NOT NULL,
    estado TEXT NOT NULL DEFAULT 'abierto' CHECK (estado IN ('abierto', 'cerrado', 'pagado')),
    total_devengado REAL NOT NULL DEFAULT 0,
    total_deduccion REAL NOT NULL DEFAULT 0,
    total_neto REAL NOT NULL DEFAULT 0,
    notas TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX idx_nomina_periodo_rango ON nomina_periodo(fecha_inicio, fecha_fin);

-- Nómina de un empleado en un periodo, con su estado ante la DIAN.
CREATE TABLE nomina_item (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    periodo_id INTEGER NOT NULL REFERENCES nomina_periodo(id) ON DELETE CASCADE,
    empleado_id INTEGER NOT NULL REFERENCES empleado(id),
    dias_trabajados REAL NOT NULL DEFAULT 30,
    salario REAL NOT NULL DEFAULT 0,
    horas_extra REAL NOT NULL DEFAULT 0,
    recargos REAL NOT NULL DEFAULT 0,
    bonificaciones REAL NOT NULL DEFAULT 0,
    comisiones REAL NOT NULL DEFAULT 0,
    auxilio_transporte REAL NOT NULL DEFAULT 0,
    total_devengado REAL NOT NULL DEFAULT 0,
    salud REAL NOT NULL DEFAULT 0,
    pension REAL NOT NULL DEFAULT 0,
    fsp REAL NOT NULL DEFAULT 0,         -- fondo de solidaridad pensional
    retefuente REAL NOT NULL DEFAULT 0,
    otras_deducciones REAL NOT NULL DEFAULT 0,
    total_deducciones REAL NOT NULL DEFAULT 0,
    neto_pagar REAL NOT NULL DEFAULT 0,
    estado_dian TEXT NOT NULL DEFAULT 'pendiente' CHECK (estado_dian IN ('pendiente', 'aceptada', 'rechazada', 'no_aplica')),
    cune TEXT,                           -- código único del documento de nómina
    factus_id TEXT,
    cufe TEXT,
    error_dian TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_nomina_item_periodo ON nomina_item(periodo_id);
CREATE INDEX idx_nomina_item_empleado ON nomina_item(empleado_id);

-- Usuarios locales de este equipo. El correo se guarda en minúsculas.
CREATE TABLE usuario (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email TEXT NOT NULL UNIQUE,
    nombre TEXT NOT NULL,
    password_hash TEXT,
    rol TEXT NOT NULL CHECK (rol IN ('admin','contador','cajero','solo_lectura')) DEFAULT 'admin',
    activo INTEGER NOT NULL DEFAULT 1,
    last_login_at TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

-- Bitácora de acciones, solo se agregan filas. accion = entidad.verbo.
CREATE TABLE audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    usuario_id INTEGER REFERENCES usuario(id),
    accion TEXT NOT NULL,
    entidad TEXT,
    entidad_id INTEGER,
    datos_json TEXT,
    ip TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_audit_accion ON audit_log(accion);
CREATE INDEX idx_audit_entidad ON audit_log(entidad, entidad_id);

-- Usuario local por defecto: administrador sin PIN, para usar una base nueva sin iniciar sesión.
INSERT INTO usuario (email, nombre, rol) VALUES ('admin@qelo.local', 'Administrador Local', 'admin');
