/** Gives the page's thread back until the next task: long work in parts lets the page draw and answer between them. */
export const pausaDelNavegador = (): Promise<void> => new Promise<void>((resolve) => setTimeout(resolve, 0));
