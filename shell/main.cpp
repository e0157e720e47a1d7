// The presentation's entry point: the fullscreen question, the window, the music, and the main
// loop that handles every waiting window message, draws one frame per pass, swaps, switches the
// display mode on F1 and nudges the first blob with eight letter keys.
// Depends on: shell/window, shell/demo_song, shell/frame_pacing, platform/message_box,
// platform/virtual_keys, platform/sdl_audio_device, player (memory file, loader, audio output),
// scenes/timeline, scenes/blob_cloud, data/embedded_module.
#include "data/embedded_module.h"
#include "platform/message_box.h"
#include "platform/sdl_audio_device.h"
#include "platform/virtual_keys.h"
#include "player/audio_output.h"
#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"
#include "scenes/blob_cloud.h"
#include "scenes/timeline.h"
#include "shell/demo_song.h"
#include "shell/frame_pacing.h"
#include "shell/window.h"

namespace {

const char* const windowTitle = "quietLanterns - 64k@rv02";
constexpr int windowWidth = 800;
constexpr int windowHeight = 600;
constexpr int colourBits = 32;
constexpr uint32_t outputRate = 44100;
constexpr float nudgeStep = 0.01f;

// A held key moves one field of the first blob once per pass, in this order.
struct Nudge {
    uint8_t key;         // virtual-key code
    float Blob::*field;  // the field it moves
    float sign;          // +1 or -1
};
constexpr Nudge nudges[] = {
    {0x4C, &Blob::x, 1},        {0x4A, &Blob::x, -1},         // L, J
    {0x49, &Blob::y, 1},        {0x4B, &Blob::y, -1},         // I, K
    {0x55, &Blob::z, 1},        {0x4F, &Blob::z, -1},         // U, O
    {0x59, &Blob::strength, 1}, {0x48, &Blob::strength, -1},  // Y, H
};

}  // namespace

int main() {
    if (messageBox("Fullscreen 800x600?", "FullScreen?", MB_YESNO | MB_ICONQUESTION) == IDNO) {
        fullscreen = 0;
    }
    if (openGlWindow(windowTitle, windowWidth, windowHeight, colourBits, fullscreen) == 0) {
        return 0;
    }
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
    setMemoryFileImage(embeddedModule, embeddedModuleLength);
    audioDevice = &sdlAudioDevice;
    openAudio(outputRate);
    demoSong = createSong(nullptr, nullptr);
    startPlayback(demoSong);

    WindowMessage message = {};
    bool quitMessage = false;
    bool done = false;
    while (!done) {
        if (windowPeekMessage(&message)) {
            if (message.message == WM_QUIT) {
                quitMessage = true;
                break;
            }
            windowDispatchMessage(message);
            continue;
        }
        if (windowActive == 1 && drawFrame() == 0) {
            done = true;
        } else if (keyDown[VK_ESCAPE] == 1 || keyStruck[VK_ESCAPE] == 1) {
            done = true;
        }
        if (!done) {
            waitForNextFrame();
            windowSwapBuffers(deviceContext);
            frameSwapped();
        }
        if (keyDown[VK_F1] == 1 || keyStruck[VK_F1] == 1) {
            // Cleared here, so a held F1 switches again only on its next auto-repeat.
            keyDown[VK_F1] = 0;
            restoreDisplay();
            fullscreen = fullscreen == 1 ? 0 : 1;
            if (openGlWindow(windowTitle, windowWidth, windowHeight, colourBits, fullscreen) == 0) {
                return 0;
            }
        }
        Blob& first = *blobCloud.blobs[0];
        for (const Nudge& nudge : nudges) {
            if (keyDown[nudge.key] == 1) first.*nudge.field += nudge.sign * nudgeStep;
        }
        keyStruck[VK_ESCAPE] = 0;
        keyStruck[VK_F1] = 0;
    }
    restoreDisplay();
    // The quit message carries the exit code; a loop that ended on Escape ends well too, not
    // with the key code of the last message taken.
    return quitMessage ? static_cast<int>(message.wParam) : 0;
}
