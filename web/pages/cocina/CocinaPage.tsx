import { EnConstruccion } from '../../components/EnConstruccion';

export default function CocinaPage() {
  return <EnConstruccion titulo="Cocina" />;
}
