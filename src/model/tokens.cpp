#include "model/tokens.h"

#include <charconv>
#include <cmath>
#include <limits>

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

// The next token, or throws with "found end of file".
static std::string nextToken(TokenReader& reader, const std::string& what, const char* field) {
    std::string token;
    if (!(*reader.in >> token)) reject(reader, what, field, "end of file");
    return token;
}

std::string formatReal(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

static std::string quoted(const std::string& token) { return "\"" + token + "\""; }

// Stream extraction accepts a leading '+', from_chars does not.
static const char* skipPlus(const std::string& token) {
    const char* first = token.data();
    if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+') ++first;
    return first;
}

int readInteger(TokenReader& reader, const char* field) {
    const std::string token = nextToken(reader, "an integer", field);
    const char* first = skipPlus(token);
    const char* last = token.data() + token.size();
    int value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) reject(reader, "an integer", field, quoted(token));
    return value;
}

int readCount(TokenReader& reader, const char* field) {
    const int value = readInteger(reader, field);
    if (value < 0) reject(reader, "a count of 0 or more", field, std::to_string(value));
    return value;
}

double readReal(TokenReader& reader, const char* field) {
    const std::string token = nextToken(reader, "a real", field);
    const char* first = skipPlus(token);
    const char* last = token.data() + token.size();
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // Infinities, NaNs and out-of-range values are not lengths, angles or times.
    if (ec != std::errc() || ptr != last || !std::isfinite(value))
        reject(reader, "a real", field, quoted(token));
    return value;
}

bool readFlag(TokenReader& reader, const char* field) {
    const std::string token = nextToken(reader, "a flag 0 or 1", field);
    if (token == "0") return false;
    if (token == "1") return true;
    reject(reader, "a flag 0 or 1", field, quoted(token));
}

std::string readName(TokenReader& reader, const char* field) {
    return nextToken(reader, "a name", field);
}

}  // namespace kinemap
