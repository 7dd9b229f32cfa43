import { EnConstruccion } from '../../components/EnConstruccion';

export default function NominaPage() {
  return <EnConstruccion titulo="Nómina" />;
}
