export { DashboardPage } from './DashboardPage';
export { seedStandInDashboard } from './standIn';
