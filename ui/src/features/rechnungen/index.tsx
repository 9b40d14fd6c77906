// The invoice screens of the routes /rechnungen, /rechnungen/neu and /rechnungen/:id.
export { RechnungenPage } from './RechnungenPage';
export { RechnungNeuPage } from './RechnungNeuPage';
export { RechnungDetailPage } from './RechnungDetailPage';
