// How this installation works: on its own, against the business's main computer over the local
// network, or against the official cloud server. The answer is kept per device; after it is
// stored nothing reads the mode or the address: its only effect is that a choice exists.
import { PRODUCT_WEB_URL } from './marca';

export const SERVER_CONFIG_KEY = 'qelo_server_config';

export type ServerMode = 'local' | 'red' | 'oficial';

export interface ServerConfig {
  mode: ServerMode;
  url: string | null;
}

const MODES: readonly ServerMode[] = ['local', 'red', 'oficial'];

/** The LAN server's port unless it was started with another (`qelo --serve --port N`). */
export const PUERTO_SERVIDOR = 8787;

/** The official server's secure web address. */
export const OFFICIAL_SERVER_URL: string = PRODUCT_WEB_URL;

/** The stored choice, or null when none is stored or what is stored cannot be read. */
export function getServerConfig(): ServerConfig | null {
  let text: string | null;
  try {
    text = globalThis.localStorage?.getItem(SERVER_CONFIG_KEY) ?? null;
  } catch {
    return null;
  }
  if (text == null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const mode = (value as { mode?: unknown }).mode;
  if (typeof mode !== 'string' || !(MODES as readonly string[]).includes(mode)) return null;
  return value as ServerConfig;
}

export function setServerConfig(config: ServerConfig): void {
  try {
    globalThis.localStorage?.setItem(SERVER_CONFIG_KEY, JSON.stringify(config));
  } catch {
    // Not kept: the chooser simply shows again at the next start.
  }
}

export function clearServerConfig(): void {
  try {
    globalThis.localStorage?.removeItem(SERVER_CONFIG_KEY);
  } catch {
    // Nothing stored that could be removed.
  }
}

/** Trims the address and puts "http://" in front unless it already names a web scheme. */
export function normalizeServerUrl(text: string): string {
  const trimmed = text.trim();
  return /^https?:\/\//i.test(trimmed) ? trimmed : `http://${trimmed}`;
}
