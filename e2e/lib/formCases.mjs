// Wrong entries per kind of form field, shared by the flows in Chromium and in
// the real window: each keeps its typed text and shows its German message
// under the field, and the form sends nothing.

export const FORMS_PASSWORD = 'formulare-2024';
export const FORMS_PATIENT = { name: 'Ida Winter', geburtsdatum: '1979-03-04', strasse: 'Weg 2', plz: '20095', ort: 'Hamburg' };

// Per form: where it opens, what to click to open it, its submit button, the
// command it must not send, and the fields with what is typed and the message.
export const WRONG_INPUTS = [
  {
    form: 'Neuer Patient',
    route: '#/patienten/neu',
    submit: 'Patient anlegen',
    command: 'create_patient',
    fields: [
      { kind: 'required text', label: 'Straße', typed: '', message: 'Straße muss mindestens 3 Zeichen haben' },
      { kind: 'date', label: 'Geburtsdatum', typed: '31.02.1980', message: 'Ungültiges Datum' },
      { kind: 'number', label: 'Steigerungsfaktor', typed: 'abc', message: 'Bitte eine Zahl eingeben' },
    ],
  },
  {
    form: 'Neue Therapie',
    route: 'patient', // the patient's page, tab "Therapien", "Neue Therapie"
    submit: 'Therapie anlegen',
    command: 'create_therapie',
    fields: [
      { kind: 'date', label: 'Startdatum', typed: '32.13.2026', message: 'Ungültiges Datum' },
      { kind: 'number', label: 'Geplante Sitzungen', typed: 'zwei', message: 'Bitte eine Zahl eingeben' },
      { kind: 'ICD-10', label: 'Diagnose (ICD-10)', typed: 'xyz', message: 'Ungültiger ICD-10-Code (z.B. F41.1)' },
    ],
  },
  {
    form: 'Neuer Termin',
    route: '#/kalender',
    open: 'Neuer Termin',
    submit: 'Erstellen',
    command: 'create_termin',
    fields: [
      { kind: 'date', label: 'Datum', typed: '31.02.2026', message: 'Ungültiges Datum' },
      { kind: 'time', label: 'Uhrzeit', typed: '25:99', message: 'Ungültige Uhrzeit (HH:MM)' },
      { kind: 'number', label: 'Dauer (Minuten)', typed: 'vierzehn', message: 'Bitte eine Zahl eingeben' },
      // Beyond the limit the page shares with the back end.
      {
        kind: 'overlong text',
        label: 'Notiz (optional)',
        typed: 'x'.repeat(2001),
        message: 'Zu lang: höchstens 2.000 Zeichen (eingegeben: 2.001)',
      },
    ],
  },
  {
    form: 'Praxisstammdaten',
    route: '#/einstellungen',
    submit: 'Speichern',
    command: 'save_praxis_stammdaten',
    fields: [
      { kind: 'required text', label: 'Praxisname', typed: '', message: 'Bitte ausfüllen' },
      { kind: 'number', label: 'Zahlungsfrist (Tage)', typed: '', message: 'Bitte ausfüllen' },
      { kind: 'number', label: 'Mahnfrist (Tage)', typed: 'vierzehn', message: 'Bitte eine Zahl eingeben' },
      { kind: 'amount', label: 'Gebühr 2. Mahnung', typed: 'fünf', message: 'Bitte einen Betrag in Euro eingeben (z.B. 12,50)' },
      { kind: 'time', label: 'Arbeitszeit Beginn', typed: '25:99', message: 'Ungültige Uhrzeit (HH:MM)' },
    ],
  },
];

// Page script: the value of the control a label names (the label's text
// without its required mark) and the message under it. Runs in either engine.
export const FIELD_STATE = `
  const want = arguments[0];
  const label = [...document.querySelectorAll('label')].find(
    (l) => l.textContent.replace(/\\s*\\*\\s*$/, '').trim() === want,
  );
  const input = label && document.getElementById(label.htmlFor);
  if (!input) return null;
  const error = document.getElementById(input.id + '-error');
  return { value: input.value, message: error ? error.textContent : null, invalid: input.getAttribute('aria-invalid') };
`;

// Page script: the browser's own validation would refuse nothing (every form
// checks by itself), so no native bubble can appear.
export const NATIVE_CHECKS_OFF = `
  return [...document.querySelectorAll('form')].every((f) => f.noValidate);
`;

// Slips that would lose typed input, per form: where it opens (ids filled in by the flow, or
// the clicks that lead there), what opens it (a tab, then a button), one field with what is typed, and the slips tried
// there. Each asks first; "Weiter bearbeiten" keeps the input where it was.
export const SLIPS = [
  {
    form: 'Neuer Termin',
    route: '#/kalender',
    open: 'Neuer Termin',
    field: 'Notiz (optional)',
    slips: ['Escape', 'click beside', 'reload'],
  },
  {
    form: 'Neue Therapie',
    route: '#/patienten/:patientId',
    tab: /^Therapien/,
    open: 'Neue Therapie',
    field: 'Notizen',
    slips: ['Escape', 'click beside'],
  },
  {
    form: 'Zahlungserinnerung erstellen',
    route: '#/rechnungen/:rechnungId',
    open: 'Zahlungserinnerung erstellen',
    field: 'Notizen',
    slips: ['Escape', 'click beside'],
  },
  { form: 'Neuer GOÄ-Tarif', route: '#/einstellungen', tab: 'GOÄ-Tarife', open: 'Neuer Tarif', field: 'Beschreibung', slips: ['Escape'] },
  // Back returns to a screen the page itself went from (a link, a button): the way there is clicked.
  { form: 'Neuer Patient', via: [{ link: 'Patienten' }, { button: 'Neuer Patient' }], field: 'Name', slips: ['sidebar', 'Back', 'reload'] },
  {
    form: 'Neues Dokument',
    via: [{ link: 'Dokumente' }, { button: 'Neues Dokument' }, { choice: 'patient-choice' }],
    field: 'Betreff',
    slips: ['sidebar', 'Back', 'reload'],
  },
  { form: 'Praxisstammdaten', route: '#/einstellungen', field: 'Praxisname', slips: ['sidebar', 'reload'] },
  { form: 'Support-Ticket', route: '#/einstellungen', tab: 'Support', field: 'Problembeschreibung', slips: ['sidebar'] },
  {
    form: 'Sitzungen zur Rechnung hinzufügen',
    route: '#/rechnungen/:draftId',
    via: [{ button: 'Sitzung hinzufügen' }, { choice: 'session-card' }, { button: 'Weiter' }],
    field: 'Faktor',
    typed: '2,8',
    back: '2,80',
    slips: ['Escape', 'click beside'],
  },
  // Choosing another patient for a letter keeps the letter as typed, without a question.
  {
    form: 'Neues Dokument: Patient ändern',
    via: [{ link: 'Dokumente' }, { button: 'Neues Dokument' }, { choice: 'patient-choice' }],
    field: 'Betreff',
    slips: ['Patient ändern', 'sidebar'],
  },
  {
    form: 'Dokument bearbeiten',
    via: [{ link: 'Dokumente' }, { choice: 'letter-card' }, { button: 'Bearbeiten' }],
    field: 'Betreff',
    // Back leaves only the address's "edit".
    slips: ['Abbrechen', 'Abbrechen (unten)', 'Back', 'sidebar'],
  },
  {
    form: 'Patient bearbeiten: Telefon',
    route: '#/patienten/:patientId',
    edit: 'Telefon bearbeiten',
    field: 'Telefon',
    slips: ['sidebar'],
  },
  {
    form: 'Rechnung bearbeiten: Notizen',
    route: '#/rechnungen/:rechnungId',
    edit: 'Notizen bearbeiten',
    field: 'Notizen',
    slips: ['sidebar'],
  },
];
