import { EnConstruccion } from '../../components/EnConstruccion';

export default function DashboardPage() {
  return <EnConstruccion titulo="Inicio" />;
}
