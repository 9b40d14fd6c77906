// Screens still to come: each route shows its title until the screen is built.
import { PlaceholderPage } from '../../components/PlaceholderPage';

export const KalenderPage = () => <PlaceholderPage title="Kalender" />;
