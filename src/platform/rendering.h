// Whether the window can be drawn by the graphics hardware.
#pragma once

namespace dunmarr::platform {

// Whether the graphics hardware can draw the window. On Windows: a Direct3D 11
// device can be created, and the program does not run under Wine (whose
// Direct3D does not take the toolkit's shaders). Elsewhere: this user can open
// a GPU device (a DRM node under /dev/dri, or /dev/nvidiactl); without one,
// OpenGL would be drawn on the CPU.
bool hardware_rendering_usable();

}  // namespace dunmarr::platform
