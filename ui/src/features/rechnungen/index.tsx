// Screens still to come: each route shows its title until the screen is built.
import { PlaceholderPage } from '../../components/PlaceholderPage';

export const RechnungenPage = () => <PlaceholderPage title="Rechnungen" />;
export const RechnungNeuPage = () => <PlaceholderPage title="Neue Rechnung" />;
export const RechnungDetailPage = () => <PlaceholderPage title="Rechnung" />;
