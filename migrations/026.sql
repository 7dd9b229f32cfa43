-- Sesiones recordadas: cada equipo guarda un token al azar de quien inició sesión, y la base
-- guarda solo su hash SHA-256, al lado del usuario. Un id escrito a mano no abre ninguna sesión.

CREATE TABLE IF NOT EXISTS usuario_sesion (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    usuario_id INTEGER NOT NULL REFERENCES usuario(id) ON DELETE CASCADE,
    token_hash TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_usuario_sesion_usuario ON usuario_sesion(usuario_id);
