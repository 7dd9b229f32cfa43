import { EnConstruccion } from '../../components/EnConstruccion';

export default function PosPage() {
  return <EnConstruccion titulo="Vender" />;
}
