import { EnConstruccion } from '../../components/EnConstruccion';

export default function CarteraPage() {
  return <EnConstruccion titulo="Cartera" />;
}
