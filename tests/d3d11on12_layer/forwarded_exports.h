// Every export of the system d3d11.dll this layer passes on unchanged.
// X(name): one forwarding thunk and one slot for the real entry.
#define ORVEL_FORWARDED_EXPORTS(X)                                                                 \
    X(D3D11CoreCreateDevice)                                                                       \
    X(D3D11CoreCreateLayeredDevice)                                                                \
    X(D3D11CoreGetLayeredDeviceSize)                                                               \
    X(D3D11CoreRegisterLayers)                                                                     \
    X(D3D11CreateDevice)                                                                           \
    X(D3D11CreateDeviceAndSwapChain)                                                               \
    X(D3DKMTCheckVidPnExclusiveOwnership)                                                          \
    X(D3DKMTCloseAdapter)                                                                          \
    X(D3DKMTCreateAllocation)                                                                      \
    X(D3DKMTCreateContext)                                                                         \
    X(D3DKMTCreateDevice)                                                                          \
    X(D3DKMTCreateSynchronizationObject)                                                           \
    X(D3DKMTDestroyAllocation)                                                                     \
    X(D3DKMTDestroyContext)                                                                        \
    X(D3DKMTDestroyDevice)                                                                         \
    X(D3DKMTDestroySynchronizationObject)                                                          \
    X(D3DKMTEscape)                                                                                \
    X(D3DKMTGetContextSchedulingPriority)                                                          \
    X(D3DKMTGetDeviceState)                                                                        \
    X(D3DKMTGetDisplayModeList)                                                                    \
    X(D3DKMTGetMultisampleMethodList)                                                              \
    X(D3DKMTGetRuntimeData)                                                                        \
    X(D3DKMTGetSharedPrimaryHandle)                                                                \
    X(D3DKMTLock)                                                                                  \
    X(D3DKMTOpenAdapterFromGdiDisplayName)                                                         \
    X(D3DKMTOpenAdapterFromHdc)                                                                    \
    X(D3DKMTOpenResource)                                                                          \
    X(D3DKMTPresent)                                                                               \
    X(D3DKMTQueryAdapterInfo)                                                                      \
    X(D3DKMTQueryAllocationResidency)                                                              \
    X(D3DKMTQueryResourceInfo)                                                                     \
    X(D3DKMTRender)                                                                                \
    X(D3DKMTSetAllocationPriority)                                                                 \
    X(D3DKMTSetContextSchedulingPriority)                                                          \
    X(D3DKMTSetDisplayMode)                                                                        \
    X(D3DKMTSetDisplayPrivateDriverFormat)                                                         \
    X(D3DKMTSetGammaRamp)                                                                          \
    X(D3DKMTSetVidPnSourceOwner)                                                                   \
    X(D3DKMTSignalSynchronizationObject)                                                           \
    X(D3DKMTUnlock)                                                                                \
    X(D3DKMTWaitForSynchronizationObject)                                                          \
    X(D3DKMTWaitForVerticalBlankEvent)                                                             \
    X(OpenAdapter10)                                                                               \
    X(OpenAdapter10_2)
