// Forms and in-place edits with typed input at a lock, shared by the flows in
// Chromium and in the real window: each opens its form, types into it, and after
// locking and unlocking finds the record as it was and every typed value back in
// its field, open again and unsaved, with its name in the notice.

export const LOCK_PASSWORD = 'sperre-formulare-2024';
export const LOCK_PATIENT = { name: 'Ida Sperr', geburtsdatum: '1979-03-04', strasse: 'Weg 2', plz: '20095', ort: 'Hamburg' };

// An in-place field of a record's screen opened by its pencil: the record is read back by its id.
function inPlace(record, screen, label, typed, back) {
  const id = `:${record.toLowerCase()}Id`;
  return {
    form: `${record} bearbeiten: ${label}`,
    route: `#/${screen}/${id}`,
    edit: `${label} bearbeiten`,
    fields: [{ label, typed, ...(back ? { back } : {}) }],
    record: [`get_${record.toLowerCase()}`, { id }],
  };
}

// Per form: its name in the notice, where it opens (ids filled in by the flow), what opens it
// there (a button, or a tab then a button; `choose` a card and `then` a button in the dialog
// opened; `edit` the pencil of an in-place field), the fields
// with what is typed (`before`: buttons pressed first), and the read of the record the lock must
// leave as it was.
export const LOCKED_FORMS = [
  // In-place edits, half typed: none of them is written.
  inPlace('Patient', 'patienten', 'Name', 'Ida S'),
  inPlace('Patient', 'patienten', 'Geburtsdatum', '4.3.19', '04.03.2019'),
  inPlace('Patient', 'patienten', 'Steigerungsfaktor', '3'),
  inPlace('Patient', 'patienten', 'Telefon', '0176 99'),
  inPlace('Therapie', 'therapien', 'Notizen', 'Schlaf besser, Ther'),
  inPlace('Rechnung', 'rechnungen', 'Notizen', 'Zahlt in Ra'),
  {
    form: 'Neue Begründung',
    route: '#/rechnungen/neu?patientId=:patientId&sitzungen=:sitzungId&schritt=3',
    fields: [
      { label: 'Faktor', typed: '2,8', back: '2,80' },
      { before: ['Begründung: Begründung wählen...', 'Neue Begründung hinzufügen'], label: 'Neue Begründung', typed: 'Erhöhter Zeitauf' },
    ],
    record: ['get_begruendungen', {}],
  },
  {
    form: 'Neuer Patient',
    route: '#/patienten/neu',
    fields: [
      { label: 'Name', typed: 'Özlem Straßer' },
      { label: 'Telefon', typed: '0176 555 12' },
      { label: 'Geburtsdatum', typed: '1.2.80', back: '01.02.1980' },
    ],
    record: ['get_patients', {}],
  },
  {
    form: 'Neue Therapie',
    route: '#/patienten/:patientId',
    tab: /^Therapien/,
    open: 'Neue Therapie',
    fields: [
      { label: 'Diagnose (ICD-10)', typed: 'F32.1' },
      { label: 'Notizen', typed: 'Erstgespräch über Schlafprobleme' },
    ],
    record: ['get_therapien_by_patient', { patientId: ':patientId' }],
  },
  {
    form: 'Neuer Termin',
    route: '#/kalender',
    open: 'Neuer Termin',
    fields: [
      { label: 'Notiz (optional)', typed: 'Befund mitbringen' },
      { label: 'Dauer (Minuten)', typed: '75' },
    ],
  },
  {
    form: 'Zahlungserinnerung erstellen',
    route: '#/rechnungen/:rechnungId',
    open: 'Zahlungserinnerung erstellen',
    fields: [{ label: 'Notizen', typed: 'Telefonisch angekündigt' }],
    record: ['get_mahnungen_by_rechnung', { rechnungId: ':rechnungId' }],
  },
  {
    form: 'Sitzungen zur Rechnung hinzufügen',
    route: '#/rechnungen/:draftId',
    open: 'Sitzung hinzufügen',
    choose: 'session-card',
    then: 'Weiter',
    fields: [{ label: 'Faktor', typed: '2,8', back: '2,80' }],
    record: ['get_rechnungs_positionen', { rechnungId: ':draftId' }],
  },
  {
    form: 'Praxisstammdaten',
    route: '#/einstellungen',
    fields: [{ label: 'Praxisname', typed: 'Praxis am Südufer' }],
    record: ['get_praxis_stammdaten', {}],
  },
  {
    form: 'Neuer GOÄ-Tarif',
    route: '#/einstellungen',
    tab: 'GOÄ-Tarife',
    open: 'Neuer Tarif',
    fields: [
      { label: 'GOÄ-Code', typed: '871' },
      { label: 'Beschreibung', typed: 'Gruppentherapie groß' },
    ],
    record: ['get_goa_tarife', {}],
  },
  {
    form: 'Support-Ticket',
    route: '#/einstellungen',
    tab: 'Support',
    fields: [{ label: 'Problembeschreibung', typed: 'Der Drucker druckt Umlaute falsch' }],
  },
  {
    form: 'Neue Rechnung',
    route: '#/rechnungen/neu?patientId=:patientId&sitzungen=:sitzungId&schritt=3',
    // The wizard's positions: the factor survives in the address.
    fields: [{ label: 'Faktor', typed: '2,8', back: '2,80' }],
    inAddress: true,
  },
];

// Page script: the value of the control a label names, whether by a <label> or aria-label.
export const VALUE_BY_LABEL = `
  const want = arguments[0];
  const label = [...document.querySelectorAll('label')].find(
    (l) => l.textContent.replace(/\\s*\\*\\s*$/, '').trim() === want,
  );
  const input = (label && document.getElementById(label.htmlFor)) || document.querySelector('[aria-label="' + want + '"]');
  return input ? input.value : null;
`;
