// Keeps the main loop from drawing faster than a display could show when the buffer swap does
// not wait for the display's refresh (no vsync: Xvfb, some drivers), so an idle scene does not
// spin a core at hundreds of frames per second. The show's timing comes from the song clock,
// not from this.
// Provides: waitForNextFrame, frameSwapped. Depends on: OpenGL. Main thread only.
#pragma once

// Called just before the swap: finishes the drawing and, when recent swaps did not wait for the
// display, waits until a 60 Hz frame has passed since the previous swap began.
void waitForNextFrame();
// Called just after the swap, to learn whether swaps wait for the display.
void frameSwapped();
