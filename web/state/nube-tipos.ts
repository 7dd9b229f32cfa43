// Shapes of the cloud account as the local side sees it. The cloud client
// fills them; sign-in and company linking only read them.

/** The signed-in cloud person. */
export interface UsuarioNube {
  email: string;
  nombre: string;
}

/** A cloud company offered to the signed-in person, with their role in it. */
export interface EmpresaNube {
  id: string;
  nombre: string;
  nit: string | null;
  tipo_negocio: string | null;
  plan: string | null;
  rol: string;
}
