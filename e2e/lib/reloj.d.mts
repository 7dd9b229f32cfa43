// Types of reloj.mjs, for the unit test that holds it to the app's own calendar rule.
export declare const SHOP_ZONE: string;
export declare function textoInstante(instant: Date): string;
export declare function diaLocal(instant: Date): string;
export declare function sumarDias(day: string, n: number): string;
export declare function enLaTienda(day: string, time?: string): Date;
export declare function diaTienda(days?: number, now?: () => Date): string;
export declare function instanteGuardado(cambio?: { dias?: number; horas?: number; minutos?: number }, now?: () => Date): string;
export declare const SUITE_DAY: string;
export declare const SUITE_CLOCKS: readonly { name: string; instant: Date }[];
export declare function fakeTimeLibrary(): string | null;
export declare function clockEnv(instant: Date, env?: NodeJS.ProcessEnv): NodeJS.ProcessEnv;
export declare function clockProblem(instant: Date, env?: NodeJS.ProcessEnv): string | null;
export declare function suiteClock(env?: NodeJS.ProcessEnv): { name: string; instant: Date };
