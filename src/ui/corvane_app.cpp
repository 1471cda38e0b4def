#include "ui/corvane_app.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <numbers>

namespace corvane_client::ui {
namespace {

const ImVec4 amber{255 / 255.f, 200 / 255.f, 50 / 255.f, 1.f};
const ImVec4 green{100 / 255.f, 220 / 255.f, 100 / 255.f, 1.f};
const ImVec4 red{220 / 255.f, 80 / 255.f, 80 / 255.f, 1.f};
const ImVec4 grey{180 / 255.f, 180 / 255.f, 180 / 255.f, 1.f};

void space(float height) { ImGui::Dummy(ImVec2(0.f, height)); }

void label(std::string_view text) {
  ImGui::PushTextWrapPos(0.f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

void coloured_label(const ImVec4& colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  label(text);
  ImGui::PopStyleColor();
}

void with_font(ImFont* font, auto draw) {
  if (font) ImGui::PushFont(font);
  draw();
  if (font) ImGui::PopFont();
}

// An arc turning once a second, as tall as a line of text.
void spinner() {
  const float size = ImGui::GetTextLineHeight();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 centre{origin.x + size / 2, origin.y + size / 2};
  const float start = static_cast<float>(ImGui::GetTime()) * 2 * std::numbers::pi_v<float>;
  auto* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(centre, size / 2 - 2, start, start + 1.5f * std::numbers::pi_v<float>, 24);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.f);
  ImGui::Dummy(ImVec2(size, size));
}

void pin_block(const Fonts& fonts, const std::string& pin) {
  label("Your PIN:");
  space(8);
  with_font(fonts.pin, [&] {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.f, 1.f, 1.f, 1.f));
    label(format_pin(pin));
    ImGui::PopStyleColor();
  });
  space(12);
}

}  // namespace

std::string format_pin(std::string_view pin) {
  const bool splits = pin.size() == 6 && (static_cast<unsigned char>(pin[3]) & 0xC0) != 0x80;
  if (!splits) return std::string(pin);
  return fmt::format("{} {}", pin.substr(0, 3), pin.substr(3));
}

bool CorvaneApp::update(const Fonts& fonts) const {
  const auto app = state::snapshot(shared_);
  space(20);
  with_font(fonts.heading, [] { label(APP_NAME); });
  space(20);
  std::visit(
      [&](const auto& connection) {
        using T = std::decay_t<decltype(connection)>;
        if constexpr (std::is_same_v<T, state::Connecting>) {
          spinner();
          label("Connecting to server...");
        } else if constexpr (std::is_same_v<T, state::WaitingForUser>) {
          pin_block(fonts, connection.pin);
          label("Enter this PIN in the web UI to connect.");
          space(8);
          coloured_label(amber, "Waiting for user...");
        } else if constexpr (std::is_same_v<T, state::Connected>) {
          pin_block(fonts, connection.pin);
          coloured_label(green, "Session active");
        } else {
          coloured_label(red, fmt::format("Disconnected: {}", connection.reason));
        }
      },
      app.connection);
  space(16);
  ImGui::Separator();
  space(4);
  with_font(fonts.small, [&] {
    if (app.browser_available)
      coloured_label(green, "Browser tools: available");
    else
      coloured_label(grey, "Browser tools: Chrome not detected");
    coloured_label(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled),
                   fmt::format("Server: {}", app.server_url));
  });
  return std::holds_alternative<state::Connecting>(app.connection);
}

}  // namespace corvane_client::ui
