#include "host/application.hpp"

namespace velmoran::host {

// Four task workers: the nine task commands are few and mostly wait on files.
Application::Application() : commands_(1, "velmoran-cmd"), tasks_(4, "velmoran-task") {}

Application::~Application() {
  tasks_.close_and_drain();
  commands_.close_and_drain();
}

void Application::emit(const std::string& event, const nlohmann::json& payload) {
  std::lock_guard lock(sink_mu_);
  if (sink_) sink_(event, payload);
}

void Application::set_event_sink(EventSink sink) {
  std::lock_guard lock(sink_mu_);
  sink_ = std::move(sink);
}

}  // namespace velmoran::host
