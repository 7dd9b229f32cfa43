-- Multi-usuario: PIN y color de avatar por usuario.
-- pin_hash: SHA-256 en hexadecimal del PIN, nulo = usuario sin PIN.

ALTER TABLE usuario ADD COLUMN pin_hash TEXT;
ALTER TABLE usuario ADD COLUMN color TEXT NOT NULL DEFAULT 'brand';
