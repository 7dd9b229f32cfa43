import { EnConstruccion } from '../../components/EnConstruccion';

export default function RecurrentesPage() {
  return <EnConstruccion titulo="Recurrentes" />;
}
