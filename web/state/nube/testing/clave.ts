// The public key of a test build with cloud features: three base64url parts joined by dots, as the
// hosted service's keys are. The fake cloud service asks every request for it.
export const CLAVE_ANONIMA_PRUEBA = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYW5vbiJ9.clave-de-prueba';
