// The desktop window's named commands, for pages that hand them to the domain. Outside the
// desktop window there are none, and the domain is told so by a null.
import type { Invocar } from '../domain/ventas/factus';
import { findHostBridge } from '../lib/db/hostBridge';

export function invocarNativo(): Invocar | null {
  const bridge = findHostBridge();
  return bridge ? (comando, args) => bridge.invoke(comando, args) : null;
}
