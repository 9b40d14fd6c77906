/*
 * Turns the kind of a dictation error into the German message for the user, with the stored cause
 * appended where the kind carries one.
 */
#include "transcribe/dictation_error.hpp"

namespace velmoran::transcribe {

std::string DictationError::display() const {
  switch (kind_) {
    case Kind::NoInputDevice:
      return "Kein Eingabegerät gefunden";
    case Kind::AudioConfig:
      return "Fehler beim Abrufen der Audio-Konfiguration: " + cause_;
    case Kind::StreamBuild:
      return "Fehler beim Erstellen des Audio-Streams: " + cause_;
    case Kind::UnsupportedSampleFormat:
      return "Nicht unterstütztes Sample-Format";
    case Kind::ModelLoad:
      return "Fehler beim Laden des Whisper-Modells: " + cause_;
    case Kind::Resampling:
      return "Fehler beim Resampling: " + cause_;
  }
  // Reached only by a value outside the named kinds, which all return above.
  return cause_;
}

}  // namespace velmoran::transcribe
