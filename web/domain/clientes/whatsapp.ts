// WhatsApp click-to-chat links for customers' phones. Colombian mobiles have ten digits; the
// country code 57 goes in front unless the number already carries it.

/** The click-to-chat service; the number goes in the path and the message in `text`. */
export const WHATSAPP_CHAT = 'https://wa.me/';

/** The number to chat with, or null when the phone has fewer than ten digits. */
export function numeroWhatsApp(telefono: string | null | undefined): string | null {
  const digitos = (telefono ?? '').replace(/\D/g, '');
  if (digitos.length < 10) return null;
  return digitos.startsWith('57') ? digitos : `57${digitos}`;
}

/** The chat address for `numero`, with `mensaje` prefilled when given. */
export function enlaceWhatsApp(numero: string, mensaje?: string): string {
  const base = `${WHATSAPP_CHAT}${numero}`;
  return mensaje === undefined ? base : `${base}?text=${encodeURIComponent(mensaje)}`;
}
