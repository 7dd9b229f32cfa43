import { EnConstruccion } from '../../components/EnConstruccion';

export default function FacturasPage() {
  return <EnConstruccion titulo="Facturas" />;
}
