/*
 * Turns a finished session (mechanism, trace and, on request, measures) into a JSON report, CSV
 * tables and a plain-text summary, and checks its numbers for nan and infinity. The JSON is made
 * in two ways that must agree: reportJson builds the whole document, while writeReportJson streams
 * it, with ReadoutText writing the readouts. Measures are not stored: an output that needs them
 * runs measurePair over the trace, which hands readouts to a callback and fills a summary. Since
 * dump writes a non-finite number as null, reportNonFinite is the way to learn of one before any
 * output; the streamed measures and the measures CSV check again and throw NonFiniteMeasure. Two
 * process helpers, for descriptors and exceptions, close the file.
 */
#include "pipeline/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <numbers>
#include <ostream>
#include <system_error>
#include <tuple>

#include "cspace/contact_names.h"
#include "geometry/work_limit.h"

namespace kinemap {

namespace {

// A point becomes [x, y], so in a place such as "parts[1].refPoint[1]" the last index 1 means the
// y coordinate.
nlohmann::json point(Point p) {
    return nlohmann::json::array({p.x, p.y});
}

// The nesting is regions, rings, points: in the result, list[0][1][2] is the third point of the
// second ring of the first region.
nlohmann::json regionList(const OptionalRegionList& list) {
    // A list that was not computed becomes null, while a computed list without regions becomes [].
    // Readers of the report can tell the two apart, so keep the distinction.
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
    // A comma, a quote or a line break forces quoting; other text, spaces included, goes out
    // unchanged. The name pin "A" becomes "pin ""A""".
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

nlohmann::json diagnosticList(const std::vector<Diagnostic>& diagnostics) {
    // Absent pair, entry, time and configuration are written as null instead of being left out, so
    // a diagnostic has the same set of members whatever its kind.
    nlohmann::json list = nlohmann::json::array();
    for (const Diagnostic& d : diagnostics)
        list.push_back(
            {{"kind", diagnosticKindName(d.kind)},
             {"pair", optionalNumber(d.pair)},
             {"parts", d.parts},
             {"entry", optionalNumber(d.entry)},
             {"time", d.time ? nlohmann::json(*d.time) : nlohmann::json(nullptr)},
             {"configuration", d.configuration ? point(*d.configuration) : nlohmann::json(nullptr)},
             {"message", d.message}});
    return list;
}

// A double as the user reads it in a message: "nan", "inf", "-inf" or the shortest form.
std::string numberText(double value) {
    // The longest shortest form of a double has 24 characters (-1.7976931348623157e+308), so 32
    // suffice and the error code of to_chars needs no test.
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
    // Only floating-point nodes can hold nan or infinity; integers, strings, booleans and nulls
    // fall through to the nullopt at the end. A null that stands for an absent value is therefore
    // not reported.
    if (node.is_number_float()) {
        // The caller's value is overwritten by finite numbers as well, so it means something only
        // when a place is returned.
        value = node.get<double>();
        if (std::isfinite(value)) return std::nullopt;
        return place;
    }
    // Children are searched in index order and, for objects, in the key order of the JSON object,
    // which is by name. "First" therefore means first in the written document: in a pair, box
    // comes before curveTolerance.
    if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i) {
            std::optional<std::string> found =
                findNonFinite(node[i], place + "[" + std::to_string(i) + "]", value);
            if (found) return found;
        }
    } else if (node.is_object()) {
        // At the root of a search with an empty place the key stands alone, without a leading dot.
        for (auto it = node.begin(); it != node.end(); ++it) {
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
    // The additions decide which members exist beyond the five basic ones. The measures member is
    // not added here: reportJson puts it in afterwards and writeReportJson streams it, so that the
    // readouts need not pass through this object.
    const Pair& pair = mechanism.pairs[k];
    nlohmann::json object = {{"first", partNumber(mechanism, *pair.first)},
                             {"second", partNumber(mechanism, *pair.second)},
                             {"box", {pair.box.xmin, pair.box.xmax, pair.box.ymin, pair.box.ymax}},
                             {"curveTolerance", pair.curveTolerance},
                             {"freeRegions", regionList(pair.freeRegions)}};
    // When zones are asked for the key is present even for a pair that has none, with the value
    // null; when they are not asked for there is no key.
    if (additions.zones) object["zones"] = regionList(pair.zones);
    // The additions carry at most one path, and it belongs to a single pair; the other pairs get
    // no path member.
    if (additions.path && additions.path->pair == k) {
        nlohmann::json points = nlohmann::json::array();
        for (const Point p : additions.path->points) points.push_back(point(p));
        object["path"] = {{"points", std::move(points)}, {"complete", additions.path->complete}};
    }
    // The verification list may be shorter than the list of pairs. The bound check leaves the
    // member out for pairs past its end instead of reading beyond it.
    if (additions.verification && k < additions.verification->size()) {
        const PairVerification& check = (*additions.verification)[k];
        // An example is a flat array of three, [x, y, kind name], not an object; the measure
        // faults below use the same form.
        nlohmann::json examples = nlohmann::json::array();
        for (const Disagreement& d : check.examples)
            examples.push_back({d.configuration.x, d.configuration.y, disagreementName(d.kind)});
        object["verification"] = {{"samples", check.samples},
                                  {"regionsChecked", check.regionsChecked},
                                  {"disagreements", check.disagreements},
                                  {"examples", std::move(examples)}};
        // The check of the measures is nested inside the verification member, so it is written
        // only for a pair that has a verification too.
        if (additions.measureVerification && k < additions.measureVerification->size()) {
            const MeasureVerification& measures = (*additions.measureVerification)[k];
            nlohmann::json faults = nlohmann::json::array();
            for (const MeasureFault& f : measures.examples)
                faults.push_back({f.configuration.x, f.configuration.y, measureFaultName(f.kind)});
            object["verification"]["measures"] = {{"readouts", measures.readouts},
                                                  {"contacts", measures.contacts},
                                                  {"disagreements", measures.disagreements},
                                                  {"examples", std::move(faults)}};
        }
    }
    return object;
}

// The trace is one flat array in which a record is the time followed by one position per part.
// With 2 parts the stride is 3, and record 1 is values 3 to 5. The index i must be below
// traceRecordCount, since nothing is checked here.
nlohmann::json traceRecord(const Session& session, std::size_t i) {
    const std::size_t stride = session.mechanism.parts.size() + 1;
    return std::vector<double>(session.trace.values.begin() + i * stride,
                               session.trace.values.begin() + (i + 1) * stride);
}

// Compact output, with non-ASCII characters left unescaped. The replace handler matters for names
// and messages that are not valid UTF-8: the default handler would throw in the middle of a
// report, this one puts a replacement character in their place.
std::string text(const nlohmann::json& node) {
    return node.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The message of reportNonFinite for a number found at place (which starts with the
// list it is in and the index in it).
std::string nonFiniteMessage(const std::string& place, double value, const Mechanism& mechanism) {
    // The owner stays empty when the place starts with none of the three lists or its index is out
    // of range, and the message then gives just the place and the value. For a diagnostic it reads
    // "diagnostics[3].time of diagnostic 3 is nan".
    std::string owner;
    std::size_t index = 0;
    // Matches a list name followed directly by '[' and leaves the number after it in index. For
    // "pairs[12].box[0]" and "pairs", length is 5, parsing starts at character 6 and stops at the
    // ']', giving 12. The size test has to come before place[length] is looked at.
    const auto indexAfter = [&place, &index](const char* list) {
        const std::size_t length = std::strlen(list);
        if (place.compare(0, length, list) != 0 || place.size() <= length || place[length] != '[')
            return false;
        index = std::strtoull(place.c_str() + length + 1, nullptr, 10);
        return true;
    };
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

nlohmann::json optionalDouble(const std::optional<double>& value) {
    if (!value) return nullptr;
    return *value;
}

nlohmann::json contactJson(const Pair& pair, const ContactReadout& contact) {
    return {{"first", elementJson(*pair.first, contact.first)},
            {"second", elementJson(*pair.second, contact.second)},
            {"point", point(contact.point)},
            {"normal", point(contact.normal)}};
}

nlohmann::json optionalContactJson(const Pair& pair, const std::optional<ContactReadout>& contact) {
    if (!contact) return nullptr;
    return contactJson(pair, *contact);
}

// The other side repeats the three derived numbers beside its contact, because the ones at the top
// level of a readout belong to the main contact.
nlohmann::json otherSideJson(const Pair& pair, const std::optional<ContactReadout>& other) {
    if (!other) return nullptr;
    return {{"contact", contactJson(pair, *other)},
            {"ratio", optionalDouble(other->ratio)},
            {"d2ydx2", optionalDouble(other->d2ydx2)},
            {"pressureAngle", optionalDouble(other->pressureAngle)}};
}

nlohmann::json seriesJson(const SeriesStats& stats) {
    // Without a value there is no minimum, maximum or mean to show, so the series is null and not
    // three zeros that would look measured.
    if (stats.count == 0) return nullptr;
    return {{"min", stats.min}, {"max", stats.max}, {"mean", stats.mean}};
}

// Whether every double of the readout is finite (what readoutJson writes).
bool contactFinite(const ContactReadout& c) {
    // An absent optional is written as null and is no fault, so it is replaced by 0.0, which
    // passes the test.
    return std::isfinite(c.point.x) && std::isfinite(c.point.y) && std::isfinite(c.normal.x) &&
           std::isfinite(c.normal.y) && std::isfinite(c.ratio.value_or(0.0)) &&
           std::isfinite(c.d2ydx2.value_or(0.0)) && std::isfinite(c.pressureAngle.value_or(0.0));
}

bool playFinite(const std::optional<PlayInterval>& play) {
    return !play || (std::isfinite(play->lo) && std::isfinite(play->hi));
}

// A test without allocation for the usual case that all is well. It has to cover the same doubles
// as readoutJson: one added there and not here would slip past checkReadout, and the report would
// show null for it.
bool readoutFinite(const Readout& r) {
    return std::isfinite(r.time) && std::isfinite(r.configuration.x) &&
           std::isfinite(r.configuration.y) && (!r.contact || contactFinite(*r.contact)) &&
           (!r.otherSide || contactFinite(*r.otherSide)) && playFinite(r.playSecond) &&
           playFinite(r.playFirst);
}

// Throws NonFiniteMeasure naming the first number of readout (record index of pair k)
// that is not finite, by its place in the report.
void checkReadout(const Mechanism& mechanism, std::size_t k, std::size_t index,
                  const Readout& readout) {
    // The JSON of the readout is built only after the cheap test has failed, and then just to find
    // the place of the number. The prefix given to findNonFinite mirrors the path in the full
    // report, so the message names a place the user can look up there.
    if (readoutFinite(readout)) return;
    double value = 0.0;
    const std::optional<std::string> at = findNonFinite(
        readoutJson(mechanism, k, readout),
        "pairs[" + std::to_string(k) + "].measures.records[" + std::to_string(index) + "]", value);
    // The message is finished here, while the mechanism is at hand; measuresNonFinite catches the
    // exception and passes the text on.
    if (at) throw NonFiniteMeasure{nonFiniteMessage(*at, value, mechanism)};
}

// The same for the summary of pair k.
void checkSummary(const Mechanism& mechanism, std::size_t k, const PairSummary& summary) {
    // A pair has one summary, so building its JSON for the search costs little and needs no quick
    // test like the one for readouts.
    double value = 0.0;
    const std::optional<std::string> at =
        findNonFinite(pairSummaryJson(mechanism, k, summary),
                      "pairs[" + std::to_string(k) + "].measures.summary", value);
    if (at) throw NonFiniteMeasure{nonFiniteMessage(*at, value, mechanism)};
}

// The measures member of pair k, readouts and summary, as the document holds it.
nlohmann::json measuresObject(const Session& session, std::size_t k,
                              const MeasureOptions& options) {
    // One pass of measurePair gives both members: the callback collects the readouts, and the
    // summary is read after the call has returned. The records of the pair are all in memory at
    // once here; writeMeasuresObject is the streaming counterpart.
    nlohmann::json records = nlohmann::json::array();
    PairSummary summary;
    measurePair(
        session.mechanism, k, session.trace, options,
        [&](const Readout& r) { records.push_back(readoutJson(session.mechanism, k, r)); },
        &summary);
    return {{"records", std::move(records)},
            {"summary", pairSummaryJson(session.mechanism, k, summary)}};
}

// The text of readoutJson, written without building the object: the keys in name order
// and the numbers as dump writes them, so that the streamed report is the document byte
// for byte (a test holds the two together), at a fraction of the allocations.
class ReadoutText {
public:
    // Keeps a reference to the pair, so the mechanism must outlive this object and its list of
    // pairs must not be changed meanwhile. The names are made from pair_, which works because
    // pair_ is declared before them and members are initialised in the order of declaration.
    ReadoutText(const Mechanism& mechanism, std::size_t k)
        : pair_(mechanism.pairs[k]),
          firstName_(text(nlohmann::json(pair_.first->name))),
          secondName_(text(nlohmann::json(pair_.second->name))) {
        // Values that readouts hold again and again (unit normals along an axis, a
        // pressure angle of 0) are made once for every readout.
        for (const double v : {0.0, 1.0, -1.0}) number(v, scratch_);
        scratch_.clear();
    }

    // Appends to out without clearing it, so the caller can put a separator in front. The keys are
    // typed out in the order in which readoutJson's object would sort them; a member added to
    // readoutJson must be added here at its sorted place, or the two reports differ.
    void write(const Readout& r, std::string& out) const {
        // Drops the numbers remembered from the previous readout but keeps the three made by the
        // constructor, so the memo does not fill up with values that will not come back.
        memoCount_ = memoKept;
        out += "{\"configuration\":";
        point(r.configuration, out);
        out += ",\"contact\":";
        optionalContact(r.contact, out);
        out += ",\"d2ydx2\":";
        optionalNumber(r.contact ? r.contact->d2ydx2 : std::nullopt, out);
        out += ",\"otherSide\":";
        if (r.otherSide) {
            out += "{\"contact\":";
            contact(*r.otherSide, out);
            out += ",\"d2ydx2\":";
            optionalNumber(r.otherSide->d2ydx2, out);
            out += ",\"pressureAngle\":";
            optionalNumber(r.otherSide->pressureAngle, out);
            out += ",\"ratio\":";
            optionalNumber(r.otherSide->ratio, out);
            out += '}';
        } else {
            out += "null";
        }
        out += ",\"play\":{\"first\":";
        play(r.playFirst, out);
        // The open flags have a key only when there is an interval, while first and second are
        // present as null without one, just as readoutJson does it.
        if (r.playFirst) {
            out += ",\"firstOpen\":";
            open(*r.playFirst, out);
        }
        out += ",\"second\":";
        play(r.playSecond, out);
        if (r.playSecond) {
            out += ",\"secondOpen\":";
            open(*r.playSecond, out);
        }
        out += "},\"pressureAngle\":";
        optionalNumber(r.contact ? r.contact->pressureAngle : std::nullopt, out);
        out += ",\"ratio\":";
        optionalNumber(r.contact ? r.contact->ratio : std::nullopt, out);
        out += ",\"time\":";
        number(r.time, out);
        out += '}';
    }

private:
    // A double as dump writes it: null when not finite, else nlohmann's shortest form.
    // The numbers of one readout repeat (a play interval ends at the configuration it is
    // taken at, the time is often the driver's position), and making the digits is most of
    // the cost of the text: each value is made once per readout, and a few common ones
    // once for all.
    void number(double value, std::string& out) const {
        if (!std::isfinite(value)) {
            out += "null";
            return;
        }
        // Values are compared by their bits, not with ==, because 0.0 == -0.0 although they are
        // written as "0.0" and "-0.0". Taking one for the other would change the text.
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < memoCount_; ++i) {
            if (memo_[i].bits == bits) {
                out.append(memo_[i].text, memo_[i].length);
                return;
            }
        }
        char buffer[64];
        // nlohmann's own conversion is used, not std::to_chars, since the two differ in form: the
        // number 1 is "1.0" from the first and "1" from the second. Using the other would break
        // the match with dump.
        const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
        const auto length = static_cast<std::size_t>(end - buffer);
        out.append(buffer, length);
        // When the 16 places are taken, further numbers are still written but no longer
        // remembered. The length test keeps the memcpy inside the 32 characters of an entry.
        if (memoCount_ < memoSize && length <= sizeof memo_[0].text) {
            Memo& m = memo_[memoCount_++];
            m.bits = bits;
            std::memcpy(m.text, buffer, length);
            m.length = length;
        }
    }

    static void integer(std::int32_t value, std::string& out) {
        // The longest 32-bit integer, -2147483648, takes 11 characters, so the conversion cannot
        // run out of room.
        char buffer[16];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, end.ptr);
    }

    void optionalNumber(const std::optional<double>& value, std::string& out) const {
        if (value) {
            number(*value, out);
        } else {
            out += "null";
        }
    }

    void point(Point p, std::string& out) const {
        out += '[';
        number(p.x, out);
        out += ',';
        number(p.y, out);
        out += ']';
    }

    // An interval has the form of a point, [lo, hi], so the writer of points is reused for it.
    void play(const std::optional<PlayInterval>& interval, std::string& out) const {
        if (!interval) {
            out += "null";
            return;
        }
        point({interval->lo, interval->hi}, out);
    }

    static void open(const PlayInterval& interval, std::string& out) {
        out += interval.openBelow ? "[true," : "[false,";
        out += interval.openAbove ? "true]" : "false]";
    }

    // The text of an element, made once per element: a trace touches few elements many
    // times, and their names cost more to make than the numbers around them.
    void element(bool ofFirst, ElementRef ref, std::string& out) const {
        // The side is part of the key because both parts may have an element with the same body,
        // loop and element numbers, and their texts differ in part and name.
        const auto key = std::make_tuple(ofFirst, ref.body, ref.loop, ref.element);
        auto at = elements_.find(key);
        if (at == elements_.end()) {
            std::string made;
            elementText(ofFirst ? *pair_.first : *pair_.second, ofFirst ? firstName_ : secondName_,
                        ref, made);
            // The text is stored on the first meeting and appended from the map afterwards. This
            // relies on the parts staying unchanged for as long as this object is in use.
            at = elements_.emplace(key, std::move(made)).first;
        }
        out += at->second;
    }

    static void elementText(const Part& part, const std::string& partName, ElementRef ref,
                            std::string& out) {
        // The three cases (a corner between two elements, an element with a copy, neither) must
        // stay the same as in elementJson, including the nulls of the last one. Here the keys are
        // put in name order by hand: copy stands before element, and corner takes the place of
        // both.
        const ElementSource source = elementSource(part, ref);
        out += "{\"body\":";
        integer(ref.body, out);
        if (source.corner) {
            out += ",\"corner\":[{\"copy\":";
            integer(source.copy, out);
            out += ",\"element\":";
            integer(source.element, out);
            out += "},{\"copy\":";
            integer(source.nextCopy, out);
            out += ",\"element\":";
            integer(source.nextElement, out);
            out += "}]";
        } else if (source.element >= 0) {
            out += ",\"copy\":";
            integer(source.copy, out);
            out += ",\"element\":";
            integer(source.element, out);
        } else {
            out += ",\"copy\":null,\"element\":null";
        }
        out += ",\"loop\":";
        integer(ref.loop, out);
        out += ",\"name\":";
        // The name goes through the JSON dump to be quoted and escaped; partName below already is
        // JSON text, so it is appended as it stands.
        out += text(nlohmann::json(elementShortName(part, ref)));
        out += ",\"part\":";
        out += partName;
        out += '}';
    }

    void contact(const ContactReadout& c, std::string& out) const {
        out += "{\"first\":";
        element(true, c.first, out);
        out += ",\"normal\":";
        point(c.normal, out);
        out += ",\"point\":";
        point(c.point, out);
        out += ",\"second\":";
        element(false, c.second, out);
        out += '}';
    }

    void optionalContact(const std::optional<ContactReadout>& c, std::string& out) const {
        if (c) {
            contact(*c, out);
        } else {
            out += "null";
        }
    }

    const Pair& pair_;
    // The part names as JSON strings, quoted and escaped once.
    std::string firstName_;
    std::string secondName_;
    // The numbers made for the readout being written.
    struct Memo {
        std::uint64_t bits = 0;
        char text[32] = {};
        std::size_t length = 0;
    };
    // Three places are kept for the common constants, which leaves 13 for the numbers of the
    // readout being written.
    static constexpr int memoSize = 16;
    // The first entries, made by the constructor, are kept for every readout.
    static constexpr int memoKept = 3;
    // The memo and the map of elements change inside const methods, so one object must not be used
    // by two threads at the same time, even through a const reference.
    mutable Memo memo_[memoSize];
    mutable int memoCount_ = 0;
    // Takes the text the constructor has no use for while it fills the memo; it is emptied
    // straight afterwards.
    std::string scratch_;
    // Element texts by side (first part or not), body, loop and element.
    mutable std::map<std::tuple<bool, std::int32_t, std::int32_t, std::int32_t>, std::string>
        elements_;
};

// Writes the measures member of pair k as text(measuresObject(...)) would, one readout
// at a time.
void writeMeasuresObject(const Session& session, std::size_t k, const MeasureOptions& options,
                         std::ostream& out) {
    out << "{\"records\":[";
    bool first = true;
    PairSummary summary;
    // Made once for the pair and not once per readout, because its value lies in the element texts
    // and names it keeps from one readout to the next.
    const ReadoutText readoutText(session.mechanism, k);
    std::string line;
    std::size_t index = 0;
    measurePair(
        session.mechanism, k, session.trace, options,
        [&](const Readout& r) {
            // The check comes before the readout is written, so a number that is not finite throws
            // and is not turned into null. The readouts before it have already gone to the stream
            // by then, which is why a caller that wants no partial output asks reportNonFinite
            // first.
            checkReadout(session.mechanism, k, index++, r);
            // Clearing keeps the string's capacity, so after the first few readouts the line is
            // built without a new allocation.
            line.clear();
            if (!first) line += ',';
            readoutText.write(r, line);
            out << line;
            first = false;
        },
        &summary);
    // The summary is complete only once measurePair has returned, hence its place after the
    // records.
    checkSummary(session.mechanism, k, summary);
    out << "],\"summary\":" << text(pairSummaryJson(session.mechanism, k, summary)) << '}';
}

}  // namespace

// Describes an element by its place in the model (body, loop) and by what it was made from. A
// corner lists the two elements it joins, an ordinary element its number and copy, and one without
// a source has null for both. ReadoutText::elementText writes the same object as text, so a change
// here needs the same change there.
nlohmann::json elementJson(const Part& part, ElementRef ref) {
    const ElementSource source = elementSource(part, ref);
    nlohmann::json element = {{"name", elementShortName(part, ref)},
                              {"part", part.name},
                              {"body", ref.body},
                              {"loop", ref.loop}};
    if (source.corner) {
        element["corner"] = {{{"element", source.element}, {"copy", source.copy}},
                             {{"element", source.nextElement}, {"copy", source.nextCopy}}};
    } else if (source.element >= 0) {
        element["element"] = source.element;
        element["copy"] = source.copy;
    } else {
        element["element"] = nullptr;
        element["copy"] = nullptr;
    }
    return element;
}

nlohmann::json readoutJson(const Mechanism& mechanism, std::size_t k, const Readout& readout) {
    const Pair& pair = mechanism.pairs[k];
    // Both sides start as null so that their keys exist in any readout; addPlay replaces the null
    // and adds the key with the open flags when there is an interval. For lo 0.1 and hi 0.3, open
    // above only, it gives [0.1,0.3] and [false,true].
    nlohmann::json play = {{"second", nullptr}, {"first", nullptr}};
    const auto addPlay = [&play](const char* name, const char* open,
                                 const std::optional<PlayInterval>& interval) {
        if (!interval) return;
        play[name] = {interval->lo, interval->hi};
        play[open] = {interval->openBelow, interval->openAbove};
    };
    addPlay("second", "secondOpen", readout.playSecond);
    addPlay("first", "firstOpen", readout.playFirst);
    // The ratio, the second derivative and the pressure angle of the main contact are lifted to
    // the top level of the readout, and are null both when there is no contact and when the
    // contact lacks the value.
    const std::optional<ContactReadout>& contact = readout.contact;
    return {{"time", readout.time},
            {"configuration", point(readout.configuration)},
            {"contact", optionalContactJson(pair, contact)},
            {"play", std::move(play)},
            {"ratio", contact ? optionalDouble(contact->ratio) : nullptr},
            {"d2ydx2", contact ? optionalDouble(contact->d2ydx2) : nullptr},
            {"pressureAngle", contact ? optionalDouble(contact->pressureAngle) : nullptr},
            {"otherSide", otherSideJson(pair, readout.otherSide)}};
}

std::string readoutJsonText(const Mechanism& mechanism, std::size_t k, const Readout& readout) {
    std::string out;
    // The object is made for a single readout, so nothing it remembers is reused; for a run of
    // readouts one ReadoutText kept for the pair, as in writeMeasuresObject, is far cheaper.
    ReadoutText(mechanism, k).write(readout, out);
    return out;
}

nlohmann::json pairSummaryJson(const Mechanism& mechanism, std::size_t k,
                               const PairSummary& summary) {
    const Pair& pair = mechanism.pairs[k];
    nlohmann::json jams = nlohmann::json::array();
    // A negative entry means that the jam belongs to no script entry and is written as null; entry
    // 0 is a valid one.
    for (const JamReadout& jam : summary.jams)
        jams.push_back({{"time", jam.time},
                        {"configuration", point(jam.configuration)},
                        {"entry", jam.entry >= 0 ? nlohmann::json(jam.entry) : nullptr},
                        {"contact", optionalContactJson(pair, jam.contact)},
                        {"otherSide", otherSideJson(pair, jam.otherSide)}});
    nlohmann::json error = nullptr;
    if (summary.transmissionError)
        error = {{"peakToPeak", summary.transmissionError->peakToPeak},
                 {"rms", summary.transmissionError->rms}};
    return {{"freeAreaFraction", summary.freeAreaFraction},
            {"readouts", summary.readouts},
            {"inContact", summary.inContact},
            {"playSecond", seriesJson(summary.playSecond)},
            {"playFirst", seriesJson(summary.playFirst)},
            {"meanRatio", optionalDouble(summary.meanRatio)},
            {"transmissionError", std::move(error)},
            {"maxPressureAngle", optionalDouble(summary.maxPressureAngle)},
            {"contactChanges", summary.contactChanges},
            {"toothChanges", summary.toothChanges},
            {"jams", std::move(jams)}};
}

// Builds the whole report in memory, the readouts of the measures included. A number that is not
// finite does not fail here: it stays in the document and turns into null when dumped, so
// reportNonFinite has to be asked beforehand.
nlohmann::json reportJson(const Session& session, const ReportAdditions& additions) {
    const Mechanism& mechanism = session.mechanism;
    nlohmann::json pairs = nlohmann::json::array();
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        pairs.push_back(pairObject(mechanism, k, additions));
        if (additions.measures)
            pairs.back()["measures"] = measuresObject(session, k, *additions.measures);
    }
    nlohmann::json trace = nlohmann::json::array();
    const std::size_t records = traceRecordCount(session.trace, mechanism.parts.size());
    for (std::size_t i = 0; i < records; ++i) trace.push_back(traceRecord(session, i));
    return {{"parts", partList(mechanism)},
            {"pairs", std::move(pairs)},
            {"trace", std::move(trace)},
            {"diagnostics", diagnosticList(mechanism.diagnostics)}};
}

// The newline at the end is part of the agreement with writeReportJson, which closes its stream of
// text with one too.
std::string reportJsonText(const nlohmann::json& report) {
    return text(report) + '\n';
}

// Writes what reportJsonText(reportJson(...)) would give, holding one pair object, one readout or
// one trace record at a time. With measures it can throw NonFiniteMeasure after part of the text
// has been written.
void writeReportJson(const Session& session, const ReportAdditions& additions, std::ostream& out) {
    const Mechanism& mechanism = session.mechanism;
    // The members in the order the document's object keeps them (by name).
    out << "{\"diagnostics\":" << text(diagnosticList(mechanism.diagnostics)) << ",\"pairs\":[";
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        out << (k > 0 ? "," : "");
        const nlohmann::json object = pairObject(mechanism, k, additions);
        if (!additions.measures) {
            out << text(object);
            continue;
        }
        // The members by name, as the document keeps them, the measures streamed in
        // their place.
        const char* separator = "";
        // The separator is empty for the first member and a comma from then on, so members can be
        // written from two places, the loop and writeMeasures, without either knowing which came
        // first.
        const auto member = [&](const std::string& key) {
            out << separator << text(nlohmann::json(key)) << ':';
            separator = ",";
        };
        bool measuresWritten = false;
        const auto writeMeasures = [&] {
            member("measures");
            writeMeasuresObject(session, k, *additions.measures, out);
            measuresWritten = true;
        };
        out << '{';
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The keys of object come in name order, so measures belongs just before the first key
            // greater than it. With a path the order is box, curveTolerance, first, freeRegions,
            // measures, path, second; without one, measures stands before second.
            if (!measuresWritten && it.key() > "measures") writeMeasures();
            member(it.key());
            out << text(it.value());
        }
        if (!measuresWritten) writeMeasures();
        out << '}';
    }
    out << "],\"parts\":" << text(partList(mechanism)) << ",\"trace\":[";
    const std::size_t records = traceRecordCount(session.trace, mechanism.parts.size());
    // A trace record goes out as soon as it is made, so a long trace is not copied whole into JSON
    // values.
    for (std::size_t i = 0; i < records; ++i)
        out << (i > 0 ? "," : "") << text(traceRecord(session, i));
    out << "]}\n";
}

std::optional<std::string> reportNonFinite(const Session& session,
                                           const ReportAdditions& additions) {
    const Mechanism& mechanism = session.mechanism;
    // Parts, pairs and diagnostics are searched in turn, and the first find ends the search
    // through the !place tests. A pair's JSON is built anew for this and dropped at once, so the
    // check costs about as much work as writing these members.
    double value = 0.0;
    std::optional<std::string> place = findNonFinite(partList(mechanism), "parts", value);
    for (std::size_t k = 0; !place && k < mechanism.pairs.size(); ++k)
        place = findNonFinite(pairObject(mechanism, k, additions),
                              "pairs[" + std::to_string(k) + "]", value);
    if (!place) place = findNonFinite(diagnosticList(mechanism.diagnostics), "diagnostics", value);
    if (place) return nonFiniteMessage(*place, value, mechanism);
    // The trace first: measures of a trace that is not finite say nothing more.
    std::optional<std::string> trace = traceNonFinite(session);
    // The measures are the dearest part, since checking them runs measurePair for all pairs; they
    // are looked at last, and only if they were asked for.
    if (trace || !additions.measures) return trace;
    return measuresNonFinite(session, *additions.measures);
}

std::optional<std::string> measuresNonFinite(const Session& session,
                                             const MeasureOptions& options) {
    const Mechanism& mechanism = session.mechanism;
    // The exception is the way out of measurePair, whose callback has no return value with which
    // to stop the pass. It is caught here, so callers see an optional message; other exceptions
    // pass through.
    try {
        for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
            PairSummary summary;
            // Counts the readouts of this pair from 0, so the index in the message is the index in
            // the pair's records array.
            std::size_t index = 0;
            measurePair(
                session.mechanism, k, session.trace, options,
                [&](const Readout& r) { checkReadout(mechanism, k, index++, r); }, &summary);
            checkSummary(mechanism, k, summary);
        }
    } catch (const NonFiniteMeasure& found) {
        return found.message;
    }
    return std::nullopt;
}

std::size_t measureReadoutCount(const Session& session, const MeasureOptions& options) {
    const std::size_t perPair = readoutsPerPair(session.mechanism, session.trace, options);
    const std::size_t pairs = session.mechanism.pairs.size();
    // Tests for overflow by dividing before the multiplication: perPair * pairs exceeds the
    // largest value exactly when perPair exceeds the largest value divided by pairs, rounded down.
    // The result then stays at the maximum instead of wrapping to a small number that would pass a
    // limit. The test for 0 pairs prevents a division by zero.
    if (pairs != 0 && perPair > std::numeric_limits<std::size_t>::max() / pairs)
        return std::numeric_limits<std::size_t>::max();
    return perPair * pairs;
}

std::optional<std::string> traceNonFinite(const Session& session) {
    const std::size_t partCount = session.mechanism.parts.size();
    const std::size_t stride = partCount + 1;
    const std::size_t records = traceRecordCount(session.trace, partCount);
    // Works on the flat values directly, without making JSON of the trace. With 2 parts the stride
    // is 3, so record 4 with j = 2 is value 14, the position of part 1 (j - 1), and the message
    // starts "trace record 4: the position of part 1".
    for (std::size_t i = 0; i < records; ++i)
        for (std::size_t j = 0; j < stride; ++j) {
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
    // The header has one column more than there are parts, which matches the stride of the
    // records: the time first, then the parts in the mechanism's order. Part names are free text,
    // so they go through csvField.
    out << "time";
    for (const Part& part : mechanism.parts) out << ',' << csvField(part.name);
    out << '\n';
    const std::size_t stride = mechanism.parts.size() + 1;
    const std::size_t records = traceRecordCount(session.trace, mechanism.parts.size());
    char buffer[32];
    for (std::size_t i = 0; i < records; ++i) {
        for (std::size_t j = 0; j < stride; ++j) {
            // to_chars gives the shortest text that reads back as the same double and takes no
            // notice of any locale, so the decimal mark cannot become a comma and split a cell.
            const auto end =
                std::to_chars(buffer, buffer + sizeof buffer, session.trace.values[i * stride + j]);
            if (j > 0) out << ',';
            out.write(buffer, end.ptr - buffer);
        }
        out << '\n';
    }
}

namespace {

// A double in the shortest form that reads back as the same double.
void writeShortest(std::ostream& out, double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.write(buffer, end.ptr - buffer);
}

// Writes the comma even when there is no value. An absent number is thus an empty cell, and the
// cells after it stay in their columns.
void writeOptionalCell(std::ostream& out, const std::optional<double>& value) {
    out << ',';
    if (value) writeShortest(out, *value);
}

}  // namespace

void writeMeasuresCsv(const Session& session, const MeasureOptions& options, std::ostream& out) {
    const Mechanism& mechanism = session.mechanism;
    // The rows below write their cells in just this order, 13 of them; a column added or moved
    // here needs the same change in the callback.
    out << "pair,time,x,y,first,second,play_second_lo,play_second_hi,play_first_lo,"
           "play_first_hi,ratio,d2ydx2,pressure_angle\n";
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        const Pair& pair = mechanism.pairs[k];
        const std::string pairCell = std::to_string(k);
        std::size_t index = 0;
        // An absent interval still gives two empty cells, one for each end.
        const auto play = [&out](const std::optional<PlayInterval>& interval) {
            writeOptionalCell(out, interval ? std::optional(interval->lo) : std::nullopt);
            writeOptionalCell(out, interval ? std::optional(interval->hi) : std::nullopt);
        };
        measurePair(
            session.mechanism, k, session.trace, options,
            [&](const Readout& r) {
                // Checked before the first cell, so a readout that is not finite throws without
                // leaving half a row; the rows before it are already written.
                checkReadout(mechanism, k, index++, r);
                out << pairCell << ',';
                writeShortest(out, r.time);
                out << ',';
                writeShortest(out, r.configuration.x);
                out << ',';
                writeShortest(out, r.configuration.y);
                const std::optional<ContactReadout>& c = r.contact;
                out << ',';
                // Without a contact both name cells stay empty, but their commas are written all
                // the same.
                if (c) out << csvField(elementShortName(*pair.first, c->first));
                out << ',';
                if (c) out << csvField(elementShortName(*pair.second, c->second));
                play(r.playSecond);
                play(r.playFirst);
                writeOptionalCell(out, c ? c->ratio : std::nullopt);
                writeOptionalCell(out, c ? c->d2ydx2 : std::nullopt);
                writeOptionalCell(out, c ? c->pressureAngle : std::nullopt);
                out << '\n';
            },
            nullptr);
    }
}

std::vector<PairSummary> measureSummaries(const Session& session, const MeasureOptions& options) {
    // One summary per pair, at the pair's index. The callback does nothing because the readouts
    // themselves are not wanted, and no check for finite numbers is made here.
    std::vector<PairSummary> summaries(session.mechanism.pairs.size());
    for (std::size_t k = 0; k < summaries.size(); ++k)
        measurePair(
            session.mechanism, k, session.trace, options, [](const Readout&) {}, &summaries[k]);
    return summaries;
}

namespace {

// value with digits significant digits, as printf's %g gives it.
std::string significant(double value, int digits = 4) {
    // %g drops trailing zeros and changes to an exponent for large values: with 4 digits 0.52359
    // becomes "0.5236", 30.0 becomes "30" and 123456 becomes "1.235e+05".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

std::string degrees(double radians) {
    return significant(radians * 180.0 / std::numbers::pi) + "\u00B0";
}

// A parameter value of part: radians with degrees beside them, or a length.
std::string parameterText(const Part& part, double value) {
    // A sliding part gives the bare number, to which callers append lengthUnits once for the whole
    // phrase; a rotating part has its units inside: a sixth of pi reads "0.5236 rad (30°)".
    if (!part.rotating) return significant(value);
    return significant(value) + " rad (" + degrees(value) + ")";
}

// " (length units)" after the values of a sliding part, nothing for a rotating one
// (its values carry their units).
std::string lengthUnits(const Part& part) {
    return part.rotating ? "" : " (length units)";
}

const char* unitName(const Part& part) {
    return part.rotating ? "rad" : "length";
}

std::string playText(const Part& part, const SeriesStats& stats) {
    // A series without values has no meaningful minimum, so this test must come before the numbers
    // are used.
    if (stats.count == 0) return "not known (no free region holds the trace)";
    if (stats.min == stats.max)
        return parameterText(part, stats.min) + " throughout" + lengthUnits(part);
    // For a rotating part with a range of 0.1 to 0.2 and a mean of 0.15 the text is "0.1–0.2 rad
    // (5.73–11.46°), mean 0.15 rad (8.594°)". The degree sign is put after the upper end alone,
    // hence the bare conversion for the minimum.
    std::string text = significant(stats.min) + "\u2013" + significant(stats.max);
    if (part.rotating)
        text += " rad (" + significant(stats.min * 180.0 / std::numbers::pi) + "\u2013" +
                degrees(stats.max) + ")";
    return text + ", mean " + parameterText(part, stats.mean) + lengthUnits(part);
}

std::string motionText(const Part& part, const char* axis) {
    return shownPartName(part.name) + (part.rotating ? " turns (" : " slides (") + axis + ", " +
           (part.rotating ? "rad" : "length units") + ")";
}

// The lines of one pair's block, the values in one column; a line without a label
// continues the value above it.
void writePairBlock(const PairSummaryText& text, std::ostream& out) {
    // The jam lines are added after the labelled ones with an empty label, so they read as a
    // continuation of the last labelled line. This works because pairSummaryText adds the jams
    // line last; a line added after it there would come between the count and its details.
    std::vector<std::pair<std::string, std::string>> lines;
    for (const SummaryLine& line : text.lines) lines.emplace_back(line.label, line.value);
    for (const JamText& jam : text.jams) {
        std::string where = "t = " + jam.time + " at " + jam.configuration;
        if (jam.entry >= 0) where += ", script entry " + std::to_string(jam.entry);
        lines.emplace_back("", where);
        for (const std::string& contact : jam.contacts) lines.emplace_back("", "  " + contact);
    }
    // The values start two spaces after the longest label. With "largest pressure angle" (22
    // characters) as the longest, the label "jams" is followed by 22 - 4 + 2 = 20 spaces.
    std::size_t width = 0;
    for (const auto& line : lines) width = std::max(width, line.first.size());
    out << text.heading << '\n';
    for (const auto& [label, value] : lines)
        out << "  " << label << std::string(width - label.size() + 2, ' ') << value << '\n';
}

}  // namespace

std::vector<std::string> summaryOverview(const Session& session, const MeasureOptions& options) {
    const Mechanism& mechanism = session.mechanism;
    const std::size_t parts = mechanism.parts.size();
    const std::size_t pairs = mechanism.pairs.size();
    const std::size_t records = traceRecordCount(session.trace, parts);
    std::string counts = std::to_string(parts) + (parts == 1 ? " part, " : " parts, ") +
                         std::to_string(pairs) + (pairs == 1 ? " pair" : " pairs") + "; trace of " +
                         std::to_string(records) + (records == 1 ? " record" : " records");
    // An empty trace has no first or last time, and the index below would wrap around, so the
    // range is given only when there are records. The last time is the first value of the last
    // record: with 2 parts and 10 records, value 9 * 3 = 27.
    if (records > 0)
        counts += " from t = " + significant(session.trace.values.front(), 6) + " to " +
                  significant(session.trace.values[(records - 1) * (parts + 1)], 6);
    std::string readouts = "readouts at every trace record";
    if (options.step > 0) readouts += " and every " + significant(options.step, 6) + " time units";
    return {counts, readouts};
}

// Gives the text of one pair's summary as labelled lines plus the jams, without laying it out;
// writePairBlock does that. A null summary is allowed and means the measures were not computed:
// the result then has just the motion line and one line with the reason from notMeasured.
PairSummaryText pairSummaryText(const Session& session, std::size_t k, const PairSummary* summary,
                                const std::string& notMeasured) {
    const Mechanism& mechanism = session.mechanism;
    const Pair& pair = mechanism.pairs[k];
    const Part& first = *pair.first;
    const Part& second = *pair.second;
    PairSummaryText text;
    text.first = shownPartName(first.name);
    text.second = shownPartName(second.name);
    text.heading = "pair " + std::to_string(k) + ": " + text.first + '/' + text.second;
    const auto add = [&text](SummaryItem item, std::string label, std::string value) {
        text.lines.push_back({item, std::move(label), std::move(value)});
    };
    add(SummaryItem::Motion, "motion", motionText(first, "x") + ", " + motionText(second, "y"));
    if (!summary) {
        add(SummaryItem::NotMeasured, "measures", "not computed: " + notMeasured);
        return text;
    }
    const PairSummary& s = *summary;
    add(SummaryItem::FreeArea, "free area",
        significant(100.0 * s.freeAreaFraction) + " % of the box");
    std::string readouts =
        std::to_string(s.readouts) + ", " + std::to_string(s.inContact) + " in contact";
    // Without readouts the share in contact would be 0/0, so the percentage is left out. With 3 of
    // 8 in contact the value reads "8, 3 in contact (37.5 %)".
    if (s.readouts > 0)
        readouts += " (" +
                    significant(100.0 * static_cast<double>(s.inContact) /
                                static_cast<double>(s.readouts)) +
                    " %)";
    add(SummaryItem::Readouts, "readouts", readouts);
    // Two parts of one name are told apart by their place in the pair.
    const bool sameName = text.first == text.second;
    add(SummaryItem::PlaySecond, "play of " + text.second + (sameName ? " (second)" : ""),
        playText(second, s.playSecond));
    add(SummaryItem::PlayFirst, "play of " + text.first + (sameName ? " (first)" : ""),
        playText(first, s.playFirst));
    // The ratio is dy/dx with the second part along y and the first along x, so its unit is the
    // second part's over the first's, for instance rad/length for a slider that drives a turning
    // part.
    add(SummaryItem::MeanRatio, "mean ratio",
        s.meanRatio ? significant(*s.meanRatio, 6) + " " + unitName(second) + "/" +
                          unitName(first) + " (dy/dx)"
                    : "none (never in contact)");
    if (s.transmissionError) {
        const TransmissionError& e = *s.transmissionError;
        add(SummaryItem::TransmissionError, "transmission error",
            parameterText(second, e.peakToPeak) + " peak-to-peak, " + parameterText(second, e.rms) +
                " rms" + lengthUnits(second));
    } else {
        add(SummaryItem::TransmissionError, "transmission error",
            "none (fewer than two readouts in contact)");
    }
    add(SummaryItem::MaxPressureAngle, "largest pressure angle",
        s.maxPressureAngle ? degrees(*s.maxPressureAngle) : "none (never in contact)");
    add(SummaryItem::ContactChanges, "contact changes", std::to_string(s.contactChanges));
    add(SummaryItem::ToothChanges, "tooth changes", std::to_string(s.toothChanges));
    add(SummaryItem::Jams, "jams", s.jams.empty() ? "none" : std::to_string(s.jams.size()));
    for (const JamReadout& jam : s.jams) {
        JamText told;
        told.time = significant(jam.time, 6);
        told.configuration = "(";
        told.configuration +=
            significant(jam.configuration.x, 6) + ", " + significant(jam.configuration.y, 6) + ")";
        told.entry = jam.entry;
        // A jam may have a contact on either side, on both or on neither. Those present are listed
        // in this order, and a line of its own says so when there are none, so contacts is not
        // empty for a jam.
        for (const std::optional<ContactReadout>* c : {&jam.contact, &jam.otherSide}) {
            if (!c->has_value()) continue;
            told.contacts.push_back(elementShortName(first, (*c)->first) + " touches " +
                                    elementShortName(second, (*c)->second));
        }
        if (told.contacts.empty()) told.contacts.push_back("no contact found there");
        text.jams.push_back(std::move(told));
    }
    return text;
}

void writePlainSummary(const Session& session, const std::vector<PairSummary>& summaries,
                       const MeasureOptions& options, const std::string& notMeasured,
                       std::ostream& out) {
    const Mechanism& mechanism = session.mechanism;
    out << "kinemap-report: " << session.fileName << '\n';
    for (const std::string& line : summaryOverview(session, options)) out << line << '\n';
    for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
        out << '\n';
        // A pair past the end of summaries gets a null summary and hence the text of notMeasured;
        // an empty list is how a caller prints the report without measures.
        writePairBlock(pairSummaryText(session, k, k < summaries.size() ? &summaries[k] : nullptr,
                                       notMeasured),
                       out);
    }
    out << '\n';
    if (mechanism.diagnostics.empty()) {
        out << "diagnostics: none\n";
        return;
    }
    out << "diagnostics:\n";
    for (const Diagnostic& d : mechanism.diagnostics) out << "  " << d.message << '\n';
}

void writeDiagnosticLines(const Mechanism& mechanism, std::ostream& err) {
    for (const Diagnostic& d : mechanism.diagnostics) err << "warning: " << d.message << '\n';
    // Flushed so that the warnings are out before whatever the program does next, even if err is a
    // buffered stream.
    err.flush();
}

// If the program is started with descriptor 0, 1 or 2 closed, the next file opened would get that
// number, and output meant for the standard streams could land in it. The gaps are therefore
// filled with /dev/null, which must happen before any other file is opened.
void reserveStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD changes nothing and fails with EBADF just when the descriptor is not open; any
        // other outcome leaves it alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so open gives fd itself.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        // A different number comes back when a lower descriptor could not be filled in an earlier
        // turn; the file is then moved to fd and the extra descriptor closed. A failed open is
        // passed over without a message.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Runs body and returns its exit code, or turns an exception into one line on err and the code 1,
// so that nothing thrown by body ends the process through terminate.
int runGuarded(const char* program, std::ostream& err, const std::function<int()>& body) {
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
