import { EnConstruccion } from '../../components/EnConstruccion';

export default function InventarioPage() {
  return <EnConstruccion titulo="Inventario" />;
}
