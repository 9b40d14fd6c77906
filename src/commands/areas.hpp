#pragma once
#include "commands/command.hpp"

// Each command area adds its wrappers to the catalogue.
namespace velmoran::commands {

namespace patienten { void add_wrappers(Catalogue& c); }
namespace therapien { void add_wrappers(Catalogue& c); }
namespace termine { void add_wrappers(Catalogue& c); }
namespace terminabsagen { void add_wrappers(Catalogue& c); }
namespace sitzungen { void add_wrappers(Catalogue& c); }
namespace einwilligungen { void add_wrappers(Catalogue& c); }
namespace dokumente { void add_wrappers(Catalogue& c); }
namespace rechnungen { void add_wrappers(Catalogue& c); }
namespace goa { void add_wrappers(Catalogue& c); }
namespace begruendungen { void add_wrappers(Catalogue& c); }
namespace mahnungen { void add_wrappers(Catalogue& c); }
namespace pdf { void add_wrappers(Catalogue& c); }
namespace templates { void add_wrappers(Catalogue& c); }
namespace praxis { void add_wrappers(Catalogue& c); }
namespace logo { void add_wrappers(Catalogue& c); }
namespace database { void add_wrappers(Catalogue& c); }
namespace audit { void add_wrappers(Catalogue& c); }
namespace seed { void add_wrappers(Catalogue& c); }
namespace backup { void add_wrappers(Catalogue& c); }
namespace diagnostics { void add_wrappers(Catalogue& c); }
namespace support { void add_wrappers(Catalogue& c); }
namespace transcription { void add_wrappers(Catalogue& c); }

}  // namespace velmoran::commands
