#include <windows.h>

#include <d3d11.h>

#include "platform/rendering.h"

namespace dunmarr::platform {

bool hardware_rendering_usable() {
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr)
        return false;
    // Loaded once; the toolkit uses the same library next.
    HMODULE d3d11 = LoadLibraryW(L"d3d11.dll");
    if (d3d11 == nullptr) return false;
    const auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void (*)()>(GetProcAddress(d3d11, "D3D11CreateDevice")));
    // Without a device to return, the call only tells whether one could be made.
    return create != nullptr &&
           SUCCEEDED(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                            D3D11_SDK_VERSION, nullptr, nullptr, nullptr));
}

}  // namespace dunmarr::platform
