export { KalenderPage } from './KalenderPage';
