import { EnConstruccion } from '../../components/EnConstruccion';

export default function CertificadosPage() {
  return <EnConstruccion titulo="Certificados" />;
}
