import { EnConstruccion } from '../../components/EnConstruccion';

export default function PreguntarPage() {
  return <EnConstruccion titulo="Preguntar" />;
}
