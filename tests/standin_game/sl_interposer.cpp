// A forwarding "sl.interposer.dll": games that ship an interposer import
// CreateDXGIFactory2 from it instead of from dxgi.dll.
#include <windows.h>
#include <dxgi1_3.h>

extern "C" HRESULT WINAPI InterposerCreateDXGIFactory2(UINT flags, REFIID riid, void** factory) {
    return CreateDXGIFactory2(flags, riid, factory);
}
