#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace kinemap {

// Longest token a file may hold, in bytes. No field of the format needs more; without a
// bound a file without whitespace (/dev/zero) would be read until memory ran out.
inline constexpr std::size_t maxTokenLength = 4096;

// Longest part of a token a message quotes, in bytes; a longer token is cut there and
// "…" follows.
inline constexpr std::size_t maxQuotedLength = 40;

// Reads the whitespace-separated tokens of a mechanism file and knows where in the file
// it is (section, record, field), so that a bad token is reported in the user's terms:
//   gear.mech: part 1 "pinion", body 0, loop 0, chain 2, element 3: expected a real (y2), found
//   "1.O"
// A bad token throws InputError; the file readers catch it at their boundary, and so does
// a failed read of the stream (its reason is in the message, never "end of file").
struct TokenReader {
    std::istream* in = nullptr;
    // The name of the file as the user gave it, first on every message.
    std::string fileName;
    // The records being read, outermost first: "part 1 \"pinion\"", "body 0", …
    std::vector<std::string> context;
};

// Outcome of reading a file or a part of one. On failure message holds the one line
// to show the user (file, place, what was expected and found) and the model must not
// be used.
struct ReadStatus {
    bool ok = true;
    std::string message;
};

// Thrown inside the readers only; readMechanism and readScriptAndView turn it into a
// failed result with the message.
struct InputError {
    std::string message;
};

// The file name, the context and the text, joined as the one-line message.
std::string locate(const TokenReader& reader, const std::string& text);
// Throws InputError with "expected <what> (<field>), found <found>".
[[noreturn]] void reject(const TokenReader& reader, const std::string& what,
                         const std::string& field, const std::string& found);

// The shortest text that reads back as the same double.
std::string formatReal(double value);

// The token in double quotes as messages show it: at most maxQuotedLength bytes of it
// (cut before a UTF-8 continuation byte, then "…"), control bytes written as \xNN so
// that the message stays one printable line.
std::string quoteToken(const std::string& token);

// Each reads one token; field names the token in messages.
// 32-bit signed decimal integer, the whole token; out of range is refused with the range.
int readInteger(TokenReader& reader, const char* field);
// A count: an integer, 0 when it is negative (a count of zero or less means none).
int readCount(TokenReader& reader, const char* field);
// A finite decimal real, the whole token.
double readReal(TokenReader& reader, const char* field);
// A real of magnitude at most bound (kind names it in the message: "a length", "an
// angle"): fields whose values later meet squares and products, where beyond the bound
// doubles overflow or carry no meaning.
double readBoundedReal(TokenReader& reader, const char* field, double bound, const char* kind);
// 0 or 1.
bool readFlag(TokenReader& reader, const char* field);
// Any run of non-white characters.
std::string readName(TokenReader& reader, const char* field);

// Pushes a context entry for the lifetime of the scope.
class ContextScope {
public:
    ContextScope(TokenReader& reader, std::string entry) : reader_(reader) {
        reader_.context.push_back(std::move(entry));
    }
    ~ContextScope() { reader_.context.pop_back(); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    TokenReader& reader_;
};

}  // namespace kinemap
