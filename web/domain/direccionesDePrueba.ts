// Test support: the forms of an address that a quick reading and an HTTP client read apart (a
// screen naming one host while the credentials go to another), each with the first rule of the
// address reader it breaks. Every one is a web address of "evil.example" that looks like the bank's.
import type { MotivoDeRechazo } from './direcciones';

export const DIRECCIONES_TRAMPA: ReadonlyArray<readonly [caso: string, texto: string, motivo: MotivoDeRechazo]> = [
  ['no host before a third slash', `https:///${'a'.repeat(40)}.evil.example/${'p'.repeat(100)}`, 'host'],
  ['one slash after the scheme', 'https:/evil.example/x', 'scheme'],
  ['one slash, the bank after an @ of the path', 'https:/evil.example/x@bank.example', 'scheme'],
  ['a backslash before an @', 'https://bank.example\\@evil.example/', 'characters'],
  ['the bank as a user part', 'https://bank.example@evil.example/', 'user'],
  ['a line break in the scheme', 'ht\ntps://evil.example', 'characters'],
  ['a line break in the host', 'https://bank.example\n.evil.example/', 'characters'],
  ['a Cyrillic letter in the host', 'https://b\u0430nk.example/', 'characters'],
  ['a right-to-left override in the user part', 'https://\u202Eelpmaxe.live@bank.example', 'characters'],
  ['a percent-encoded host', 'https://%62ank.evil.example/', 'host'],
  ['port 0', 'https://evil.example:0/', 'port'],
  ['a fragment', 'https://evil.example/#/bank.example', 'fragment'],
];

/** A form the rule takes: blanks around, scheme and host in capitals; and how every reader names it. */
export const DIRECCION_BUENA = { texto: ' \tHTTPS://Pagos.Example:8443/v1/Base?x=Y \r\n', url: 'https://pagos.example:8443/v1/Base?x=Y' };
