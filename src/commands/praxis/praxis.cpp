#include "commands/praxis/praxis.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::praxis {

Result<std::optional<records::PraxisStammdaten>> get_praxis_stammdaten(db::DatabaseState&) {
  return not_implemented();
}
Result<records::PraxisStammdaten> save_praxis_stammdaten(db::DatabaseState&, const records::UpdatePraxisStammdaten&) {
  return not_implemented();
}

}  // namespace velmoran::commands::praxis
