#include "ExceptionText.h"

#include "core/Exceptions.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <typeinfo>

#if defined(__GNUC__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace vcl {

std::string ExceptionMessage(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    // Its what() is a C++ type name, no text for the user.
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "Out of memory";
    return e.what();
}

std::string ExceptionClassName(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->ClassName();
    const char* raw = typeid(e).name();
#if defined(__GNUC__)
    int status = 0;
    if (char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status)) {
        std::string name = demangled;
        std::free(demangled);
        return name;
    }
#endif
    return raw;
}

std::string LastResortText(const std::exception& e, const std::string& moduleName) {
    // C++ keeps no faulting code address; the exception object's own address is what we have.
    char address[2 * sizeof(void*) + 1];
    std::snprintf(address, sizeof address, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&e)));
    std::string text = "Exception " + ExceptionClassName(e) + " in module " + moduleName + " at " +
                       address + "." + sLineBreak;
    const std::string message = ExceptionMessage(e);
    text += message;
    if (!message.empty() && message.back() != '.')
        text += '.';
    return text + sLineBreak;
}

} // namespace vcl
