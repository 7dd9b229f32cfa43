// The migrated empty database that the build ships (vite.config.ts, emptyImage.build.ts): its
// address, or null where there is none (the development server and module tests).
declare module 'virtual:qelo-base-vacia' {
  export const EMPTY_IMAGE_URL: string | null;
}
