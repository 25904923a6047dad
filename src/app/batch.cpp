#include "app/batch.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <istream>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "cspace/regions.h"

extern char** environ;

namespace kinemap {
namespace {

namespace fs = std::filesystem;

// The options whose value names a file or a directory of one file's outputs; in a batch
// it is taken relative to DIR/NAME.
constexpr const char* perFileOutputs[] = {"--csv", "--ps",   "--png",    "--svg",
                                          "--pdf", "--html", "--frames", "--measures-csv"};

// The options of the batch itself, which no worker gets.
constexpr const char* batchOptions[] = {"--out-dir",      "--jobs", "--shard",   "--files-from",
                                        "--batch-worker", "--help", "--help-all"};

bool listed(const std::string& name, const auto& list) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Digits only, 1 to 9 of them; none for anything else (a sign, spaces, an empty text).
std::optional<std::size_t> parseCount(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// The most workers --jobs takes: far more than any machine's cores, few enough that the
// two temporary files of each stay far from the descriptor limit.
constexpr std::size_t maxJobs = 256;

// A number with four significant digits, as the plain summary writes its percentages.
std::string significant(double value) {
    std::ostringstream text;
    text << std::setprecision(4) << value;
    return text.str();
}

// A duration in seconds with three decimals.
std::string seconds(double value) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(3) << value << " s";
    return text.str();
}

// A temporary file, removed when closed; the descriptor is closed on exec, so that only
// the worker it is given to (as standard output or error) holds it.
struct Capture {
    std::FILE* file = nullptr;

    int descriptor() const { return fileno(file); }
};

Capture openCapture() {
    Capture capture;
    capture.file = std::tmpfile();
    if (capture.file) fcntl(fileno(capture.file), F_SETFD, FD_CLOEXEC);
    return capture;
}

// Everything written to capture, which is then closed.
std::string drain(Capture& capture) {
    std::string text;
    if (!capture.file) return text;
    std::rewind(capture.file);
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, capture.file)) > 0;)
        text.append(buffer, got);
    std::fclose(capture.file);
    capture.file = nullptr;
    return text;
}

// One file of the batch while it runs and once it is done.
struct Job {
    // The worker's process, 0 before it starts and once it is reaped.
    pid_t pid = 0;
    // Its standard output (the line of batchWorkerLine) and standard error.
    Capture out;
    Capture err;
    std::chrono::steady_clock::time_point start;
    // Seconds from the start of the worker to its end.
    double elapsed = 0.0;
    // Whether the worker has ended (or could not start).
    bool done = false;
    // The worker's exit status; -1 when it was killed or could not start.
    int status = -1;
    // Why the file failed without a line of the worker's, when it did (a worker that
    // could not start, a signal).
    std::string failure;
    // What the worker printed on standard output and standard error.
    std::string workerOut;
    std::string workerErr;
    // Whether the batch made DIR/NAME for the worker's outputs; removed again when the
    // worker leaves it empty (a file that failed before writing any).
    bool madeDirectory = false;
};

// The lines of text, without their newlines; a last line without one counts.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "P pairs, free A % of the box" (A–B over several pairs) from a worker's line, or
// empty when the worker printed none.
std::string analysisText(const std::string& workerOut) {
    for (const std::string& line : linesOf(workerOut)) {
        std::istringstream in(line);
        std::string word;
        std::size_t pairs = 0;
        if (!(in >> word >> pairs) || word != "pairs") continue;
        std::string text = std::to_string(pairs) + (pairs == 1 ? " pair" : " pairs");
        double low = 0.0;
        double high = 0.0;
        if (in >> word >> low >> high && word == "free") {
            text += ", free " + significant(100.0 * low);
            if (high != low) text += "–" + significant(100.0 * high);
            text += " % of the box";
        }
        return text;
    }
    return {};
}

// The line of out for a file that is done.
std::string summaryLine(const std::string& file, const Job& job) {
    std::string line = file + ": ";
    if (job.status == 0 || job.status == 2) {
        line += job.status == 0 ? "ok" : "disagrees";
        const std::string analysis = analysisText(job.workerOut);
        if (!analysis.empty()) line += ", " + analysis;
        return line + ", " + seconds(job.elapsed);
    }
    line += "failed, ";
    if (!job.failure.empty()) return line + job.failure;
    // The worker's last line is the one that ended it.
    const std::vector<std::string> lines = linesOf(job.workerErr);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->empty()) return line + *it;
    return line + "exit status " + std::to_string(job.status);
}

// Starts the worker of file, its outputs under dir; on failure the job is done and says
// why.
void startJob(const BatchRequest& request, const std::string& file, Job& job) {
    job.start = std::chrono::steady_clock::now();
    const std::string name = batchName(file);
    const fs::path dir(request.outDir);
    std::vector<std::string> arguments{request.program};
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
    if (!request.outputs.empty()) {
        std::error_code error;
        job.madeDirectory = fs::create_directories(dir / name, error);
        if (error) {
            job.done = true;
            job.failure = (dir / name).string() + ": cannot make the directory: " + error.message();
            return;
        }
    }
    for (const auto& [option, value] : request.outputs) {
        arguments.push_back(option);
        arguments.push_back((dir / name / value).string());
    }
    arguments.insert(arguments.end(),
                     {"--json", (dir / (name + ".json")).string(), "--batch-worker", "--", file});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    job.out = openCapture();
    job.err = openCapture();
    if (!job.out.file || !job.err.file) {
        job.done = true;
        job.failure = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, job.out.descriptor(), 1);
    posix_spawn_file_actions_adddup2(&actions, job.err.descriptor(), 2);
    const int spawned =
        posix_spawn(&job.pid, request.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        job.pid = 0;
        job.done = true;
        job.failure = "cannot start " + request.program + ": " + std::strerror(spawned);
    }
}

// Records the end of job from the wait status raw.
void finishJob(Job& job, int raw) {
    job.pid = 0;
    job.done = true;
    job.elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - job.start).count();
    job.workerOut = drain(job.out);
    job.workerErr = drain(job.err);
    if (WIFEXITED(raw)) {
        job.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        job.failure = std::string("killed by signal ") + std::to_string(WTERMSIG(raw)) + " (" +
                      strsignal(WTERMSIG(raw)) + ")";
    }
}

}  // namespace

ShardParse parseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return {std::nullopt, "K/N expected, as 0/4"};
    const std::optional<std::size_t> index = parseCount(text.substr(0, slash));
    const std::optional<std::size_t> count = parseCount(text.substr(slash + 1));
    if (!index || !count)
        return {std::nullopt, "K/N expected, two numbers of at most 9 digits, as 0/4"};
    if (*count == 0) return {std::nullopt, "the shard count N must be at least 1"};
    if (*index >= *count)
        return {std::nullopt, "the shard K must be less than N (shards count from 0)"};
    return {Shard{*index, *count}, {}};
}

std::vector<std::size_t> shardFiles(std::size_t fileCount, Shard shard) {
    std::vector<std::size_t> taken;
    for (std::size_t i = shard.index; i < fileCount; i += shard.count) taken.push_back(i);
    return taken;
}

FileListRead readFileList(const std::string& path, std::istream& standardInput) {
    FileListRead read;
    std::ifstream file;
    std::istream* in = &standardInput;
    if (path != "-") {
        file.open(path);
        in = &file;
    }
    const auto refuse = [&read, &path](const std::string& reason) {
        read.files.clear();
        read.message = "--files-from " + path + ": cannot read the list: " + reason;
        return read;
    };
    std::error_code error;
    if (path != "-" && fs::is_directory(path, error)) return refuse("it is a directory");
    if (!*in) return refuse(std::strerror(errno));
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        read.files.push_back(line);
    }
    if (in->bad()) return refuse(std::strerror(errno));
    return read;
}

std::string batchName(const std::string& file) {
    return fs::path(file).stem().string();
}

std::optional<std::string> batchNameClash(const std::vector<std::string>& files) {
    std::vector<std::pair<std::string, std::size_t>> names;
    for (std::size_t i = 0; i < files.size(); ++i) names.emplace_back(batchName(files[i]), i);
    std::stable_sort(names.begin(), names.end());
    // The clash whose second file comes first in the list.
    std::optional<std::pair<std::size_t, std::size_t>> clash;
    for (std::size_t i = 1; i < names.size(); ++i) {
        if (names[i].first != names[i - 1].first) continue;
        const std::pair<std::size_t, std::size_t> found{names[i - 1].second, names[i].second};
        if (!clash || found.second < clash->second) clash = found;
    }
    if (!clash) return std::nullopt;
    return "--out-dir: " + files[clash->first] + " and " + files[clash->second] +
           " would both write " + batchName(files[clash->first]) +
           ".json; give files of different names";
}

BatchParse batchRequest(const CLI::App& app, const std::vector<std::string>& files,
                        const std::string& outDir, const std::string& jobsText,
                        const std::string& shardText) {
    const auto refuse = [](std::string message) { return BatchParse{std::nullopt, message}; };
    if (app.count("--out-dir") == 0) {
        if (files.size() > 1)
            return refuse("several FILEs are analysed only as a batch; give --out-dir DIR too");
        for (const char* option : {"--files-from", "--jobs", "--shard"})
            if (app.count(option) > 0)
                return refuse(std::string(option) +
                              ": used only by a batch; give --out-dir DIR too");
    }
    if (outDir.empty()) return refuse("--out-dir: the directory name is empty");
    BatchRequest request;
    request.outDir = outDir;
    request.program = "/proc/self/exe";
    // The cores this process may run on (a Slurm task or taskset is given fewer than the
    // machine has), or the machine's when they cannot be told.
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    request.jobs = std::clamp<unsigned>(cores, 1, maxJobs);
    if (app.count("--jobs") > 0) {
        const std::optional<std::size_t> jobs = parseCount(jobsText);
        if (!jobs || *jobs < 1 || *jobs > maxJobs)
            return refuse("--jobs: the number of workers must be an integer from 1 to " +
                          std::to_string(maxJobs) + ", not " + jobsText);
        request.jobs = static_cast<unsigned>(*jobs);
    }
    if (const std::optional<std::string> clash = batchNameClash(files)) return refuse(*clash);
    request.files = files;
    if (app.count("--shard") > 0) {
        const ShardParse shard = parseShard(shardText);
        if (!shard.shard) return refuse("--shard " + shardText + ": " + shard.message);
        request.files.clear();
        for (const std::size_t i : shardFiles(files.size(), *shard.shard))
            request.files.push_back(files[i]);
    }
    for (const CLI::Option* option : app.get_options()) {
        if (!option->nonpositional() || option->count() == 0) continue;
        const std::string name = option->get_name();
        if (listed(name, batchOptions)) continue;
        if (name == "--json")
            return refuse("--json: with --out-dir every file's JSON is DIR/NAME.json");
        if (listed(name, perFileOutputs)) {
            const std::string& value = option->results().back();
            const fs::path path(value);
            const bool climbs = std::find(path.begin(), path.end(), "..") != path.end();
            if (value.empty() || value == "-" || path.is_absolute() || climbs)
                return refuse(name + " " + value +
                              ": with --out-dir an output is named relative to DIR/NAME (as "
                              "png or trace.csv, '.' for DIR/NAME itself), without '..'");
            request.outputs.emplace_back(name, value);
            continue;
        }
        request.arguments.push_back(name);
        // A flag has no values; an option the parser took has exactly its own.
        if (option->get_expected_max() == 0) continue;
        for (const std::string& value : option->results()) request.arguments.push_back(value);
    }
    // Workers share the cores: without --threads each analyses on its share of them, so
    // that jobs times threads does not pass the cores.
    if (app.count("--threads") == 0) {
        request.arguments.push_back("--threads");
        request.arguments.push_back(std::to_string(std::max(1u, cores / request.jobs)));
    }
    return {std::move(request), {}};
}

int runBatch(const BatchRequest& request, std::ostream& out, std::ostream& err) {
    const auto batchStart = std::chrono::steady_clock::now();
    {
        std::error_code error;
        fs::create_directories(request.outDir, error);
        if (error) {
            err << request.outDir << ": cannot make the output directory: " << error.message()
                << std::endl;
            return 1;
        }
    }
    const std::size_t n = request.files.size();
    std::vector<Job> jobs(n);
    std::size_t next = 0;
    std::size_t running = 0;
    std::size_t printed = 0;
    std::size_t ok = 0;
    std::size_t disagree = 0;
    std::size_t failed = 0;
    while (printed < n) {
        while (running < request.jobs && next < n) {
            startJob(request, request.files[next], jobs[next]);
            if (!jobs[next].done) ++running;
            ++next;
        }
        // The files done, in input order, as far as every file before is done too.
        for (; printed < n && jobs[printed].done; ++printed) {
            const Job& job = jobs[printed];
            const std::string& file = request.files[printed];
            for (const std::string& line : linesOf(job.workerErr))
                err << (line.rfind(file + ":", 0) == 0 ? "" : file + ": ") << line << '\n';
            err << std::flush;
            out << summaryLine(file, job) << std::endl;
            if (job.status == 0)
                ++ok;
            else if (job.status == 2)
                ++disagree;
            else
                ++failed;
        }
        if (running == 0) continue;
        int raw = 0;
        const pid_t pid = waitpid(-1, &raw, 0);
        if (pid < 0) {
            if (errno == EINTR) continue;
            // No worker left to wait for, though some are counted as running: each of
            // them failed.
            for (Job& job : jobs)
                if (job.pid != 0) {
                    job.pid = 0;
                    job.done = true;
                    job.failure = std::string("lost the worker: ") + std::strerror(errno);
                    job.workerOut = drain(job.out);
                    job.workerErr = drain(job.err);
                }
            running = 0;
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            Job& job = jobs[i];
            if (job.pid != pid) continue;
            finishJob(job, raw);
            --running;
            if (job.madeDirectory) {
                // Removes the directory only when it is empty.
                std::error_code ignored;
                fs::remove(fs::path(request.outDir) / batchName(request.files[i]), ignored);
            }
            break;
        }
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - batchStart).count();
    out << n << (n == 1 ? " file: " : " files: ") << ok << " ok, " << disagree
        << " with disagreements, " << failed << " failed, " << seconds(elapsed) << " with "
        << request.jobs << (request.jobs == 1 ? " job" : " jobs") << std::endl;
    if (!out) {
        err << "kinemap-report: standard output: cannot write the batch's lines: "
            << std::strerror(errno) << std::endl;
        return 1;
    }
    if (failed > 0) return 1;
    return disagree > 0 ? 2 : 0;
}

std::string batchWorkerLine(const Mechanism& mechanism) {
    std::string line = "pairs " + std::to_string(mechanism.pairs.size());
    if (!mechanism.pairs.empty()) {
        double low = 0.0;
        double high = 0.0;
        for (std::size_t k = 0; k < mechanism.pairs.size(); ++k) {
            const Pair& pair = mechanism.pairs[k];
            // As the measures' summary: no free regions is no free area.
            double fraction = 0.0;
            if (pair.freeRegions) {
                double area = 0.0;
                for (const Region& region : pair.freeRegions->regions) area += regionArea(region);
                const double box =
                    (pair.box.xmax - pair.box.xmin) * (pair.box.ymax - pair.box.ymin);
                if (box > 0) fraction = area / box;
            }
            low = k == 0 ? fraction : std::min(low, fraction);
            high = k == 0 ? fraction : std::max(high, fraction);
        }
        char text[32];
        line += " free ";
        line.append(text, std::to_chars(text, text + sizeof text, low).ptr);
        line += ' ';
        line.append(text, std::to_chars(text, text + sizeof text, high).ptr);
    }
    return line + '\n';
}

}  // namespace kinemap
