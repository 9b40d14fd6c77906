/*
 * Each struct pairs its data with a kName and a constexpr fields() tuple of JSON keys and member
 * pointers, which describes the record to the JSON layer. Saving takes the Update form; a reply
 * uses the derived one, which adds the id through json::id_then_fields_of. The structs check
 * nothing themselves, so ranges and formats are up to whoever fills them.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/field.hpp"

// Records of document rendering: the practice's master data, its logo and the
// document templates.
//
// A reply record that is a request record with the row's id in front derives
// from it.
namespace velmoran::records {

using json::field;

// Has no id, so a save has to say by other means which template it is for.
struct UpdateTemplate {
  std::string name;
  std::string content;

  static constexpr std::string_view kName = "UpdateTemplate";
  static constexpr auto fields() {
    using R = UpdateTemplate;
    return std::tuple{field("name", &R::name), field("content", &R::content)};
  }
  bool operator==(const UpdateTemplate&) const = default;
};

// Members added to UpdateTemplate turn up here with their keys. The base comes first in brace
// initialisation: Template{{"Brief", "Text"}, 4}.
struct Template : UpdateTemplate {
  std::int64_t id = 0;

  static constexpr std::string_view kName = "Template";
  static constexpr auto fields() { return json::id_then_fields_of<Template, UpdateTemplate>(&Template::id); }
  bool operator==(const Template&) const = default;
};

// The practice data as the page saves it: PraxisStammdaten without its id.
struct UpdatePraxisStammdaten {
  std::string praxisname;
  std::string inhaber;
  // nullopt and "" are unequal, so an absent value and an emptied one stay apart.
  std::optional<std::string> titel;
  std::string strasse;
  std::string plz;
  std::string ort;
  std::optional<std::string> telefon;
  std::optional<std::string> email;
  std::optional<std::string> steuernummer;
  std::optional<std::string> bank_name;
  std::optional<std::string> bank_iban;
  std::optional<std::string> bank_bic;
  double default_steigerungsfaktor = 0.0;
  std::int32_t zahlungsfrist_tage = 0;
  std::int32_t mahnfrist_tage = 0;
  // Three separate fees as euro doubles; to_cents in money.hpp turns such a value into whole
  // cents.
  double mahngebuehr_1 = 0.0;
  double mahngebuehr_2 = 0.0;
  double mahngebuehr_3 = 0.0;
  std::string arbeitszeit_start;
  std::string arbeitszeit_ende;

  static constexpr std::string_view kName = "UpdatePraxisStammdaten";
  static constexpr auto fields() {
    using R = UpdatePraxisStammdaten;
    // Keys are spelled apart from the members and need not match: mahngebuehr_1 travels as
    // "mahngebuehr1". Renaming a member leaves the JSON form alone, renaming a key changes it.
    return std::tuple{field("praxisname", &R::praxisname),
                      field("inhaber", &R::inhaber),
                      field("titel", &R::titel),
                      field("strasse", &R::strasse),
                      field("plz", &R::plz),
                      field("ort", &R::ort),
                      field("telefon", &R::telefon),
                      field("email", &R::email),
                      field("steuernummer", &R::steuernummer),
                      field("bankName", &R::bank_name),
                      field("bankIban", &R::bank_iban),
                      field("bankBic", &R::bank_bic),
                      field("defaultSteigerungsfaktor", &R::default_steigerungsfaktor),
                      field("zahlungsfristTage", &R::zahlungsfrist_tage),
                      field("mahnfristTage", &R::mahnfrist_tage),
                      field("mahngebuehr1", &R::mahngebuehr_1),
                      field("mahngebuehr2", &R::mahngebuehr_2),
                      field("mahngebuehr3", &R::mahngebuehr_3),
                      field("arbeitszeitStart", &R::arbeitszeit_start),
                      field("arbeitszeitEnde", &R::arbeitszeit_ende)};
  }
  bool operator==(const UpdatePraxisStammdaten&) const = default;
};

struct PraxisStammdaten : UpdatePraxisStammdaten {
  std::int64_t id = 0;

  static constexpr std::string_view kName = "PraxisStammdaten";
  static constexpr auto fields() {
    return json::id_then_fields_of<PraxisStammdaten, UpdatePraxisStammdaten>(&PraxisStammdaten::id);
  }
  // Compares the inherited members first and then the id, so equal data under two ids is unequal.
  bool operator==(const PraxisStammdaten&) const = default;
};

// The stored logo; the bytes travel as an array of numbers 0 to 255.
struct PraxisLogo {
  std::vector<std::uint8_t> image_data;
  // Has to be kept in step with image_data, as nothing here derives it from the bytes.
  std::string mime_type;
  std::string filename;

  static constexpr std::string_view kName = "PraxisLogo";
  static constexpr auto fields() {
    using R = PraxisLogo;
    return std::tuple{field("imageData", &R::image_data), field("mimeType", &R::mime_type),
                      field("filename", &R::filename)};
  }
  bool operator==(const PraxisLogo&) const = default;
};

}  // namespace velmoran::records
