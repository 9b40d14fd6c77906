// Screens still to come: each route shows its title until the screen is built.
import { PlaceholderPage } from '../../components/PlaceholderPage';

export const SitzungenPage = () => <PlaceholderPage title="Sitzungen" />;
export const SitzungDetailPage = () => <PlaceholderPage title="Sitzung" />;
export const SitzungDokumentationPage = () => <PlaceholderPage title="Dokumentation" />;
