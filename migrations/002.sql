-- Datos semilla: impuestos DIAN por defecto y claves iniciales de configuración.
-- Códigos DIAN: 01 IVA, 04 INC, 05 ICA, 06 retención en la fuente, 07 retención de IVA.

INSERT INTO impuesto (codigo_dian, nombre, tipo, tarifa, es_retencion) VALUES
    ('01', 'IVA 19%', 'iva', 19.0, 0),
    ('01', 'IVA 5%', 'iva', 5.0, 0),
    ('01', 'IVA 0% (Exento)', 'iva', 0.0, 0),
    ('04', 'INC 8% (consumo)', 'inc', 8.0, 0),
    ('06', 'Retención en la fuente 2.5%', 'retefuente', 2.5, 1),
    ('06', 'Retención en la fuente 4%', 'retefuente', 4.0, 1),
    ('07', 'Retención IVA 15%', 'reteiva', 15.0, 1),
    ('05', 'ICA Bogotá 11.04 x1000', 'ica', 1.104, 1);

-- Facturación electrónica apagada hasta configurarla, con la dirección base
-- del entorno de pruebas de Factus. Onboarding pendiente.
INSERT INTO configuracion (clave, valor) VALUES
    ('factus_enabled', '0'),
    ('factus_base_url', 'https://api-sandbox.factus.com.co'),
    ('factus_api_key', ''),
    ('factus_ambiente', 'habilitacion'),
    ('factus_client_id', ''),
    ('factus_client_secret', ''),
    ('factus_email', ''),
    ('factus_password', ''),
    ('onboarding_completo', '0');
