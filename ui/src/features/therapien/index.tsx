export { TherapienPage } from './TherapienPage';
export { TherapieDetailPage } from './TherapieDetailPage';
