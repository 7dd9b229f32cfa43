import { EnConstruccion } from '../../components/EnConstruccion';

export default function ProductosPage() {
  return <EnConstruccion titulo="Productos" />;
}
