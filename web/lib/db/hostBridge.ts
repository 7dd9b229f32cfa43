// The desktop window host defines its command-bridge object on every page it shows, before the
// page's own scripts run. Its presence is what tells the desktop window from a plain browser.

/** The host's command bridge: named commands with JSON arguments; rejects with an error text. */
export interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** Property of `window` under which the desktop host places its bridge object. */
export const HOST_BRIDGE_PROPERTY = '__QELO__';

/** The host's bridge object when this page runs inside the desktop window. */
export function findHostBridge(): HostBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const candidate = (window as unknown as Record<string, unknown>)[HOST_BRIDGE_PROPERTY] as
    | Partial<HostBridge>
    | undefined;
  if (candidate && typeof candidate.invoke === 'function') return candidate as HostBridge;
  return undefined;
}
