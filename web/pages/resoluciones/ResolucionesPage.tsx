import { EnConstruccion } from '../../components/EnConstruccion';

export default function ResolucionesPage() {
  return <EnConstruccion titulo="Resoluciones DIAN" />;
}
