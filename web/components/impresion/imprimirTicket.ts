// Printing the 80 mm ticket: for one print the page is as wide as the ticket and only the ticket
// layout reaches the paper; everything is put back once the dialog closes.

export const ID_ESTILO_TICKET = 'ticket-page-style';
export const CLASE_IMPRIMIENDO_TICKET = 'printing-ticket';
/** The clean-up also runs after this long, for engines that never tell when printing ended. */
export const ESPERA_LIMPIEZA_MS = 1500;

/** Prints the ticket layout present in the page (`.print-ticket`) on paper `ancho` wide. */
export function imprimirTicket(ancho = '80mm'): void {
  document.getElementById(ID_ESTILO_TICKET)?.remove();
  const estilo = document.createElement('style');
  estilo.id = ID_ESTILO_TICKET;
  estilo.textContent = `@media print { @page { size: ${ancho} auto; margin: 2mm; } }`;
  document.head.appendChild(estilo);
  document.body.classList.add(CLASE_IMPRIMIENDO_TICKET);

  const limpiar = () => {
    document.body.classList.remove(CLASE_IMPRIMIENDO_TICKET);
    estilo.remove();
    window.removeEventListener('afterprint', limpiar);
  };
  window.addEventListener('afterprint', limpiar);
  try {
    window.print();
  } finally {
    window.setTimeout(limpiar, ESPERA_LIMPIEZA_MS);
  }
}
