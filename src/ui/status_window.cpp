#include "ui/status_window.hpp"

#include "ui/corvane_app.hpp"
#include "ui/display.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <filesystem>
#include <memory>
#include <string_view>

namespace corvane_client::ui {
namespace {

constexpr int WINDOW_WIDTH = 360;
constexpr int WINDOW_HEIGHT = 260;
// While the spinner shows it turns smoothly; otherwise a frame at least every REPAINT_INTERVAL.
constexpr int ANIMATION_FRAME_MS = 33;

constexpr const char* FONT_DIR = "/usr/share/fonts/truetype/dejavu/";

ImFont* load_font(const char* file, float size) {
  const auto path = std::filesystem::path(FONT_DIR) / file;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  return ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), size);
}

// DejaVu when installed, the built-in font otherwise (the first font added is the default).
Fonts load_fonts() {
  load_font("DejaVuSans.ttf", 15.f);
  return Fonts{.heading = load_font("DejaVuSans.ttf", 22.f),
               .small = load_font("DejaVuSans.ttf", 12.f),
               .pin = load_font("DejaVuSansMono.ttf", 48.f)};
}

struct SdlSession {
  ~SdlSession() { SDL_Quit(); }
};
struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct GlContextDeleter {
  void operator()(void* context) const { SDL_GL_DeleteContext(context); }
};

std::string sdl_error(std::string_view what) { return fmt::format("{}: {}", what, SDL_GetError()); }

std::string cannot_show(const NamedDisplay& display, std::string_view reason) {
  return fmt::format("the status window cannot be shown on {}: {}", display.description, reason);
}

}  // namespace

std::expected<WindowEnd, std::string> run_status_window(state::StateHandle shared) {
  const auto display = named_display();
  if (!display) return WindowEnd::no_display;
  if (auto started = start_video(*display); !started)
    return std::unexpected(cannot_show(*display, started.error()));
  SdlSession sdl;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  std::unique_ptr<SDL_Window, WindowDeleter> window(
      SDL_CreateWindow(APP_NAME.data(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WINDOW_WIDTH,
                       WINDOW_HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!window) return std::unexpected(cannot_show(*display, sdl_error("cannot open the window")));
  std::unique_ptr<void, GlContextDeleter> gl(SDL_GL_CreateContext(window.get()));
  if (!gl) return std::unexpected(cannot_show(*display, sdl_error("no OpenGL 3.0 context")));
  SDL_GL_MakeCurrent(window.get(), gl.get());
  SDL_GL_SetSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing is kept between runs
  ImGui::StyleColorsDark();
  const Fonts fonts = load_fonts();
  ImGui_ImplSDL2_InitForOpenGL(window.get(), gl.get());
  ImGui_ImplOpenGL3_Init("#version 130");

  const CorvaneApp app(std::move(shared));
  bool animating = true;
  bool open = true;
  while (open) {
    SDL_Event event;
    const int wait_ms = animating ? ANIMATION_FRAME_MS : static_cast<int>(REPAINT_INTERVAL.count());
    if (SDL_WaitEventTimeout(&event, wait_ms)) {
      do {
        ImGui_ImplSDL2_ProcessEvent(&event);
        const bool window_closed = event.type == SDL_WINDOWEVENT &&
                                   event.window.event == SDL_WINDOWEVENT_CLOSE &&
                                   event.window.windowID == SDL_GetWindowID(window.get());
        if (event.type == SDL_QUIT || window_closed) open = false;
      } while (SDL_PollEvent(&event));
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("##panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    animating = app.update(fonts);
    ImGui::End();
    ImGui::Render();

    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    glViewport(0, 0, static_cast<int>(size.x * scale.x), static_cast<int>(size.y * scale.y));
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window.get());
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  return WindowEnd::closed;
}

}  // namespace corvane_client::ui
