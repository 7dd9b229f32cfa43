import { EnConstruccion } from '../../components/EnConstruccion';

export default function MargenesPage() {
  return <EnConstruccion titulo="Márgenes" />;
}
