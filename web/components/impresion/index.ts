export { FacturaA4 } from './FacturaA4';
export { TicketFactura } from './TicketFactura';
export { imprimirTicket, ID_ESTILO_TICKET, CLASE_IMPRIMIENDO_TICKET } from './imprimirTicket';
