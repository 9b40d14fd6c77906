// Imported first by the page's entry: module scripts run in import order, so the
// gate's first check leaves before the rest of the page is evaluated.
import { startFirstCheck } from './firstCheck';

startFirstCheck();
