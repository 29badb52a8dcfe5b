#pragma once
// The texts a failure is shown with: its message, its class name, and the last-resort report.

#include <exception>
#include <string>

namespace vcl {

/// The message of any exception: Message() for ours, "Out of memory" for std::bad_alloc, what()
/// for the rest.
std::string ExceptionMessage(const std::exception& e);
/// The class name of any exception: ClassName() for ours, the C++ type's name for the rest.
std::string ExceptionClassName(const std::exception& e);
/// The text of the last-resort report for a failure that nothing else handled.
std::string LastResortText(const std::exception& e, const std::string& moduleName);

} // namespace vcl
