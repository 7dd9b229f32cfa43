import { EnConstruccion } from '../../components/EnConstruccion';

export default function FacturaDetallePage() {
  return <EnConstruccion titulo="Factura" />;
}
