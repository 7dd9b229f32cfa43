-- Subtipo de negocio: la vertical fina (por ejemplo tienda_barrio) sobre el tipo canónico.
-- Sin CHECK: quien lo lee cae a tipo_negocio cuando el valor no es una vertical conocida.

ALTER TABLE empresa ADD COLUMN subtipo_negocio TEXT;
