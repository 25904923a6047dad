// Batches of kinemap-report: many mechanism files analysed at once, each by a worker
// process of its own, their outputs under one directory, and shards of a sweep.
//
// A batch runs `kinemap-report FILE --json DIR/NAME.json ...` once per file, NAME being
// the file's base name without its extension. Each file's other outputs go to
// DIR/NAME/, the option's value taken relative to it (`--png png` writes
// DIR/NAME/png/parts.png, `--csv trace.csv` writes DIR/NAME/trace.csv, `--png .` the pages
// straight into DIR/NAME/). Workers are processes rather than threads: the analysis has
// process-wide limits and a guarded main that turns running out of memory into one line,
// and a file that exhausts either must not take the others with it.

#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/mechanism.h"

namespace CLI {
class App;
}

namespace kinemap {

// One shard of a sweep, `--shard K/N`: the files at positions K, K + N, K + 2N, ... of the
// list, counted from 0.
struct Shard {
    // K, from 0 to count − 1.
    std::size_t index = 0;
    // N, at least 1.
    std::size_t count = 1;
};

// What parseShard made of a --shard value: a shard, or the reason it is refused.
struct ShardParse {
    // The shard; empty when the text is refused.
    std::optional<Shard> shard;
    // Why the text is refused, for the line "--shard TEXT: MESSAGE"; empty with a shard.
    std::string message;
};

// Reads "K/N": two decimal numbers of at most 9 digits each, no sign, no spaces, with
// N ≥ 1 and K < N.
ShardParse parseShard(const std::string& text);

// The positions, in increasing order, of the files among fileCount that shard takes.
std::vector<std::size_t> shardFiles(std::size_t fileCount, Shard shard);

// What readFileList made of a --files-from list: its file names, or the line that
// refuses it.
struct FileListRead {
    // The names in the list's order; empty when refused (or when the list names none).
    std::vector<std::string> files;
    // "--files-from LIST: cannot read the list: REASON" when the list cannot be read;
    // empty otherwise.
    std::string message;
};

// The file names of the list at path, or of standardInput when path is "-": one a line,
// as given (no shell expansion, no quoting; a carriage return ending a line, as lists
// written on Windows have, is not part of the name), lines of nothing but spaces and tabs
// skipped.
FileListRead readFileList(const std::string& path, std::istream& standardInput);

// The name a file's outputs take in a batch: the last component of its path without the
// last extension ("a/gears.mech" gives "gears", "a/x.y.mech" gives "x.y", "a/.mech" gives
// ".mech", as std::filesystem's stem).
std::string batchName(const std::string& file);

// The first two files of the list whose batch names are equal (the same file given twice
// included), as the line that refuses the batch; none when every name is its own. The
// whole list is checked, before any shard is taken, so that every shard of a sweep
// agrees.
std::optional<std::string> batchNameClash(const std::vector<std::string>& files);

// A batch, as the command line asks for it.
struct BatchRequest {
    // The files of this run (the shard's, when there is one), in input order.
    std::vector<std::string> files;
    // DIR of --out-dir, created when missing.
    std::string outDir;
    // The most worker processes at a time, at least 1 (by default the cores the program
    // may run on).
    unsigned jobs = 1;
    // The path of this program, run once per file (/proc/self/exe on Linux).
    std::string program;
    // Options every worker gets, as given: name then values, the per-file output options
    // excluded (they are in outputs).
    std::vector<std::string> arguments;
    // The per-file output options other than the JSON: {name, value} with the value
    // relative to DIR/NAME.
    std::vector<std::pair<std::string, std::string>> outputs;
};

// What batchRequest made of the command line: a request, or the line that refuses it.
struct BatchParse {
    // The request; empty when the command line is refused.
    std::optional<BatchRequest> request;
    // The line that refuses the command line; empty with a request.
    std::string message;
};

// The batch the parsed command line app asks for: files, the names of the --files-from
// list followed by the FILE arguments; outDir, jobsText and shardText the values of
// --out-dir, --jobs and --shard (the last two empty when not given). The options other
// than FILE, --files-from, --out-dir, --jobs, --shard and --batch-worker are passed to
// every worker; --json is refused (each file's JSON is
// DIR/NAME.json), as is a per-file output whose value is empty, '-', absolute or climbs
// with "..".
BatchParse batchRequest(const CLI::App& app, const std::vector<std::string>& files,
                        const std::string& outDir, const std::string& jobsText,
                        const std::string& shardText);

// Runs the batch: at most request.jobs workers at a time, each file's outputs written
// under request.outDir. Prints on out one line per file in input order, as soon as it and
// every file before it are done:
//   FILE: ok, P pairs, free A % of the box, T s
//   FILE: disagrees, P pairs, free A–B % of the box, T s
//   FILE: failed, LAST LINE OF ITS ERRORS
// (the free area the free regions' area over the box's, the range over the pairs), then
// "N files: A ok, B with disagreements, C failed, T s with J jobs". What a worker prints
// on standard error goes to err when its line is printed, each line prefixed with
// "FILE: " unless it begins so. Returns 1 if any file failed (to read, analyse or write;
// a worker killed or that could not start) or out could not be written, 2 if some only
// disagree with placing the parts (--verify), 0 otherwise; 1 with one line on err, and
// nothing run, when DIR cannot be made.
int runBatch(const BatchRequest& request, std::ostream& out, std::ostream& err);

// The line a worker prints on standard output once its file is analysed, for runBatch:
// "pairs P" and, when some pair has free regions, " free MIN MAX": the smallest and the
// largest over those pairs of the free regions' area over the box's, in the shortest form
// that reads back the same; then a newline.
std::string batchWorkerLine(const Mechanism& mechanism);

}  // namespace kinemap
