/*
 * Turns a session into a JSON report, a CSV of the trace and warning lines, and carries such text
 * to files and streams. Small builders make the JSON of parts, pairs, diagnostics and trace
 * records; reportJson gathers them into one document, writeReportJson writes the same pieces one
 * by one, and reportNonFinite searches them for numbers JSON cannot hold, so it belongs before
 * either. The trace is one flat list in which a record is a time followed by one position per
 * part. The output functions let a callback fill a stream and return an OutputStatus, which
 * outputFailureReason puts into words. reserveStandardDescriptors must run before other files are
 * opened, and runGuarded turns escaping exceptions into a line and status 1.
 */
#include "model/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <ostream>
#include <system_error>

#include "geometry/work_limit.h"

namespace kinemap {

namespace {

nlohmann::json point(Point p) { return nlohmann::json::array({p.x, p.y}); }

// An absent list becomes null while a present list without regions becomes [], so a reader can
// tell the two apart. The nesting is list, region, ring, point, which puts a single coordinate
// four indices deep below the list.
nlohmann::json regionList(const OptionalRegionList& list) {
    if (!list) return nullptr;
    nlohmann::json regions = nlohmann::json::array();
    for (const Region& region : list->regions) {
        nlohmann::json rings = nlohmann::json::array();
        for (const Ring& ring : region) {
            nlohmann::json points = nlohmann::json::array();
            for (const Point p : ring) points.push_back(point(p));
            rings.push_back(std::move(points));
        }
        regions.push_back(std::move(rings));
    }
    return regions;
}

// A CSV field: as it is, or quoted with inner quotes doubled when it needs it.
std::string csvField(const std::string& text) {
    // Text without a comma, quote or line break goes out unchanged, spaces included. Otherwise
    // a,"b comes out as "a,""b", with the whole field in quotes and the inner quote doubled.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

nlohmann::json optionalNumber(const std::optional<int>& value) {
    if (!value) return nullptr;
    return *value;
}

// Keeps the diagnostics in the mechanism's order. Fields that do not apply are written as null
// rather than left out, so each entry has the same keys; both arms of the conditionals are wrapped
// as json because they need a common type.
nlohmann::json diagnosticList(const std::vector<Diagnostic>& diagnostics) {
    nlohmann::json list = nlohmann::json::array();
    for (const Diagnostic& d : diagnostics)
        list.push_back({{"kind", diagnosticKindName(d.kind)},
                        {"pair", optionalNumber(d.pair)},
                        {"parts", d.parts},
                        {"entry", optionalNumber(d.entry)},
                        {"time", d.time ? nlohmann::json(*d.time) : nlohmann::json(nullptr)},
                        {"configuration", d.configuration ? point(*d.configuration)
                                                          : nlohmann::json(nullptr)},
                        {"message", d.message}});
    return list;
}

// A double as the user reads it in a message: "nan", "inf", "-inf" or the shortest form.
std::string numberText(double value) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars cannot run out of room and its error code needs no check. It writes no
    // terminating zero, hence the end pointer below.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end.ptr);
}

// "part I (NAME)" for a part number of the mechanism, "part I" for one it does not have.
std::string partLabel(const Mechanism& mechanism, std::size_t index) {
    if (index >= mechanism.parts.size()) return "part " + std::to_string(index);
    return "part " + std::to_string(index) + " (" + shownPartName(mechanism.parts[index].name) +
           ")";
}

// Depth-first search for a number that is not finite; place is the path of node in the
// document, as "pairs[0].box[2]". Returns the place of the first one found.
std::optional<std::string> findNonFinite(const nlohmann::json& node, const std::string& place,
                                         double& value) {
    if (node.is_number_float()) {
        // The caller's value is overwritten by each float visited, finite or not, so it means
        // something only when a place is returned. Integers and strings never get here.
        value = node.get<double>();
        if (std::isfinite(value)) return std::nullopt;
        return place;
    }
    if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i) {
            std::optional<std::string> found =
                findNonFinite(node[i], place + "[" + std::to_string(i) + "]", value);
            if (found) return found;
        }
    } else if (node.is_object()) {
        // Object members are visited in key order, not in the order the builders list them, so the
        // first bad number of a pair is looked for in box before curveTolerance.
        for (auto it = node.begin(); it != node.end(); ++it) {
            // At the root there is no path yet, so the key stands alone without a leading dot.
            std::optional<std::string> found =
                findNonFinite(it.value(), place.empty() ? it.key() : place + "." + it.key(), value);
            if (found) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

nlohmann::json partList(const Mechanism& mechanism) {
    nlohmann::json parts = nlohmann::json::array();
    for (const Part& part : mechanism.parts)
        parts.push_back({{"name", part.name},
                         {"rotating", part.rotating},
                         {"refPoint", point(part.refPoint)},
                         {"direction", point(part.direction)}});
    return parts;
}

// Pair k of the mechanism with what the additions give it.
nlohmann::json pairObject(const Mechanism& mechanism, std::size_t k,
                          const ReportAdditions& additions) {
    const Pair& pair = mechanism.pairs[k];
    nlohmann::json object = {{"first", partNumber(mechanism, *pair.first)},
                             {"second", partNumber(mechanism, *pair.second)},
                             {"box", {pair.box.xmin, pair.box.xmax, pair.box.ymin, pair.box.ymax}},
                             {"curveTolerance", pair.curveTolerance},
                             {"freeRegions", regionList(pair.freeRegions)}};
    // Without the request the key is missing altogether; with it, a pair that has no zones still
    // gets the key, holding null.
    if (additions.zones) object["zones"] = regionList(pair.zones);
    // Only the pair whose index the path names receives it; an index beyond the last pair matches
    // nothing and the path does not appear.
    if (additions.path && additions.path->pair == k) {
        nlohmann::json points = nlohmann::json::array();
        for (const Point p : additions.path->points) points.push_back(point(p));
        object["path"] = {{"points", std::move(points)}, {"complete", additions.path->complete}};
    }
    // The list of checks may be shorter than the list of pairs; the pairs past its end simply get
    // no verification key.
    if (additions.verification && k < additions.verification->size()) {
        const PairVerification& check = (*additions.verification)[k];
        nlohmann::json examples = nlohmann::json::array();
        for (const Disagreement& d : check.examples)
            examples.push_back({d.configuration.x, d.configuration.y, disagreementName(d.kind)});
        object["verification"] = {{"samples", check.samples},
                                  {"regionsChecked", check.regionsChecked},
                                  {"disagreements", check.disagreements},
                                  {"examples", std::move(examples)}};
    }
    return object;
}

nlohmann::json traceRecord(const Session& session, std::size_t i) {
    // One time plus one position per part. With two parts the stride is 3, and record 1 is
    // values[3] to values[5]. The index i must be below the record count, since nothing here
    // checks the range.
    const std::size_t stride = session.mechanism.parts.size() + 1;
    return std::vector<double>(session.trace.values.begin() + i * stride,
                               session.trace.values.begin() + (i + 1) * stride);
}

std::string text(const nlohmann::json& node) {
    // The indent of -1 keeps everything on one line, and false leaves valid UTF-8 unescaped. The
    // replace handler matters because the default one throws on a string that is not UTF-8, and
    // part names may be such strings.
    return node.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The message of reportNonFinite for a number found at place (which starts with the
// list it is in and the index in it).
std::string nonFiniteMessage(const std::string& place, double value, const Mechanism& mechanism) {
    std::string owner;
    std::size_t index = 0;
    // Tells whether place lies in the named list and, if so, stores the index that follows. For
    // "pairs[12].box[2]" and "pairs", length is 5, place[5] is the bracket, and strtoull reads 12
    // and stops at the closing bracket.
    const auto indexAfter = [&place, &index](const char* list) {
        const std::size_t length = std::strlen(list);
        if (place.compare(0, length, list) != 0 || place.size() <= length || place[length] != '[')
            return false;
        index = std::strtoull(place.c_str() + length + 1, nullptr, 10);
        return true;
    };
    // The range check comes after indexAfter has set index, so the order of the two conditions
    // matters. If nothing matches, owner stays empty and the message gives just the place and the
    // value.
    if (indexAfter("pairs") && index < mechanism.pairs.size()) {
        const Pair& pair = mechanism.pairs[index];
        owner = " of " + pairLabel(static_cast<int>(index), pair.first->name, pair.second->name);
    } else if (indexAfter("parts") && index < mechanism.parts.size()) {
        owner = " of " + partLabel(mechanism, index);
    } else if (indexAfter("diagnostics")) {
        owner = " of diagnostic " + std::to_string(index);
    }
    return place + owner + " is " + numberText(value);
}

}  // namespace

nlohmann::json reportJson(const Session& session, const ReportAdditions& additions) {
    const Mechanism& mechanism = session.mechanism;
    nlohmann::json pairs = nlohmann::json::array();
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k)
        pairs.push_back(pairObject(mechanism, k, additions));
    nlohmann::json trace = nlohmann::json::array();
    // The JSON writers, the CSV and the finiteness check all take their record count from
    // traceRecordCount, so they cover the same records.
    const std::size_t records = traceRecordCount(session.trace, mechanism.parts.size());
    for (std::size_t i = 0; i < records; ++i) trace.push_back(traceRecord(session, i));
    return {{"parts", partList(mechanism)},
            {"pairs", std::move(pairs)},
            {"trace", std::move(trace)},
            {"diagnostics", diagnosticList(mechanism.diagnostics)}};
}

std::string reportJsonText(const nlohmann::json& report) { return text(report) + '\n'; }

// The braces, keys and commas are written by hand and must match what reportJson yields. The json
// object sorts its keys, which puts "pairs" before "parts"; a member added to reportJson has to be
// added here too, at its sorted position.
void writeReportJson(const Session& session, const ReportAdditions& additions, std::ostream& out) {
    const Mechanism& mechanism = session.mechanism;
    // The members in the order the document's object keeps them (by name).
    out << "{\"diagnostics\":" << text(diagnosticList(mechanism.diagnostics)) << ",\"pairs\":[";
    // The comma goes before each element except the first, so an empty list comes out as [].
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k)
        out << (k > 0 ? "," : "") << text(pairObject(mechanism, k, additions));
    out << "],\"parts\":" << text(partList(mechanism)) << ",\"trace\":[";
    const std::size_t records = traceRecordCount(session.trace, mechanism.parts.size());
    for (std::size_t i = 0; i < records; ++i)
        out << (i > 0 ? "," : "") << text(traceRecord(session, i));
    out << "]}\n";
}

std::optional<std::string> reportNonFinite(const Session& session,
                                           const ReportAdditions& additions) {
    const Mechanism& mechanism = session.mechanism;
    double value = 0.0;
    // The search goes through parts, pairs, diagnostics and then the trace, which is not the order
    // of the written document. Pairs are built one at a time, so the whole report is never held,
    // and the loop ends at the first find with value still holding that number.
    std::optional<std::string> place = findNonFinite(partList(mechanism), "parts", value);
    for (std::size_t k = 0; !place && k < mechanism.pairs.size(); ++k)
        place = findNonFinite(pairObject(mechanism, k, additions),
                              "pairs[" + std::to_string(k) + "]", value);
    if (!place) place = findNonFinite(diagnosticList(mechanism.diagnostics), "diagnostics", value);
    if (place) return nonFiniteMessage(*place, value, mechanism);
    // The trace is checked straight from its numbers, without making JSON of each record.
    return traceNonFinite(session);
}

std::optional<std::string> traceNonFinite(const Session& session) {
    const std::size_t partCount = session.mechanism.parts.size();
    const std::size_t stride = partCount + 1;
    const std::size_t records = traceRecordCount(session.trace, partCount);
    for (std::size_t i = 0; i < records; ++i)
        for (std::size_t j = 0; j < stride; ++j) {
            // Column 0 is the time and column j belongs to part j - 1. With two parts, record 3
            // and j = 2 read values[11], the position of part 1.
            const double value = session.trace.values[i * stride + j];
            if (std::isfinite(value)) continue;
            const std::string what =
                j == 0 ? "the time" : "the position of " + partLabel(session.mechanism, j - 1);
            return "trace record " + std::to_string(i) + ": " + what + " is " + numberText(value);
        }
    return std::nullopt;
}

void writeTraceCsv(const Session& session, std::ostream& out) {
    const Mechanism& mechanism = session.mechanism;
    out << "time";
    for (const Part& part : mechanism.parts) out << ',' << csvField(part.name);
    out << '\n';
    const std::size_t stride = mechanism.parts.size() + 1;
    const std::size_t records = traceRecordCount(session.trace, mechanism.parts.size());
    char buffer[32];
    for (std::size_t i = 0; i < records; ++i) {
        for (std::size_t j = 0; j < stride; ++j) {
            // to_chars gives the shortest text that reads back as the same double and ignores the
            // locale, whereas the stream's own formatting would round to its precision.
            const auto end = std::to_chars(buffer, buffer + sizeof buffer,
                                           session.trace.values[i * stride + j]);
            if (j > 0) out << ',';
            out.write(buffer, end.ptr - buffer);
        }
        out << '\n';
    }
}

void writeDiagnosticLines(const Mechanism& mechanism, std::ostream& err) {
    for (const Diagnostic& d : mechanism.diagnostics) err << "warning: " << d.message << '\n';
    err.flush();
}

namespace {

// Opens path (replacing what is there), lets write fill it and closes it.
OutputStatus writeInPlace(const std::string& path,
                          const std::function<void(std::ostream&)>& write) {
    // A stream does not report why it failed, so errno is the only source of a reason. It is
    // cleared first so that an error left by an earlier call is not taken for this one.
    errno = 0;
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return {false, errno};
    write(out);
    if (!out) return {false, errno};
    // Text may still sit in the stream's buffer and reach the device only on closing, so a full
    // device can show up as late as here. The stream is therefore tested again after close.
    errno = 0;
    out.close();
    if (!out) return {false, errno};
    return {};
}

}  // namespace

OutputStatus writeOutputFile(const std::string& path,
                             const std::function<void(std::ostream&)>& write) {
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status looks at the link itself, not its target, so a link is not a regular file
    // here and is written through rather than replaced. If the lookup fails, exists gives false
    // and the open below reports the reason.
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) return writeInPlace(path, write);

    // A name no other output of this process uses, and that no other process makes.
    static unsigned serial = 0;
    const fs::path target(path);
    // The temporary file sits beside the target because rename cannot move a file between file
    // systems. For "out/a.json" in process 4711 the first name is "out/.kinemap-4711-0.tmp".
    const fs::path temporary =
        target.parent_path() / (".kinemap-" + std::to_string(::getpid()) + "-" +
                                std::to_string(serial++) + ".tmp");
    errno = 0;
    std::ofstream out(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) return {false, errno};
    // The reason is passed by value, so errno is read before the removal can change it. A failure
    // to remove is ignored in favour of the first error.
    const auto failure = [&temporary](int reason) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return OutputStatus{false, reason};
    };
    try {
        write(out);
    } catch (...) {
        // Running out of memory half way leaves no temporary file either.
        out.close();
        failure(0);
        throw;
    }
    if (!out) return failure(errno);
    errno = 0;
    // Closing must come before the rename: it flushes the last of the text, and if that fails the
    // old file at path is still untouched.
    out.close();
    if (!out) return failure(errno);
    // On POSIX systems rename replaces an existing file in one step, so others see either the old
    // content or the complete new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return failure(errno);
    return {};
}

OutputStatus writeOutputStream(std::ostream& out,
                               const std::function<void(std::ostream&)>& write) {
    errno = 0;
    write(out);
    // Without the flush, text still in the buffer would count as written and its failure would go
    // unnoticed. The stream's state lasts, so a stream that had already failed on entry is
    // reported too, perhaps with error 0.
    out.flush();
    if (!out) return {false, errno};
    return {};
}

std::string outputFailureReason(const OutputStatus& status) {
    // strerror(0) would describe success, so an unknown reason gets its own text.
    return status.error != 0 ? std::strerror(status.error) : "write error";
}

void reserveStandardDescriptors() {
    // The ascending order matters: open returns the lowest free descriptor, so once the lower ones
    // are taken it yields fd itself.
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails with EBADF only for a descriptor that is not open; anything else leaves
        // the descriptor as it is. errno is read only after a result of -1.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so open gives fd itself.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        // Should open return another number, the descriptor is copied onto fd and the spare one
        // closed. If /dev/null cannot be opened, fd stays closed.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

int runGuarded(const char* program, std::ostream& err, const std::function<int()>& body) {
    // The handlers are tried in order, and bad_alloc derives from std::exception, so it has to
    // come first to get its own text. A normal return passes the status of body through unchanged.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        err << program << ": out of memory" << std::endl;
    } catch (const WorkLimitExceeded& e) {
        err << program << ": " << e.message << std::endl;
    } catch (const std::exception& e) {
        err << program << ": " << e.what() << std::endl;
    } catch (...) {
        err << program << ": internal error" << std::endl;
    }
    return 1;
}

}  // namespace kinemap
