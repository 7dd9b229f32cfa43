import { EnConstruccion } from '../../components/EnConstruccion';

export default function MenuPage() {
  return <EnConstruccion titulo="Menú" />;
}
