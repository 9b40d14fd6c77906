#pragma once
#include "commands/command.hpp"

// The command areas, one folder of src/commands each, in the order their
// wrappers join the catalogue. The one list of them: X(area) per area.
#define VELMORAN_COMMAND_AREAS(X) \
  X(patienten)                    \
  X(therapien)                    \
  X(termine)                      \
  X(terminabsagen)                \
  X(sitzungen)                    \
  X(einwilligungen)               \
  X(dokumente)                    \
  X(rechnungen)                   \
  X(goa)                          \
  X(begruendungen)                \
  X(mahnungen)                    \
  X(pdf)                          \
  X(templates)                    \
  X(praxis)                       \
  X(logo)                         \
  X(database)                     \
  X(audit)                        \
  X(seed)                         \
  X(backup)                       \
  X(diagnostics)                  \
  X(support)                      \
  X(transcription)                \
  X(dashboard)

namespace velmoran::commands {

// Each command area adds its wrappers to the catalogue.
#define VELMORAN_DECLARE_AREA(area) \
  namespace area {                  \
  void add_wrappers(Catalogue& c);  \
  }
VELMORAN_COMMAND_AREAS(VELMORAN_DECLARE_AREA)
#undef VELMORAN_DECLARE_AREA

}  // namespace velmoran::commands
