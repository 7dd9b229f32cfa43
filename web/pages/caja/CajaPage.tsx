import { EnConstruccion } from '../../components/EnConstruccion';

export default function CajaPage() {
  return <EnConstruccion titulo="Caja" />;
}
