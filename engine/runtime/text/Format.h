// Allocation-free text formatting into per-thread rotating buffers, and path normalisation
// into the engine's '/' form in a per-thread buffer.
#pragma once
#include <cstdarg>

namespace Tessaly {

// Size of each Format buffer and how many rotate per thread: a result stays valid until the
// same thread has made eight more Format calls.
constexpr int FormatBufferSize = 4096;
constexpr int FormatBufferCount = 8;
// Size of the per-thread path buffer.
constexpr int PathBufferSize = 1024;

// printf-style formatting into the calling thread's next ring buffer; results longer than
// 4095 characters are cut there. A null format gives the empty text.
const char* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The first line of `text` as a normal engine path ('/' separators, no doubled separators,
// "x/../" folded away, no "./"), in the calling thread's path buffer. Null gives the empty text.
const char* NormalizePath(const char* text);

} // namespace Tessaly
