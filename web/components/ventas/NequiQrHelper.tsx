// The wallet-payment hint, shared by every charge sheet, with the split-payment sign they show.
import { ExternalLink, QrCode } from 'lucide-react';
import { ClayHelper } from '../ClayHelper';

export { SquareSplitHorizontal } from 'lucide-react';

const COMO_COMPROBAR = 'https://www.nequi.com.co/personas/seguridad';

/** Fake receipts look real: the cashier checks the payment in the wallet itself before handing over. */
export function NequiQrHelper() {
  return (
    <ClayHelper tone="warn" title="Verificá el pago, no el pantallazo">
      <div className="flex gap-2">
        <QrCode className="mt-0.5 h-4 w-4 flex-shrink-0" aria-hidden="true" />
        <div>
          <p>Existen apps falsas que generan comprobantes idénticos. Antes de entregar:</p>
          <ol className="mt-1 list-decimal space-y-0.5 pl-4">
            <li>Pedí al cliente abrir el comprobante en su Nequi (el QR vence en 5 min).</li>
            <li>
              En tu Nequi entrá a <strong>Comprobar un pago</strong> y escaneá ese QR.
            </li>
            <li>Nequi te dirá en segundos si el pago es real.</li>
          </ol>
          <a
            href={COMO_COMPROBAR}
            target="_blank"
            rel="noreferrer noopener"
            className="mt-1.5 inline-flex items-center gap-1 font-semibold underline"
          >
            Cómo comprobar un pago en Nequi
            <ExternalLink className="h-3.5 w-3.5" aria-hidden="true" />
          </a>
        </div>
      </div>
    </ClayHelper>
  );
}
