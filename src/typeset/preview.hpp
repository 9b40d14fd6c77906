#pragma once
#include <optional>
#include <string>

#include "typeset/rechnung.hpp"

namespace velmoran::typeset {

// The fixed sample invoice a template text is previewed with (obviously fictitious
// patient), with the stored practice data and logo when there are any.
RechnungRenderData preview_sample_rechnung(std::string template_content,
                                           std::optional<records::PraxisStammdaten> praxis,
                                           std::optional<LogoFile> logo);

}  // namespace velmoran::typeset
