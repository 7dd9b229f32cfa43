import { EnConstruccion } from '../../components/EnConstruccion';

export default function BancoPage() {
  return <EnConstruccion titulo="Banco" />;
}
