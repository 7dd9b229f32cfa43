// Build-time settings of the cloud back end, read through Vite's environment.
interface ImportMetaEnv {
  /** Base address of the cloud back end. */
  readonly VITE_CLOUD_URL?: string;
  /** The project's public anonymous key; cloud features exist only when it is set. */
  readonly VITE_CLOUD_ANON_KEY?: string;
}
