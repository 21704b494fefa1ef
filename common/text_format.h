// printf-style formatting into a bounded buffer, for the texts the launcher
// shows. The C library's snprintf in a static mingw build drags in the whole
// floating-point printf, which the launcher never uses but every game would
// carry; this one knows only what the launcher's texts need.
//
// Conversions: %d %i %u %x %X %c %s %%, with the flags '-' and '0', a width,
// and the length modifiers l and z. The output of each is exactly what
// snprintf gives. Anything else (a precision, '*', another conversion) is
// copied to the output as written, so no argument is ever taken for it.
//
// Like snprintf: writes at most capacity - 1 characters and a NUL (nothing
// when capacity is 0), and returns the length the whole text would have.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace kesh {

namespace text_format_detail {

// Appends to dest while there is room, counting every character offered.
class BoundedSink {
public:
    BoundedSink(char* dest, size_t capacity) : m_dest(dest), m_capacity(capacity) {}

    void Put(char c) {
        if (m_length + 1 < m_capacity) m_dest[m_length] = c;
        ++m_length;
    }
    void Repeat(char c, size_t count) {
        for (size_t i = 0; i < count; ++i) Put(c);
    }
    void Write(const char* text, size_t length) {
        for (size_t i = 0; i < length; ++i) Put(text[i]);
    }
    size_t Finish() {
        if (m_capacity > 0) m_dest[m_length < m_capacity ? m_length : m_capacity - 1] = '\0';
        return m_length;
    }

private:
    char* m_dest;
    size_t m_capacity;
    size_t m_length = 0;
};

struct Directive {
    bool leftAlign = false;
    bool zeroPad = false;
    size_t width = 0;
};

// One converted field, padded to its width. sign goes before zero padding.
inline void PutField(BoundedSink& out, const Directive& directive, const char* sign, const char* body,
                     size_t bodyLength) {
    size_t signLength = 0;
    while (sign[signLength] != '\0') ++signLength;
    const size_t length = signLength + bodyLength;
    const size_t pad = directive.width > length ? directive.width - length : 0;
    if (!directive.leftAlign && !directive.zeroPad) out.Repeat(' ', pad);
    out.Write(sign, signLength);
    if (!directive.leftAlign && directive.zeroPad) out.Repeat('0', pad);
    out.Write(body, bodyLength);
    if (directive.leftAlign) out.Repeat(' ', pad);
}

inline void PutUnsigned(BoundedSink& out, const Directive& directive, const char* sign, unsigned long long value,
                        unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[24];
    size_t start = sizeof text;
    do {
        text[--start] = digits[value % base];
        value /= base;
    } while (value != 0);
    PutField(out, directive, sign, text + start, sizeof text - start);
}

inline void PutSigned(BoundedSink& out, const Directive& directive, long long value) {
    // Negated as unsigned, so the most negative value keeps its digits.
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    PutUnsigned(out, directive, value < 0 ? "-" : "", magnitude, 10, false);
}

enum class Length { Int, Long, Size };

// Reads flags, width and length after the '%'; false for what this formatter
// does not know, with format left where the unknown part begins.
inline bool ReadSpec(const char*& format, Directive& directive, Length& length) {
    for (;; ++format) {
        if (*format == '-') {
            directive.leftAlign = true;
        } else if (*format == '0') {
            directive.zeroPad = true;
        } else {
            break;
        }
    }
    while (*format >= '0' && *format <= '9')
        directive.width = directive.width * 10 + static_cast<size_t>(*format++ - '0');
    length = Length::Int;
    if (*format == 'l') {
        length = Length::Long;
        ++format;
    } else if (*format == 'z') {
        length = Length::Size;
        ++format;
    }
    return *format != '\0';
}

inline unsigned long long TakeUnsigned(va_list& args, Length length) {
    switch (length) {
        case Length::Long: return va_arg(args, unsigned long);
        case Length::Size: return va_arg(args, size_t);
        case Length::Int: break;
    }
    return va_arg(args, unsigned int);
}

inline long long TakeSigned(va_list& args, Length length) {
    switch (length) {
        case Length::Long: return va_arg(args, long);
        case Length::Size: return static_cast<long long>(va_arg(args, size_t));
        case Length::Int: break;
    }
    return va_arg(args, int);
}

// Converts one field; false when the conversion is not one of ours.
inline bool PutConversion(BoundedSink& out, char conversion, const Directive& directive, Length length, va_list& args) {
    switch (conversion) {
        case 'd':
        case 'i': PutSigned(out, directive, TakeSigned(args, length)); return true;
        case 'u': PutUnsigned(out, directive, "", TakeUnsigned(args, length), 10, false); return true;
        case 'x': PutUnsigned(out, directive, "", TakeUnsigned(args, length), 16, false); return true;
        case 'X': PutUnsigned(out, directive, "", TakeUnsigned(args, length), 16, true); return true;
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            Directive spaced = directive;
            spaced.zeroPad = false;
            PutField(out, spaced, "", &c, 1);
            return true;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) text = "(null)";
            size_t textLength = 0;
            while (text[textLength] != '\0') ++textLength;
            Directive spaced = directive;
            spaced.zeroPad = false;
            PutField(out, spaced, "", text, textLength);
            return true;
        }
        default: return false;
    }
}

}  // namespace text_format_detail

inline size_t FormatTextV(char* dest, size_t capacity, const char* format, va_list args) {
    using namespace text_format_detail;
    BoundedSink out(dest, capacity);
    va_list rest;
    va_copy(rest, args);
    while (*format != '\0') {
        if (*format != '%') {
            out.Put(*format++);
            continue;
        }
        const char* start = format++;
        if (*format == '%') {
            out.Put(*format++);
            continue;
        }
        Directive directive;
        Length length = Length::Int;
        if (ReadSpec(format, directive, length) && PutConversion(out, *format, directive, length, rest)) {
            ++format;
        } else {
            out.Write(start, static_cast<size_t>(format - start));
        }
    }
    va_end(rest);
    return out.Finish();
}

inline size_t FormatText(char* dest, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline size_t FormatText(char* dest, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t length = FormatTextV(dest, capacity, format, args);
    va_end(args);
    return length;
}

}  // namespace kesh
