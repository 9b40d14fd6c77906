// Turns the value a failed command rejects with into a German title and message.
// A failed body rejects with an AppError object; a call the host refuses before
// the body runs rejects with a plain text, which reads as an Internal error.
import type { AppErrorType, AppErrorValue } from '../api/types';

const UNKNOWN = 'Ein unbekannter Fehler ist aufgetreten.';

const TEXTS: Partial<Record<AppErrorType, { title: string; message: string }>> = {
  DatabaseNotInitialized: {
    title: 'Datenbank nicht bereit',
    message: 'Die Datenbank wurde noch nicht eingerichtet. Bitte entsperren Sie zuerst die Datenbank.',
  },
  DatabaseConnection: {
    title: 'Verbindungsfehler',
    message: 'Verbindung zur Datenbank fehlgeschlagen. Bitte starten Sie die Anwendung neu.',
  },
  DatabaseLockFailed: {
    title: 'Datenbank gesperrt',
    message: 'Die Datenbank ist gesperrt. Bitte versuchen Sie es erneut.',
  },
  Sql: { title: 'Datenbankfehler', message: 'Ein Datenbankfehler ist aufgetreten.' },
  NotFound: { title: 'Nicht gefunden', message: 'Der angeforderte Eintrag wurde nicht gefunden.' },
  Validation: { title: 'Eingabefehler', message: 'Die Eingabe ist ungültig.' },
  ConstraintViolation: { title: 'Duplikat', message: 'Ein Eintrag mit diesen Daten existiert bereits.' },
  FileSystem: {
    title: 'Dateifehler',
    message: 'Fehler beim Zugriff auf das Dateisystem. Bitte prüfen Sie die Berechtigungen.',
  },
  PathResolution: { title: 'Pfadfehler', message: 'Der Dateipfad konnte nicht gefunden werden.' },
  WrongPassword: { title: 'Falsches Passwort', message: 'Das Passwort ist falsch. Bitte versuchen Sie es erneut.' },
  Crypto: { title: 'Verschlüsselungsfehler', message: 'Ein Verschlüsselungsfehler ist aufgetreten.' },
  PdfGeneration: {
    title: 'PDF-Fehler',
    message: 'Die PDF-Datei konnte nicht erstellt werden. Bitte prüfen Sie die Vorlagen.',
  },
  BusinessRule: { title: 'Nicht erlaubt', message: 'Diese Aktion ist nicht erlaubt.' },
  InvalidState: { title: 'Ungültiger Zustand', message: 'Diese Aktion ist im aktuellen Zustand nicht möglich.' },
  Internal: {
    title: 'Interner Fehler',
    message: 'Ein interner Fehler ist aufgetreten. Bitte kontaktieren Sie den Support.',
  },
  Serialization: { title: 'Verarbeitungsfehler', message: 'Die Daten konnten nicht verarbeitet werden.' },
  Network: { title: 'Fehler', message: UNKNOWN },
  SupportService: { title: 'Fehler', message: UNKNOWN },
};

function isAppError(value: unknown): value is AppErrorValue {
  return typeof value === 'object' && value !== null && 'type' in value;
}

// A text is either the JSON of an AppError, another JSON value (not an error we
// know), or no JSON at all: a message of its own, shown as an Internal error.
function fromText(text: string): AppErrorValue | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { type: 'Internal', details: text };
  }
  return isAppError(parsed) ? parsed : undefined;
}

export function parseAppError(value: unknown): AppErrorValue | undefined {
  if (value === undefined || value === null) return undefined;
  if (isAppError(value)) return value;
  if (typeof value === 'string') return fromText(value);
  if (value instanceof Error) return fromText(value.message);
  return undefined;
}

export function getErrorTitle(value: unknown): string {
  const error = parseAppError(value);
  return (error && TEXTS[error.type]?.title) ?? 'Fehler';
}

export function getErrorMessage(value: unknown): string {
  const error = parseAppError(value);
  if (!error) return UNKNOWN;
  const details = error.details;
  const own = TEXTS[error.type]?.message ?? UNKNOWN;
  switch (error.type) {
    case 'ConstraintViolation':
      if (typeof details === 'string') {
        if (details.includes('UNIQUE')) return 'Ein Eintrag mit diesem Wert existiert bereits.';
        if (details.includes('FOREIGN KEY')) return 'Dieser Eintrag kann nicht gelöscht werden, da er noch verwendet wird.';
      }
      return own;
    case 'Validation':
      // Long or technical texts are not for the user.
      return typeof details === 'string' && details.length < 200 && !details.includes('Error') ? details : own;
    case 'NotFound': {
      const entity = (details as { entity?: unknown } | undefined)?.entity;
      if (typeof entity === 'string' && entity) return `${entity === 'Record' ? 'Eintrag' : entity} wurde nicht gefunden.`;
      return own;
    }
    case 'BusinessRule':
    case 'InvalidState':
      return typeof details === 'string' ? details : own;
    default:
      return own;
  }
}

/**
 * The text for a failed action: the back end's own German text when it refused by a
 * rule or a check of the input, else the action's fixed text.
 */
export function refusalOr(value: unknown, fallback: string): string {
  const type = parseAppError(value)?.type;
  return type === 'BusinessRule' || type === 'Validation' || type === 'InvalidState' ? getErrorMessage(value) : fallback;
}
