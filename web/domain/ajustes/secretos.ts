// Settings that hold credentials of this device's accounts. They never leave the device in a backup
// file or a remote push, and a restore or a pull never replaces them here.
import { CLAVE_INTENTOS_PIN } from '../identidad/usuarios';

export const CLAVES_SECRETAS: readonly string[] = [
  'factus_client_secret',
  'factus_password',
  'factus_api_key',
  'gmail_access_token',
  'gmail_refresh_token',
  'gmail_pkce_verifier',
  'kelvora_api_key',
  'turso_token',
  // Not a credential, but this database's record of wrong PINs: a backup or a pull must not bring
  // another one's, nor clear the wait of a user here.
  CLAVE_INTENTOS_PIN,
];

export function esClaveSecreta(clave: unknown): boolean {
  return typeof clave === 'string' && CLAVES_SECRETAS.includes(clave);
}
