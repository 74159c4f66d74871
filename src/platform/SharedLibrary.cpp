/*
 * Wraps dlopen and dlsym, storing the first failure as text that later failures do not overwrite.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

bool SharedLibrary::open(const char* soname) {
    m_soname = QString::fromLatin1(soname);
    m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr && m_error.isEmpty()) {
        const char* why = dlerror();
        m_error = QStringLiteral("the library %1 cannot be loaded: %2")
                      .arg(m_soname, why != nullptr ? QString::fromLocal8Bit(why) : QStringLiteral("unknown reason"));
    }
    return m_handle != nullptr;
}

void* SharedLibrary::symbol(const char* name) {
    // Without a handle dlsym is not called: glibc takes null as RTLD_DEFAULT and would search the
    // libraries already loaded in the program.
    void* found = m_handle != nullptr ? dlsym(m_handle, name) : nullptr;
    if (found == nullptr && m_error.isEmpty())
        m_error = QStringLiteral("the library %1 has no function %2").arg(m_soname, QLatin1String(name));
    return found;
}
