/*
 * Fills a store that has no patients with a demo practice: patients, therapies, appointments,
 * sessions and one practice row. The entry point counts the patients, opens a transaction, lets
 * one function do all the inserts and commits only if it succeeded. Rows refer to each other by
 * number, so the order of the inserts matters: patients, then therapies, then each appointment
 * before its session. Apart from one ended therapy with fixed dates, everything is dated relative
 * to the local day, so the demo has a past and planned appointments whenever it is run.
 */
#include "commands/seed/seed.hpp"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "db/patient_search.hpp"
#include "db/query.hpp"
#include "db/sqlite.hpp"
#include "host/clock.hpp"

namespace velmoran::commands::seed {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using OptText = std::optional<std::string>;

// Formats a day as the zero-padded text the inserts store, so date(2017, 2, 6) becomes
// "2017-02-06". The padding makes text order equal date order for four-digit years.
std::string iso(sys_days d) {
  const std::chrono::year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// Takes the calendar day from local time, so the day changes at local midnight and not at UTC
// midnight. `tm_year` counts from 1900 and `tm_mon` from 0, hence the two corrections. The result
// is a pure day count: adding days to it is not affected by clock changes.
sys_days local_today() {
  const std::time_t now = host::now_seconds();
  std::tm tm{};
  localtime_r(&now, &tm);
  return sys_days{std::chrono::year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday};
}

// Does not check the date, so pass only days that exist.
sys_days date(int y, unsigned m, unsigned d) { return sys_days{std::chrono::year{y} / m / d}; }

// --- Session notes of the two long series (fictitious) ---------------------------

const char* const kNotes4[15] = {
    "ERSTGESPRÄCH UND ANAMNESE\n\nAnlass: Verkehrsunfall vor vier Monaten als Beifahrer. Seitdem Albträume, "
    "Vermeidung von Autofahrten, erhöhte Schreckhaftigkeit.\n\nBefund: wach, orientiert, affektiv deutlich belastet, "
    "kein Anhalt für Suizidalität.\n\nPlanung: Psychoedukation, Stabilisierung, danach traumafokussierte Arbeit.",
    "Psychoedukation zu Traumafolgestörungen. Patient erkennt seine Reaktionen als verständliche Folge wieder.",
    "Einübung einer Atemtechnik und des sicheren inneren Ortes. Gute Mitarbeit.",
    "Besprechung des Schlafprotokolls. Albträume weiterhin drei- bis viermal pro Woche.",
    "BEGINN TRAUMAKONFRONTATION - Narrative Exposition Sitzung 1\n\nDer Unfallhergang wird in der Gegenwartsform "
    "erzählt. Höchste Belastung beim Moment des Aufpralls (SUD 85). Am Ende der Sitzung SUD 50.\n\n"
    "Hausaufgabe: Aufnahme der Erzählung täglich anhören.",
    "Fortsetzung der Exposition. Belastung beim Anhören der Aufnahme deutlich geringer.",
    "KOGNITIVE UMSTRUKTURIERUNG - Bearbeitung Schuldgedanken\n\nZentraler Gedanke: \"Ich hätte den Fahrer "
    "warnen müssen.\" Sammlung von Belegen und Gegenbelegen; Rückschaufehler besprochen.\n\nÜberzeugung vorher "
    "80 %, nachher 40 %.",
    "Erste kurze Fahrt als Beifahrer auf bekannter Strecke, Anspannung mittel, gut bewältigt.",
    "Weitere Fahrten in steigender Länge. Vermeidung nimmt ab.",
    "Rückfallgedanken nach Medienbericht über einen Unfall besprochen; Einsatz der Stabilisierungsübungen.",
    "Schlaf deutlich gebessert, Albträume noch etwa einmal pro Woche.",
    "Thema Arbeitsplatz: Wiederaufnahme der Tätigkeit in Teilzeit geplant.",
    "Stufenweise Wiedereingliederung begonnen, erste Woche gut verlaufen.",
    "Bearbeitung von Reizbarkeit im familiären Umfeld, Gespräch mit der Partnerin geplant.",
    "Zwischenbilanz: deutliche Besserung aller Bereiche, Fortsetzung der Exposition in vivo.",
};
// note4 cycles through these from the sixteenth session on with `j % 4`; the divisor must follow
// the array's size.
const char* const kShort4[4] = {
    "Stabile Woche. Fortführung der Expositionsübungen im Alltag.",
    "Besprechung der Fahrten der letzten Woche, Anspannung gering.",
    "Arbeit an Ressourcen und Freizeitgestaltung.",
    "Kurze Verschlechterung nach Stress am Arbeitsplatz, gut aufgefangen.",
};
// Read in order by note5 for the first fifteen sessions, so the position in the array is the
// session's place in the series.
const char* const kNotes5[15] = {
    "WIEDERVORSTELLUNG NACH 5 JAHREN - Erstgespräch neue depressive Episode\n\nSeit drei Monaten gedrückte "
    "Stimmung, Antriebsmangel, Ein- und Durchschlafstörungen. Auslöser: hohe Arbeitsbelastung und Konflikte in "
    "der Partnerschaft.\n\nKein Anhalt für akute Suizidalität. Planung: Aktivitätenaufbau, kognitive Arbeit.",
    "Erstellung eines Wochenplans mit angenehmen Aktivitäten.",
    "Besprechung des Wochenplans; zwei von fünf geplanten Aktivitäten umgesetzt.",
    "Einführung des Gedankenprotokolls.",
    "Auswertung der Gedankenprotokolle, typische Denkfehler benannt.",
    "BEARBEITUNG PERFEKTIONISMUS UND ARBEITSSITUATION\n\nHohe eigene Ansprüche (\"Fehler darf ich mir nicht "
    "erlauben\"). Verhaltensexperiment: eine Aufgabe bewusst mit 80 % erledigen.\n\nVorbereitung eines Gesprächs "
    "mit der Vorgesetzten über die Arbeitsmenge.",
    "Rückmeldung zum Verhaltensexperiment: keine negativen Folgen, Entlastung spürbar.",
    "Schlafhygiene besprochen, feste Aufstehzeit vereinbart.",
    "Stimmung leicht gebessert, Antrieb morgens weiterhin gering.",
    "PARTNERSCHAFTSTHEMA - Paardynamik und Kommunikation\n\nWiederkehrende Konflikte um Aufgabenverteilung. "
    "Übung von Ich-Botschaften im Rollenspiel.\n\nDer Patient möchte ein klärendes Gespräch zu Hause führen.",
    "Gespräch mit der Partnerin geführt, als hilfreich erlebt.",
    "Achtsamkeitsübung eingeführt, tägliche kurze Praxis vereinbart.",
    "Belastung durch Projektabschluss, Stimmung kurzzeitig schlechter.",
    "NACHBESPRECHUNG ARBEITSGESPRÄCH - Wichtiger Fortschritt\n\nDas Gespräch mit der Vorgesetzten hat "
    "stattgefunden; Aufgaben werden neu verteilt. Der Patient erlebt sich als selbstwirksam.\n\nWeiteres "
    "Vorgehen: Festigung und Ausbau der Erholungszeiten.",
    "Stimmung stabiler, erste Wochenenden ohne Arbeit.",
};
// Five texts for a cycle of six: note5 answers the sixth step with a text of its own.
const char* const kShort5[5] = {
    "Besprechung der Woche, Aktivitätenplan fortgeführt.",
    "Arbeit mit dem Gedankenprotokoll, Umstrukturierung belastender Gedanken.",
    "Achtsamkeit und Selbstfürsorge im Alltag vertieft.",
    "Kommunikation in der Partnerschaft, Rückblick auf die letzten Gespräche.",
    "Umgang mit Belastungsspitzen bei der Arbeit, Pausen eingeplant.",
};

// `j` counts the sessions of the ended therapy from 0. The first fifteen have their own notes, two
// later ones are special events and the rest rotate through the short texts: j = 15 gives
// kShort4[3], j = 16 gives kShort4[0].
std::string note4(int j) {
  if (j < 15) return kNotes4[j];
  // Must come before the rotation, which would otherwise give session 40 the ordinary kShort4[0].
  // Counted from 0, this is the 41st session.
  if (j == 40)
    return "KRISENINTERVENTION - Rückfall nach Autounfall\n\nDer Patient wurde Zeuge eines Auffahrunfalls; "
           "Wiederauftreten von Albträumen und Vermeidung.\n\nStabilisierung, Einordnung als vorübergehende "
           "Reaktion, Wiederaufnahme der Übungen vereinbart.";
  if (j == 80)
    return "BIOGRAFIEARBEIT - Verarbeitung prätraumatischer Faktoren\n\nFrühere Erfahrungen von Hilflosigkeit in "
           "der Familie besprochen und mit dem heutigen Erleben verbunden.\n\nDer Patient kann die eigene "
           "Reaktion besser verstehen.";
  return kShort4[j % 4];
}

// `k` counts the documented sessions of the running therapy from 0. The tests go from the
// particular to the general, and their order decides which text wins.
std::string note5(int k) {
  if (k < 15) return kNotes5[k];
  // 35 % 6 is 5, so this test has to stand before the general one for remainder 5, or the interim
  // review would never appear.
  if (k == 35)
    return "ZWISCHENBILANZ - Therapiefortschritt nach 3 Monaten\n\nStimmung und Schlaf deutlich gebessert, "
           "Arbeitsbelastung reduziert, Partnerschaft entspannter.\n\nZiele für die nächste Phase: Stabilisierung "
           "und Rückfallprophylaxe.";
  if (k == 70)
    return "VORBEREITUNG THERAPIEABSCHLUSS - Rückfallprophylaxe\n\nFrühwarnzeichen gesammelt, Notfallplan "
           "erstellt, Abstände der Sitzungen werden vergrößert.";
  // Beyond the fixed notes this takes k = 17, 23, 29, 41 and so on. It also keeps remainder 5 away
  // from the array access below.
  if (k % 6 == 5)
    return "Stabilisierung: Patient zeigt gute Fortschritte. Stimmung überwiegend stabil. Weiterarbeit an "
           "Lebensqualität und Selbstfürsorge.";
  // The index is at most 4 here, because remainder 5 has already returned: k = 16 gives entry 4, k
  // = 18 entry 0. Without the test above, the access would run past the five entries.
  return kShort5[k % 6];
}

// Inserts appointments and sessions and hands out the appointment ids itself, so a session can
// name its appointment without asking the database for the new id. It holds only a reference to
// the connection, which must outlive it.
class Seeder {
 public:
  explicit Seeder(db::Connection& conn) : conn_(conn) {}

  // Every demo appointment lasts 50 minutes. The id is used up even if the insert fails; that does
  // no harm as long as the caller stops at the first error, as seed_all does.
  Status termin(sys_days day, const char* time, OptText notiz) {
    last_ = next_id_++;
    return db::execute(conn_, "INSERT INTO termine (id, datum, uhrzeit, dauer, notiz) VALUES (?, ?, ?, ?, ?)", last_,
                       iso(day), std::string(time), std::int64_t{50}, notiz);
  }
  // Links an existing appointment to an existing therapy, so termin has to run first. `doku` stays
  // empty for sessions that are still to come.
  Status sitzung(std::int64_t termin_id, std::int64_t therapie_id, const char* code, OptText doku) {
    return db::execute(conn_,
                       "INSERT INTO sitzungen (termin_id, therapie_id, goa_code, dokumentation) VALUES (?, ?, ?, ?)",
                       termin_id, therapie_id, std::string(code), doku);
  }
  // The id given to the latest appointment, 0 before the first. The next call of termin replaces
  // it, so use or store it before then.
  std::int64_t last() const { return last_; }

 private:
  db::Connection& conn_;
  // Starts at 1 and never looks at the table, so one Seeder must create all the appointments of a
  // run; a second would hand out the same ids again.
  std::int64_t next_id_ = 1;
  std::int64_t last_ = 0;
};

// Evaluates the expression once and, on failure, returns its error from the enclosing function.
// The do/while makes it a single statement, so it can be the body of a loop or an `if` without
// braces, as it is below.
#define TRY(expr)                                                  \
  do {                                                             \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (0)

// Does all the inserts and stops at the first error. It neither begins nor commits a transaction:
// the caller must have one open, or a failure midway would leave the earlier rows in place.
Status seed_all(db::Connection& conn, sys_days today) {
  struct Patient {
    const char *name, *geburt, *telefon;
    OptText email;
    const char *strasse, *plz, *ort;
  };
  // The order matters: the therapies below name their patient by position here, counted from 1,
  // and rely on the rows getting the ids 1 to 4. Add new patients at the end.
  const Patient patients[] = {
      {"Anna Beispiel", "1985-04-12", "0151 11122233", "anna.beispiel@example.org", "Lindenweg 4", "20095", "Hamburg"},
      {"Bernd Muster", "1979-09-30", "0160 22233344", "bernd.muster@example.org", "Kastanienallee 17", "80331",
       "München"},
      {"Clara Probe", "1992-01-08", "0170 33344455", std::nullopt, "Am Markt 2", "50667", "Köln"},
      {"David Test", "1975-06-21", "0152 44455566", "david.test@example.org", "Birkenstraße 9", "01067", "Dresden"},
  };
  for (const auto& p : patients)
    TRY(db::execute(conn,
                    "INSERT INTO patients (name, geburtsdatum, telefon, email, strasse, plz, ort) VALUES (?, ?, ?, ?, "
                    "?, ?, ?)",
                    std::string(p.name), std::string(p.geburt), std::string(p.telefon), p.email, std::string(p.strasse),
                    std::string(p.plz), std::string(p.ort)));
  // Runs after the patient inserts and inside the same transaction. Its error has to pass through
  // from_sql_error first, so TRY does not fit here.
  if (auto r = db::fold_pending_patients(conn); !r) return std::unexpected(from_sql_error(r.error()));

  // `patient` is the 1-based position in the patients list; a therapy without `end` is still
  // running.
  struct Therapie {
    std::int64_t patient;
    std::string start;
    OptText end;
    const char* status;
    std::int64_t geplant;
    OptText icd;
    const char* notizen;
  };
  // The position is again the id that sessions use: 4 is the ended therapy and 5 the running one,
  // both of the fourth patient. The start dates of 4 and 5 and the end date of 4 are repeated as
  // loop bounds below and must change together with them.
  const Therapie therapien[] = {
      {1, iso(today - days{30}), std::nullopt, "laufend", 60, "F32.1", "Depressive Episode, mittelschwer"},
      {2, iso(today - days{60}), std::nullopt, "laufend", 25, "F41.2", "Angst und depressive Störung, gemischt"},
      {3, iso(today - days{20}), std::nullopt, "laufend", 5, std::nullopt, "Erstgespräche zur Abklärung"},
      {4, "2017-02-06", "2020-03-16", "beendet", 160, "F43.1",
       "Posttraumatische Belastungsstörung nach Verkehrsunfall. Therapie erfolgreich abgeschlossen, Patient stabil "
       "entlassen."},
      {4, iso(today - days{365}), std::nullopt, "laufend", 100, "F33.1",
       "Rezidivierende depressive Störung, gegenwärtig mittelgradige Episode. Auslöser: berufliche Überlastung und "
       "Partnerschaftskrise."},
  };
  for (const auto& t : therapien)
    TRY(db::execute(conn,
                    "INSERT INTO therapien (patient_id, start_datum, end_datum, status, geplante_sitzungen, "
                    "diagnose_icd10, notizen) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    t.patient, t.start, t.end, std::string(t.status), t.geplant, t.icd, std::string(t.notizen)));

  Seeder s(conn);
  // The ended therapy: weekly, with a two-week break after every 25 sessions.
  int j = 0;
  // 25 sessions and the break make a cycle of 27 weeks. Six cycles are 162 weeks, exactly the span
  // from first to last day, so the 151st session (j = 150) falls on the therapy's end date.
  for (sys_days d = date(2017, 2, 6); d <= date(2020, 3, 16);) {
    TRY(s.termin(d, "16:00", "Therapiesitzung"));
    TRY(s.sitzung(s.last(), 4, "870", note4(j)));
    d += days{7};
    ++j;
    // Comes on top of the weekly step, so 21 days lie between the 25th and the 26th session.
    if (j % 25 == 0) d += days{14};
  }
  // The running therapy of the past year: twice a week, a week off after every 30 sessions.
  int k = 0;
  // Starts on the therapy's first day, 365 days ago. The step stands at the end of the body
  // because its length depends on `k`.
  for (sys_days week = today - days{365}; week <= today;) {
    const std::pair<sys_days, const char*> slots[] = {{week, "10:00"}, {week + days{3}, "14:00"}};
    for (const auto& [d, time] : slots) {
      // Only days up to today belong to the documented past. The last week starts yesterday, so
      // its second slot, two days from now, is skipped; the series ends with 99 sessions.
      if (d > today) continue;
      TRY(s.termin(d, time, "Einzeltherapie"));
      TRY(s.sitzung(s.last(), 5, "870", note5(k)));
      ++k;
    }
    week += days{7};
    // Fifteen full weeks make 30 sessions, so the sixteenth week stays free and the next block
    // starts 112 days after the previous one.
    if (k % 30 == 0) week += days{7};
  }
  // Six planned sessions, 7, 10, 14, 17, 21 and 24 days from now. They have no documentation yet
  // and do not advance `k`.
  for (int c = 1; c <= 3; ++c) {
    const std::pair<sys_days, const char*> slots[] = {{today + days{7 * c}, "10:00"},
                                                      {today + days{7 * c + 3}, "14:00"}};
    for (const auto& [d, time] : slots) {
      TRY(s.termin(d, time, "Geplante Einzeltherapie"));
      TRY(s.sitzung(s.last(), 5, "870", std::nullopt));
    }
  }
  // `offset` is in days from today, negative for the past.
  struct Extra {
    int offset;
    const char* time;
    OptText notiz;
    std::int64_t therapie;  // 0: no session
    const char* code;
    OptText doku;
  };
  // Single appointments for therapies 1 to 3. Past offsets must stay within the therapy: the
  // second began 60 days ago, and its first session here is 35 days ago. The last row is an
  // appointment without a session, so its empty code is never stored.
  const Extra extras[] = {
      {-21, "09:00", "Einzelsitzung", 1, "870",
       "Besprechung aktueller Belastungen, Exploration depressiver Symptomatik"},
      {-14, "09:00", "Einzelsitzung", 1, "870", "Vertiefung der therapeutischen Beziehung, Ressourcenarbeit"},
      {-35, "10:30", "Erstgespräch", 2, "801a", "Anamnese, Exploration der Symptomatik, Behandlungsplan erstellt"},
      {-25, "10:30", std::nullopt, 2, "870", "Einführung in Entspannungstechniken bei Angst"},
      {-7, "14:00", "Probatorische Sitzung", 3, "812a", "Erstgespräch zur Abklärung, Indikation für Therapie gegeben"},
      {2, "09:00", "Geplante Einzelsitzung", 1, "870", std::nullopt},
      {4, "10:30", "Geplante Sitzung", 2, "870", std::nullopt},
      {7, "14:00", std::nullopt, 0, "", std::nullopt},
  };
  // Keeps each appointment's id for the second loop, since last() knows only the latest. The 8
  // here and in both loops must match the number of rows in `extras`.
  std::int64_t ids[8];
  for (int i = 0; i < 8; ++i) {
    TRY(s.termin(today + days{extras[i].offset}, extras[i].time, extras[i].notiz));
    ids[i] = s.last();
  }
  for (int i = 0; i < 8; ++i)
    if (extras[i].therapie != 0) TRY(s.sitzung(ids[i], extras[i].therapie, extras[i].code, extras[i].doku));

  // The demo practice; an existing practice row is the user's and stays as it is.
  TRY(db::execute(
      conn,
      "INSERT OR IGNORE INTO praxis_stammdaten (id, praxisname, inhaber, titel, strasse, plz, ort, telefon, "
      "email, steuernummer, bank_name, bank_iban, bank_bic, default_steigerungsfaktor) VALUES (?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      std::int64_t{1}, std::string("Praxis für Psychotherapie"), std::string("Maria Beispielfrau"),
      std::string("Dr. med."), std::string("Musterstraße 123"), std::string("12345"), std::string("Musterstadt"),
      std::string("030 12345678"), std::string("praxis@example.org"), std::string("12/345/67890"),
      std::string("Musterbank"), std::string("DE89370400440532013000"), std::string("COBADEFFXXX"), 2.3));
  return {};
}

#undef TRY

}  // namespace

// Reports success in both cases, with a text that tells whether anything was written. Only a
// database failure is returned as an error.
Result<std::string> seed_database(db::DatabaseState& state) {
  return state.with_connection([&](db::PooledConnection& c) -> Result<std::string> {
    // Read once, so that all relative dates count from the same day even if midnight passes during
    // the run.
    const sys_days today = local_today();
    auto n = db::count(c.conn(), "SELECT COUNT(*) FROM patients");
    if (!n) return std::unexpected(n.error());
    // Only patients are looked at. A store with practice data but no patients is still filled,
    // which is why the practice insert has to tolerate an existing row.
    if (*n > 0) return std::string("Database already has data");
    // All or nothing: a failing insert must not leave half a demo practice behind.
    auto tx = db::begin(c.conn());
    if (!tx) return std::unexpected(tx.error());
    // Returns before the commit, so nothing inserted so far is kept.
    if (auto r = seed_all(c.conn(), today); !r) return std::unexpected(r.error());
    if (auto r = db::commit(*tx); !r) return std::unexpected(r.error());
    return std::string("Database seeded successfully with demo data, GOÄ tariffs and practice master data");
  });
}

}  // namespace velmoran::commands::seed
