export { DokumentePage } from './DokumentePage';
export { DokumentNeuPage } from './DokumentNeuPage';
export { DokumentDetailPage } from './DokumentDetailPage';
