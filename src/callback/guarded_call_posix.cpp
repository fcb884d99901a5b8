// The guarded call in the host builds, which run the portable cores and their
// tests: a C++ exception escaping the callee is caught; hardware faults are
// not (nothing there loads a mod).
#include "callback/guarded_call.h"

#include <cstdio>

bool GuardedCall(GuardedFunction function, void* context, GuardFault* fault) {
    try {
        function(context);
        return true;
    } catch (...) {
        *fault = {};
        fault->code = kGuardCxxException;
        fault->address = reinterpret_cast<uintptr_t>(function);
        return false;
    }
}

// The host builds know no modules.
bool GuardDescribeAddress(uintptr_t address, char* buffer, size_t size) {
    snprintf(buffer, size, "0x%llX", static_cast<unsigned long long>(address));
    return false;
}

// The host builds load no mod: every callback there is a test's.
bool GuardIsOwnCode(const void*) {
    return false;
}
