export { PatientenPage } from './PatientenPage';
export { PatientNeuPage } from './PatientNeuPage';
export { PatientDetailPage } from './PatientDetailPage';
