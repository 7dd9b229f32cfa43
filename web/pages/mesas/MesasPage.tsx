import { EnConstruccion } from '../../components/EnConstruccion';

export default function MesasPage() {
  return <EnConstruccion titulo="Mesas" />;
}
