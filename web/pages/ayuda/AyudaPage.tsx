import { EnConstruccion } from '../../components/EnConstruccion';

export default function AyudaPage() {
  return <EnConstruccion titulo="Ayuda" />;
}
