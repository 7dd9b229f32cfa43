// Printing the 80 mm ticket: for one print the page is as wide as the ticket and only the ticket
// layout reaches the paper; everything is put back once the print has ended.

export const ID_ESTILO_TICKET = 'ticket-page-style';
/** Paper left under the content so a rounding never pushes its last line onto a second page. */
export const HOLGURA_MM = 3;
const MM_POR_PX = 25.4 / 96;

/**
 * The page rule of a roll ticket: `ancho` wide and as long as its content (`altoContenidoPx`, the
 * content's laid-out height) plus the margins. Roll printers and the desktop window's print take a
 * page as long as the paper size says: "auto" there meant an A4-long page, about 30 cm of paper
 * per ticket. Without a measure (nothing laid out) the length stays automatic.
 */
export function reglaPaginaTicket(ancho: string, altoContenidoPx: number | null, margenMm: number): string {
  const alto =
    altoContenidoPx !== null && altoContenidoPx > 0 ? `${Math.ceil(altoContenidoPx * MM_POR_PX + 2 * margenMm + HOLGURA_MM)}mm` : 'auto';
  return `@page { size: ${ancho} ${alto}; margin: ${margenMm}mm; }`;
}

/** The laid-out height of the ticket, measured on a hidden copy (the ticket itself shows only in print). */
function altoTicketPx(): number | null {
  const ticket = document.querySelector('.print-ticket');
  if (!(ticket instanceof HTMLElement)) return null;
  const copia = ticket.cloneNode(true) as HTMLElement;
  copia.classList.remove('print-ticket');
  copia.setAttribute('aria-hidden', 'true');
  Object.assign(copia.style, { position: 'absolute', left: '-10000px', top: '0', display: 'block', visibility: 'hidden' });
  document.body.appendChild(copia);
  try {
    return copia.getBoundingClientRect().height || null;
  } finally {
    copia.remove();
  }
}
export const CLASE_IMPRIMIENDO_TICKET = 'printing-ticket';
/** Marks the copy of the ticket that is printed. */
export const ATRIBUTO_COPIA = 'data-ticket-impreso';
/** The clean-up also runs after this long, for engines that never tell when printing ended. */
export const ESPERA_LIMPIEZA_MS = 1500;

/**
 * Whether this window's print call tells its end with `afterprint` however long after the call
 * returns it comes. The desktop window's print into a file marks its print function so: there the
 * call returns before the print has begun, and a clean-up after a while would take the ticket
 * layout away from a print still to come.
 */
export function finAvisado(ventana: Window = window): boolean {
  return (ventana.print as { endsWithAfterprint?: unknown }).endsWithAfterprint === true;
}

/** Prints the ticket layout present in the page (`.print-ticket`) on paper `ancho` wide. */
export function imprimirTicket(ancho = '80mm'): void {
  document.getElementById(ID_ESTILO_TICKET)?.remove();
  for (const previa of document.querySelectorAll(`[${ATRIBUTO_COPIA}]`)) previa.remove();
  const estilo = document.createElement('style');
  estilo.id = ID_ESTILO_TICKET;
  estilo.textContent = `@media print { ${reglaPaginaTicket(ancho, altoTicketPx(), 2)} }`;
  document.head.appendChild(estilo);
  // The paper gets a copy standing alone at the top of the body, while the stylesheet takes the
  // application out of the print: hidden but laid out, the screens under it would run on to more
  // pages of the ticket's length.
  const copia = document.querySelector('.print-ticket')?.cloneNode(true);
  if (copia instanceof HTMLElement) {
    copia.setAttribute(ATRIBUTO_COPIA, '');
    copia.setAttribute('aria-hidden', 'true');
    document.body.appendChild(copia);
  }
  document.body.classList.add(CLASE_IMPRIMIENDO_TICKET);

  const limpiar = () => {
    document.body.classList.remove(CLASE_IMPRIMIENDO_TICKET);
    estilo.remove();
    if (copia instanceof HTMLElement) copia.remove();
    window.removeEventListener('afterprint', limpiar);
  };
  window.addEventListener('afterprint', limpiar);
  const avisado = finAvisado();
  try {
    window.print();
  } catch (error) {
    limpiar();
    throw error;
  }
  if (!avisado) window.setTimeout(limpiar, ESPERA_LIMPIEZA_MS);
}
