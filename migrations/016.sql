-- Tipo de negocio (vertical) y módulos activos de cada empresa.
-- tipo_negocio es el tipo canónico, modulos es una lista JSON de claves de módulo
-- (nula = los módulos por defecto de la vertical).

ALTER TABLE empresa ADD COLUMN tipo_negocio TEXT NOT NULL DEFAULT 'general' CHECK (tipo_negocio IN ('restaurante','retail','servicios','general'));
ALTER TABLE empresa ADD COLUMN modulos TEXT;
