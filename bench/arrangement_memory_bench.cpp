// Memory of the arrangement records on translating star polygons: two stars of N
// vertices, the first translating along x, the second along y, so that their contact
// curves are N² straight segments in the plane of the two positions and cross
// everywhere. Each scene runs in a child process of its own, so that the peak resident
// size it reports is that scene's alone.
//
//   arrangement_memory_bench [N...]             default 128 256 512
//   arrangement_memory_bench --runs R [N...]    fastest of R runs per scene (default 1)
//   arrangement_memory_bench --inner R ...      inner radius of the stars (default 0.9)
//   arrangement_memory_bench --write N FILE     writes the scene as a mechanism file
//
// Per scene one CSV line: N, contact curves, pieces, half-edges, crossing vertices
// (vertices of degree 4 or more), neighbour links of the sweep, record bytes of the
// pieces (records, their point arrays and the list), of the half-edges, of the links
// (capacity) and of the sorted list; the peak resident size (MB) of the processes that
// run the sweep alone, build the arrangement alone and analyse the pair (curves,
// arrangement, regions), and the fastest time of that analysis.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "arrangement/end_joins.h"
#include "arrangement/pieces.h"
#include "arrangement/planar_map.h"
#include "arrangement/sweep.h"
#include "contact/dispatch.h"
#include "cspace/pair.h"
#include "pipeline/driver.h"

namespace {

using namespace kinemap;

// Radius of the inner vertices of the stars (the outer ones have 1).
double innerRadius = 0.9;

// A star of n vertices (n even, ≥ 6) alternating between radii 1 and innerRadius,
// counter-clockwise, turned by phase (radians).
std::vector<Point> starVertices(int n, double phase) {
    std::vector<Point> v;
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2 * M_PI * k / n;
        const double r = k % 2 == 0 ? 1.0 : innerRadius;
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return v;
}

// The mechanism: star "a" translating along x starting at −2.2, star "b" along y at
// 0, a script that pushes a through the span of b, and when withPair the pair of the
// two at tolerance 1e-3 (the bench analyses the pair itself, within wider limits).
std::string starMechanism(int n, bool withPair) {
    std::string text = withPair ? "0 0 2 1 0 0\n" : "0 0 2 0 0 0\n";
    const char* names[2] = {"a", "b"};
    for (int part = 0; part < 2; ++part) {
        char line[256];
        std::snprintf(line, sizeof line, "%s 1 100 100 200 0\n%d 0 0 0 0 0 0\n1 0 1\n1\n%d\n",
                      names[part], part == 0 ? 1 : 2, n);
        text += line;
        const std::vector<Point> v = starVertices(n, part == 0 ? 0.0 : M_PI / n * 0.5);
        for (int k = 0; k < n; ++k) {
            const Point p = v[k];
            const Point q = v[(k + 1) % n];
            std::snprintf(line, sizeof line, "0 0 %.17g %.17g %.17g %.17g 1\n", p.x, p.y, q.x, q.y);
            text += line;
        }
        text += "1 0\n";
    }
    text += withPair ? "0 1 0.001\n" : "";
    text += "1 4.4 1 0 1\n-2.2 0\n0 0 -4 4 -4 4 0\n";
    return text;
}

std::string writeScene(int n, const std::string& path, bool withPair) {
    std::ofstream out(path);
    out << starMechanism(n, withPair);
    return path;
}

// Heap bytes of a piece: the record, its point array and its slot in the list.
std::size_t pieceBytes(const CurvePiece& piece) {
    return sizeof(CurvePiece) + piece.points.capacity() * sizeof(Point) +
           sizeof(PieceList::value_type);
}

struct Figures {
    std::size_t curves = 0;
    std::size_t pieces = 0;
    std::size_t halfEdges = 0;
    std::size_t crossingVertices = 0;
    std::size_t links = 0;
    std::size_t linkBytes = 0;
    std::size_t pieceBytes = 0;
    std::size_t edgeBytes = 0;
    std::size_t sortedBytes = 0;
    long peakKb = 0;
    double analysisMs = 0;
};

// Far above the reader's limits, so that the large scenes are built at all.
WorkLimits wideLimits() {
    WorkLimits l;
    l.crossings = 1000000000;
    l.halfEdges = 2000000000;
    return l;
}
const WorkLimits limits = wideLimits();
const double tolerance = 1e-3;

// Reads the scene (without its pair) into session.
void readScene(const std::string& path, Session& session) {
    if (!loadMechanismFile(path, session).ok || session.mechanism.parts.size() != 2) {
        std::fprintf(stderr, "arrangement_memory_bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
}

// Curves, pieces and arrangement of the two stars, with their counts.
void buildAlone(Session& session, Figures& f) {
    const Part& p = session.mechanism.parts[0];
    const Part& q = session.mechanism.parts[1];
    const ParamBox box = computeParamBox(p, q, nullptr);
    std::vector<ContactCurve> curves;
    loopContactCurves(p.bodies[0].loops[0], q.bodies[0].loops[0], p.rotating, q.rotating,
                      q.refPoint - p.refPoint, curves, limits.curves);
    f.curves = curves.size();
    PieceList pieces;
    makeCurvePieces(false, box, tolerance, pieces, curves, limits);
    const std::unique_ptr<Arrangement> a = buildArrangement(pieces, limits);
    f.pieces = pieces.size();
    for (const auto& piece : pieces) f.pieceBytes += pieceBytes(*piece);
    f.halfEdges = a->edges.size();
    f.edgeBytes = a->edges.size() * sizeof(HalfEdge);
    f.sortedBytes = a->sorted.capacity() * sizeof(HalfEdge*);
    for (std::size_t i = 0; i < a->sorted.size();) {
        std::size_t j = i + 1;
        while (j < a->sorted.size() && a->sorted[j]->origin == a->sorted[i]->origin) ++j;
        f.crossingVertices += j - i >= 4 ? 1 : 0;
        i = j;
    }
}

// The sweep stage alone on the same pieces, for its neighbour links (which the full
// build releases once the levels are labelled) and its own peak.
void sweepAlone(Session& session, Figures& f) {
    const Part& p = session.mechanism.parts[0];
    const Part& q = session.mechanism.parts[1];
    const ParamBox box = computeParamBox(p, q, nullptr);
    std::vector<ContactCurve> curves;
    loopContactCurves(p.bodies[0].loops[0], q.bodies[0].loops[0], p.rotating, q.rotating,
                      q.refPoint - p.refPoint, curves, limits.curves);
    PieceList pieces;
    makeCurvePieces(false, box, tolerance, pieces, curves, limits);
    joinNearEnds(pieces);
    normalizeSteepPieces(pieces);
    Arrangement a;
    a.halfEdgeLimit = limits.halfEdges;
    sweepPieces(a, pieces, limits);
    f.links = a.links.size();
    f.linkBytes = a.links.capacity() * sizeof(EdgeLink);
}

// Runs body in a child process and returns what it wrote into the shared figures.
template <class Body>
Figures inChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Figures f;
        body(f);
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        f.peakKb = usage.ru_maxrss;
        if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    const bool got = read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "arrangement_memory_bench: a scene failed\n");
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--write" && i + 2 < argc) {
            writeScene(std::atoi(argv[i + 1]), argv[i + 2], true);
            return 0;
        }
        if (arg == "--inner" && i + 1 < argc) {
            innerRadius = std::atof(argv[++i]);
            continue;
        }
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {128, 256, 512};
    std::printf(
        "N,curves,pieces,halfEdges,crossingVertices,links,pieceBytes,edgeBytes,linkBytes,"
        "sortedBytes,sweepPeakMB,buildPeakMB,analysisPeakMB,analysisMs\n");
    std::printf("# sizeof CurvePiece %zu, HalfEdge %zu, EdgeLink %zu\n", sizeof(CurvePiece),
                sizeof(HalfEdge), sizeof(EdgeLink));
    for (const int n : sizes) {
        const std::string path =
            "/tmp/kinemap-star-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".mech";
        writeScene(n, path, false);
        Figures f = inChild([&](Figures& out) {
            Session session;
            readScene(path, session);
            buildAlone(session, out);
        });
        const Figures swept = inChild([&](Figures& out) {
            Session session;
            readScene(path, session);
            sweepAlone(session, out);
        });
        const long sweptKb = swept.peakKb;
        f.links = swept.links;
        f.linkBytes = swept.linkBytes;
        double best = 0;
        long analysisKb = 0;
        for (int r = 0; r < runs; ++r) {
            const Figures t = inChild([&](Figures& out) {
                Session session;
                readScene(path, session);
                const auto start = std::chrono::steady_clock::now();
                const std::optional<Pair> pair = buildPair(
                    session.mechanism.parts[0], session.mechanism.parts[1], tolerance, limits);
                if (!pair) std::exit(1);
                out.analysisMs = std::chrono::duration<double, std::milli>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            });
            best = r == 0 ? t.analysisMs : std::min(best, t.analysisMs);
            analysisKb = std::max(analysisKb, t.peakKb);
        }
        f.analysisMs = best;
        std::printf("%d,%zu,%zu,%zu,%zu,%zu,%zu,%zu,%zu,%zu,%.1f,%.1f,%.1f,%.0f\n", n, f.curves,
                    f.pieces, f.halfEdges, f.crossingVertices, f.links, f.pieceBytes, f.edgeBytes,
                    f.linkBytes, f.sortedBytes, static_cast<double>(sweptKb) / 1024.0,
                    static_cast<double>(f.peakKb) / 1024.0,
                    static_cast<double>(analysisKb) / 1024.0, f.analysisMs);
        std::fflush(stdout);
        std::remove(path.c_str());
    }
    return 0;
}
