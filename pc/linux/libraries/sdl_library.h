#pragma once
// SDL2, loaded on first use (see library_loader.h).

#include <SDL.h>

namespace pc::linux_host {

// The SDL functions the host code calls, without their SDL_ prefix.
// clang-format off
#define PC_HOST_SDL_FUNCTIONS(F) \
  F(GetError) F(SetHint) F(InitSubSystem) F(GetCurrentVideoDriver) F(QuitSubSystem) F(WasInit) F(Quit) \
  F(Delay) F(GetTicks) \
  F(OpenAudioDevice) F(CloseAudioDevice) F(PauseAudioDevice) F(QueueAudio) \
  F(GetQueuedAudioSize) F(GetAudioDeviceStatus) \
  F(GetDesktopDisplayMode) F(CreateWindow) F(DestroyWindow) F(GetWindowID) \
  F(CreateRenderer) F(DestroyRenderer) F(GetRendererOutputSize) F(SetRenderDrawColor) \
  F(RenderClear) F(RenderCopy) F(RenderPresent) F(RenderReadPixels) \
  F(CreateTexture) F(DestroyTexture) F(UpdateTexture) \
  F(PumpEvents) F(WaitEvent) F(WaitEventTimeout) F(PollEvent) F(PushEvent)
// clang-format on

struct SdlLibrary {
#define PC_HOST_SDL_POINTER(name) decltype(&SDL_##name) name;
  PC_HOST_SDL_FUNCTIONS(PC_HOST_SDL_POINTER)
#undef PC_HOST_SDL_POINTER
};

// libSDL2-2.0.so.0's functions, or null when it is not installed.
const SdlLibrary* sdl_library();

}  // namespace pc::linux_host
