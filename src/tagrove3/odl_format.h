// printf into a std::string, whole however long: the libraries and the
// application build their messages with it.
#ifndef ODL_FORMAT_H
#define ODL_FORMAT_H

#include <cstdarg>
#include <string>

namespace odl {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

} // namespace odl

#endif
