// Screens still to come: each route shows its title until the screen is built.
import { PlaceholderPage } from '../../components/PlaceholderPage';

export const DokumentePage = () => <PlaceholderPage title="Dokumente" />;
export const DokumentNeuPage = () => <PlaceholderPage title="Neues Dokument" />;
export const DokumentDetailPage = () => <PlaceholderPage title="Dokument" />;
