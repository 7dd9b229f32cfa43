import { EnConstruccion } from '../../components/EnConstruccion';

export default function ComandaPage() {
  return <EnConstruccion titulo="Comanda" />;
}
