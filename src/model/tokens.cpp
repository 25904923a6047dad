#include "model/tokens.h"

#include <charconv>
#include <cmath>
#include <ios>
#include <limits>
#include <system_error>

namespace kinemap {

std::string locate(const TokenReader& reader, const std::string& text) {
    std::string line = reader.fileName + ": ";
    for (const std::string& entry : reader.context) line += entry + ", ";
    if (!reader.context.empty()) line.replace(line.size() - 2, 2, ": ");
    return line + text;
}

void reject(const TokenReader& reader, const std::string& what, const std::string& field,
            const std::string& found) {
    std::string text = "expected " + what;
    if (!field.empty()) text += " (" + field + ")";
    throw InputError{locate(reader, text + ", found " + found)};
}

std::string formatReal(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string quoteToken(const std::string& token) {
    std::size_t length = token.size();
    bool cut = false;
    if (length > maxQuotedLength) {
        length = maxQuotedLength;
        // Back off to the start of a UTF-8 sequence (continuation bytes are 10xxxxxx), so
        // that a name in another script is not cut inside a character.
        for (int back = 0;
             back < 3 && length > 0 && (static_cast<unsigned char>(token[length]) & 0xC0) == 0x80;
             ++back)
            --length;
        cut = true;
    }
    std::string text = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]);
        if (c < 0x20 || c == 0x7F) {
            const char* const digits = "0123456789abcdef";
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 0xF];
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + (cut ? "\xE2\x80\xA6\"" : "\"");
}

namespace {

// Whitespace as stream extraction knows it in the classic locale.
bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The one-line failure for a stream whose read failed: the system's reason when the
// failure carries one (the standard file buffer gives errno in the generic category).
[[noreturn]] void readFailed(const TokenReader& reader, const std::error_code& code) {
    const bool fromSystem = code && (code.category() == std::generic_category() ||
                                     code.category() == std::system_category());
    const std::string reason = fromSystem ? code.message() : std::string("the read failed");
    throw InputError{reader.fileName + ": cannot read the file: " + reason};
}

// The next token, or throws with "found end of file", with "found a token longer than …"
// past maxTokenLength bytes (without reading the rest of it), or with the reason of a
// failed read. The characters are taken from the stream buffer itself: a failed read
// surfaces there as an exception (std::ios_base::failure with the error code), whereas
// formatted extraction would turn it into a state bit and lose the reason.
std::string nextToken(TokenReader& reader, const std::string& what, const char* field) {
    std::istream& in = *reader.in;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good()) {
        if (in.bad()) readFailed(reader, {});
        reject(reader, what, field, "end of file");
    }
    constexpr int end = std::char_traits<char>::eof();
    std::string token;
    try {
        int c = buffer->sgetc();
        while (c != end && isSpace(c)) c = buffer->snextc();
        while (c != end && !isSpace(c)) {
            if (token.size() == maxTokenLength)
                reject(reader, what, field,
                       "a token longer than " + std::to_string(maxTokenLength) + " characters, " +
                           quoteToken(token));
            token += static_cast<char>(c);
            c = buffer->snextc();
        }
        if (c == end) in.setstate(std::ios_base::eofbit);
    } catch (const std::ios_base::failure& failure) {
        in.setstate(std::ios_base::badbit);
        readFailed(reader, failure.code());
    }
    if (token.empty()) reject(reader, what, field, "end of file");
    return token;
}

// Stream extraction accepts a leading '+', from_chars does not.
const char* skipPlus(const std::string& token) {
    const char* first = token.data();
    if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+') ++first;
    return first;
}

// The bound as written in messages: "1e12" and "1e6" rather than to_chars' "1e+12" and
// "1e+06".
std::string formatBound(double bound) {
    std::string text = formatReal(bound);
    const std::size_t e = text.find("e+");
    if (e == std::string::npos) return text;
    std::size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') ++digits;
    return text.erase(e + 1, digits - e - 1);
}

}  // namespace

int readInteger(TokenReader& reader, const char* field) {
    const std::string token = nextToken(reader, "an integer", field);
    const char* first = skipPlus(token);
    const char* last = token.data() + token.size();
    int value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range && ptr == last)
        reject(reader,
               "an integer from " + std::to_string(std::numeric_limits<int>::min()) + " to " +
                   std::to_string(std::numeric_limits<int>::max()),
               field, quoteToken(token));
    if (ec != std::errc() || ptr != last) reject(reader, "an integer", field, quoteToken(token));
    return value;
}

int readCount(TokenReader& reader, const char* field) {
    const int value = readInteger(reader, field);
    return value < 0 ? 0 : value;
}

double readReal(TokenReader& reader, const char* field) {
    const std::string token = nextToken(reader, "a real", field);
    const char* first = skipPlus(token);
    const char* last = token.data() + token.size();
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // Infinities, NaNs and out-of-range values are not lengths, angles or times.
    if (ec != std::errc() || ptr != last || !std::isfinite(value))
        reject(reader, "a real", field, quoteToken(token));
    return value;
}

double readBoundedReal(TokenReader& reader, const char* field, double bound, const char* kind) {
    const double value = readReal(reader, field);
    if (std::fabs(value) > bound)
        reject(reader, std::string(kind) + " of magnitude at most " + formatBound(bound), field,
               formatReal(value));
    return value;
}

bool readFlag(TokenReader& reader, const char* field) {
    const std::string token = nextToken(reader, "a flag 0 or 1", field);
    if (token == "0") return false;
    if (token == "1") return true;
    reject(reader, "a flag 0 or 1", field, quoteToken(token));
}

std::string readName(TokenReader& reader, const char* field) {
    return nextToken(reader, "a name", field);
}

}  // namespace kinemap
