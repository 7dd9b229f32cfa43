import { EnConstruccion } from '../../components/EnConstruccion';

export default function CotizacionesPage() {
  return <EnConstruccion titulo="Cotizaciones" />;
}
