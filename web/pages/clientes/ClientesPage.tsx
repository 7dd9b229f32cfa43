import { EnConstruccion } from '../../components/EnConstruccion';

export default function ClientesPage() {
  return <EnConstruccion titulo="Clientes" />;
}
