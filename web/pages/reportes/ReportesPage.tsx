import { EnConstruccion } from '../../components/EnConstruccion';

export default function ReportesPage() {
  return <EnConstruccion titulo="Reportes" />;
}
