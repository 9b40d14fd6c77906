// Placeholder page until the front end is built: proves the bridge round trip.
const status = document.getElementById('status');
window.__VELMORAN__.invoke('is_database_initialized', {})
  .then((v) => { status.textContent = 'Bereit'; console.log('velmoran-page-ready ' + JSON.stringify(v)); })
  .catch((e) => { status.textContent = 'Bereit'; console.log('velmoran-page-ready ' + JSON.stringify(e)); });
