import { EnConstruccion } from '../../components/EnConstruccion';

export default function ProveedoresPage() {
  return <EnConstruccion titulo="Proveedores" />;
}
