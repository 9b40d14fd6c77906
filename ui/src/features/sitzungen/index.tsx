export { SitzungDetailPage } from './SitzungDetailPage';
export { SitzungDokumentationPage } from './SitzungDokumentationPage';
export { SitzungenPage } from './SitzungenPage';
