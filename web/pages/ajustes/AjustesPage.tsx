import { EnConstruccion } from '../../components/EnConstruccion';

export default function AjustesPage() {
  return <EnConstruccion titulo="Ajustes" />;
}
