import { EnConstruccion } from '../../components/EnConstruccion';

export default function ClienteDetallePage() {
  return <EnConstruccion titulo="Cliente" />;
}
