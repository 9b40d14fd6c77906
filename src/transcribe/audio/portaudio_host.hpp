#pragma once
#include <memory>

#include "transcribe/audio/input.hpp"

namespace velmoran::transcribe::audio {

// The platform's audio input through PortAudio. ALSA's and JACK's own messages
// are silenced before the library starts; a library that cannot start has no
// input device.
class PortAudioHost final : public AudioHost {
 public:
  PortAudioHost();
  ~PortAudioHost() override;
  std::unique_ptr<InputDevice> default_input_device() override;

  struct Session;

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace velmoran::transcribe::audio
