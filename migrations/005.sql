-- Logo de la empresa, plantillas de mensajes y ajustes de impresión y OCR.

ALTER TABLE empresa ADD COLUMN logo_base64 TEXT;          -- data URL del logo
ALTER TABLE empresa ADD COLUMN departamento_codigo TEXT;
ALTER TABLE empresa ADD COLUMN responsabilidades_fiscales TEXT;

-- Plantillas con los marcadores {cliente}, {numero}, {total}, {empresa}, {qr_link}, {fecha} y {nit}.
-- Impresión con logo y QR activados, OCR en español e inglés.
INSERT INTO configuracion (clave, valor) VALUES
    ('wa_template', 'Hola {cliente}, te comparto tu factura {numero} por {total} de {empresa}. {qr_link} ¡Gracias por tu compra!'),
    ('email_subject_template', 'Factura {numero} — {empresa}'),
    ('email_body_template', 'Hola {cliente},

Adjunto tu factura electrónica {numero} por un total de {total}.

{qr_link}

Gracias por tu compra.

{empresa}'),
    ('print_incluir_logo', '1'),
    ('print_incluir_qr', '1'),
    ('print_footer_personalizado', ''),
    ('ocr_idioma', 'spa+eng'),
    ('ocr_confianza_min', '0.1');
