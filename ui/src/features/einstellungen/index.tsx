export { EinstellungenPage } from './EinstellungenPage';
