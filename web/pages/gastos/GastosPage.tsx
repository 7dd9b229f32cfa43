import { EnConstruccion } from '../../components/EnConstruccion';

export default function GastosPage() {
  return <EnConstruccion titulo="Gastos" />;
}
