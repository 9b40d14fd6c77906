import { describe, expect, it } from 'vitest';

import { getErrorMessage, getErrorTitle, parseAppError } from '../src/lib/errors';

const UNKNOWN = 'Ein unbekannter Fehler ist aufgetreten.';

describe('error display', () => {
  // [failure value, title, message]
  const cases: Array<[string, unknown, string, string]> = [
    [
      'DatabaseNotInitialized',
      { type: 'DatabaseNotInitialized' },
      'Datenbank nicht bereit',
      'Die Datenbank wurde noch nicht eingerichtet. Bitte entsperren Sie zuerst die Datenbank.',
    ],
    [
      'DatabaseConnection',
      { type: 'DatabaseConnection', details: 'pool timed out' },
      'Verbindungsfehler',
      'Verbindung zur Datenbank fehlgeschlagen. Bitte starten Sie die Anwendung neu.',
    ],
    [
      'DatabaseLockFailed',
      { type: 'DatabaseLockFailed' },
      'Datenbank gesperrt',
      'Die Datenbank ist gesperrt. Bitte versuchen Sie es erneut.',
    ],
    ['Sql', { type: 'Sql', details: 'no such table: x' }, 'Datenbankfehler', 'Ein Datenbankfehler ist aufgetreten.'],
    ['NotFound Record', { type: 'NotFound', details: { entity: 'Record', id: 0 } }, 'Nicht gefunden', 'Eintrag wurde nicht gefunden.'],
    ['NotFound Termin', { type: 'NotFound', details: { entity: 'Termin', id: 4 } }, 'Nicht gefunden', 'Termin wurde nicht gefunden.'],
    [
      'NotFound without entity',
      { type: 'NotFound', details: { id: 4 } },
      'Nicht gefunden',
      'Der angeforderte Eintrag wurde nicht gefunden.',
    ],
    ['Validation short', { type: 'Validation', details: 'Name fehlt' }, 'Eingabefehler', 'Name fehlt'],
    ['Validation long', { type: 'Validation', details: 'x'.repeat(250) }, 'Eingabefehler', 'Die Eingabe ist ungültig.'],
    ['Validation 199 chars', { type: 'Validation', details: 'y'.repeat(199) }, 'Eingabefehler', 'y'.repeat(199)],
    ['Validation 200 chars', { type: 'Validation', details: 'y'.repeat(200) }, 'Eingabefehler', 'Die Eingabe ist ungültig.'],
    ['Validation technical', { type: 'Validation', details: 'Error: bad field' }, 'Eingabefehler', 'Die Eingabe ist ungültig.'],
    [
      'ConstraintViolation UNIQUE',
      { type: 'ConstraintViolation', details: 'UNIQUE constraint failed: begruendungen.text' },
      'Duplikat',
      'Ein Eintrag mit diesem Wert existiert bereits.',
    ],
    [
      'ConstraintViolation FOREIGN KEY',
      { type: 'ConstraintViolation', details: 'FOREIGN KEY constraint failed' },
      'Duplikat',
      'Dieser Eintrag kann nicht gelöscht werden, da er noch verwendet wird.',
    ],
    [
      'ConstraintViolation other',
      { type: 'ConstraintViolation', details: 'CHECK constraint failed' },
      'Duplikat',
      'Ein Eintrag mit diesen Daten existiert bereits.',
    ],
    [
      'FileSystem',
      { type: 'FileSystem', details: 'denied' },
      'Dateifehler',
      'Fehler beim Zugriff auf das Dateisystem. Bitte prüfen Sie die Berechtigungen.',
    ],
    ['PathResolution', { type: 'PathResolution', details: 'x' }, 'Pfadfehler', 'Der Dateipfad konnte nicht gefunden werden.'],
    ['WrongPassword', { type: 'WrongPassword' }, 'Falsches Passwort', 'Das Passwort ist falsch. Bitte versuchen Sie es erneut.'],
    ['Crypto', { type: 'Crypto', details: 'x' }, 'Verschlüsselungsfehler', 'Ein Verschlüsselungsfehler ist aufgetreten.'],
    [
      'PdfGeneration',
      { type: 'PdfGeneration', details: 'x' },
      'PDF-Fehler',
      'Die PDF-Datei konnte nicht erstellt werden. Bitte prüfen Sie die Vorlagen.',
    ],
    [
      'BusinessRule',
      { type: 'BusinessRule', details: 'Nur Entwürfe können gelöscht werden.' },
      'Nicht erlaubt',
      'Nur Entwürfe können gelöscht werden.',
    ],
    ['BusinessRule without text', { type: 'BusinessRule' }, 'Nicht erlaubt', 'Diese Aktion ist nicht erlaubt.'],
    ['InvalidState', { type: 'InvalidState', details: 'Diktat läuft bereits' }, 'Ungültiger Zustand', 'Diktat läuft bereits'],
    ['Network', { type: 'Network', details: 'timeout' }, 'Fehler', UNKNOWN],
    ['SupportService', { type: 'SupportService', details: 'no key' }, 'Fehler', UNKNOWN],
    [
      'Internal',
      { type: 'Internal', details: 'not implemented' },
      'Interner Fehler',
      'Ein interner Fehler ist aufgetreten. Bitte kontaktieren Sie den Support.',
    ],
    ['Serialization', { type: 'Serialization', details: 'x' }, 'Verarbeitungsfehler', 'Die Daten konnten nicht verarbeitet werden.'],
    ['unknown type', { type: 'Whatever' }, 'Fehler', UNKNOWN],
    // Plain-text rejections: the host's refusal of an argument, JSON texts, and a script exception.
    [
      'refused argument text',
      'invalid args `id` for command `get_patient`: missing field',
      'Interner Fehler',
      'Ein interner Fehler ist aufgetreten. Bitte kontaktieren Sie den Support.',
    ],
    ['AppError as JSON text', '{"type":"WrongPassword"}', 'Falsches Passwort', 'Das Passwort ist falsch. Bitte versuchen Sie es erneut.'],
    ['JSON text without type', '{"message":"x"}', 'Fehler', UNKNOWN],
    ['JSON number text', '42', 'Fehler', UNKNOWN],
    [
      'script exception',
      new Error('Mikrofon nicht verfügbar'),
      'Interner Fehler',
      'Ein interner Fehler ist aufgetreten. Bitte kontaktieren Sie den Support.',
    ],
    [
      'script exception with AppError JSON',
      new Error('{"type":"Sql","details":"x"}'),
      'Datenbankfehler',
      'Ein Datenbankfehler ist aufgetreten.',
    ],
    ['undefined', undefined, 'Fehler', UNKNOWN],
    ['null', null, 'Fehler', UNKNOWN],
    ['number', 17, 'Fehler', UNKNOWN],
  ];

  it.each(cases)('%s', (_name, value, title, message) => {
    expect(getErrorTitle(value)).toBe(title);
    expect(getErrorMessage(value)).toBe(message);
  });

  it('reads a non-JSON text as Internal with the text as details', () => {
    expect(parseAppError('Command get_patientz not found')).toEqual({
      type: 'Internal',
      details: 'Command get_patientz not found',
    });
    expect(parseAppError(new Error('boom'))).toEqual({ type: 'Internal', details: 'boom' });
  });
});
