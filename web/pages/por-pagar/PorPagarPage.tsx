import { EnConstruccion } from '../../components/EnConstruccion';

export default function PorPagarPage() {
  return <EnConstruccion titulo="Por pagar" />;
}
