// A `Storage` held in memory, with an optional quota, for tests of what the browser database keeps.

export interface MemoryStorage extends Storage {
  /** Characters the storage may hold (keys and values); beyond it `setItem` throws like a browser. */
  quota: number;
  /** When set, every access throws it (storage switched off or unreadable). */
  failure: Error | undefined;
  readonly writes: number;
}

export function memoryStorage(initial: Record<string, string> = {}, quota = Infinity): MemoryStorage {
  const items = new Map(Object.entries(initial));
  let writes = 0;
  const used = () => [...items].reduce((sum, [key, value]) => sum + key.length + value.length, 0);
  const storage = {
    quota,
    failure: undefined as Error | undefined,
    get writes() {
      return writes;
    },
    get length() {
      return items.size;
    },
    key(index: number) {
      return [...items.keys()][index] ?? null;
    },
    getItem(key: string) {
      if (storage.failure) throw storage.failure;
      return items.get(key) ?? null;
    },
    setItem(key: string, value: string) {
      if (storage.failure) throw storage.failure;
      const after = used() - (items.get(key)?.length ?? -key.length) + value.length;
      if (after > storage.quota) {
        throw new DOMException(`Setting the value of '${key}' exceeded the quota.`, 'QuotaExceededError');
      }
      items.set(key, String(value));
      writes += 1;
    },
    removeItem(key: string) {
      if (storage.failure) throw storage.failure;
      items.delete(key);
    },
    clear() {
      items.clear();
    },
  };
  return storage;
}
