-- Cola DIAN: cuántos intentos de emisión lleva cada factura.

ALTER TABLE factura ADD COLUMN intentos_dian INTEGER NOT NULL DEFAULT 0;
