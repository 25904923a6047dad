// kinemap-build: writes the mechanism file a design file stands for, and the profiles of
// its parts as DXF.

#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "design/design_file.h"
#include "design/dxf.h"
#include "pipeline/report.h"

namespace {

// The output of writeOutputFile or writeOutputStream ("-"), with a one-line failure.
bool writeOutput(const std::string& path, const std::function<void(std::ostream&)>& write) {
    const kinemap::OutputStatus status = path == "-" ? kinemap::writeOutputStream(std::cout, write)
                                                     : kinemap::writeOutputFile(path, write);
    if (status.ok) return true;
    // The failure goes to standard error, so with "-" it doesn't mix with the output itself.
    // Callers only have to return 1.
    std::cerr << "kinemap-build: " << (path == "-" ? "standard output" : path)
              << ": cannot write the file: " << kinemap::outputFailureReason(status) << std::endl;
    return false;
}

// The program after the standard descriptors are reserved; runGuarded turns what escapes
// it into one line.
int buildMain(int argc, char** argv) {
    CLI::App app{
        "Reads a design file (TOML) and writes the mechanism file it stands for, or the "
        "profile of one of its parts as DXF."};
    std::string designPath;
    std::string outPath;
    std::vector<std::string> dxfArgs;
    std::string layer = "0";
    app.add_option("DESIGN", designPath, "the design file (.toml)")->required();
    app.add_option("-o,--output", outPath, "write the mechanism file here (- for standard output)")
        ->type_name("FILE.mech");
    // expected(2) makes the option take its values as a pair, so a dxfArgs that isn't empty holds
    // PART at index 0 and OUT at index 1; the code below indexes it on that basis.
    app.add_option("--dxf", dxfArgs,
                   "write every body of part PART, outer loops and holes, as DXF to OUT "
                   "(its first body's loops; the others follow on the same layer)")
        ->expected(2)
        ->type_name("PART OUT.dxf");
    app.add_option("--layer", layer, "the DXF layer the profile is written on (default 0)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help by throwing as well, with exit code 0; app.exit then prints the
        // help text, and the run ends as a success.
        if (e.get_exit_code() == 0) {
            app.exit(e, std::cout, std::cerr);
            return 0;
        }
        std::cerr << "kinemap-build: " << e.what() << " (see --help)" << std::endl;
        return 1;
    }
    // Either output is enough, and both may be asked for in one run.
    if (outPath.empty() && dxfArgs.empty()) {
        std::cerr << "kinemap-build: nothing to write: give -o FILE.mech or --dxf PART OUT.dxf"
                  << std::endl;
        return 1;
    }
    const kinemap::DesignRead read = kinemap::readDesignFile(designPath);
    if (!read.ok) {
        std::cerr << read.message << std::endl;
        return 1;
    }
    // Warnings don't stop the run or change its exit status.
    for (const std::string& warning : read.warnings)
        std::cerr << "warning: " << warning << std::endl;
    const kinemap::Design& design = read.design;

    if (!dxfArgs.empty()) {
        const kinemap::DesignPart* part = nullptr;
        // The loop doesn't stop at a match, so if two parts shared the name the last would be
        // taken. The pointer refers into read.design, so read must outlive its use.
        for (const kinemap::DesignPart& p : design.parts)
            if (p.name == dxfArgs[0]) part = &p;
        if (!part) {
            std::cerr << "kinemap-build: --dxf: " << designPath << " has no part named \""
                      << dxfArgs[0] << "\"" << std::endl;
            return 1;
        }
        // Every loop of every body, in the part's own frame.
        kinemap::Profile profile;
        // The loops of all bodies go into one flat list, in body order: bodies with 2 and 1 loops
        // give 3 loops, with nothing marking where the second body starts.
        for (const kinemap::DesignBody& body : part->bodies)
            for (const kinemap::ProfileLoop& loop : body.loops) profile.loops.push_back(loop);
        kinemap::DxfWriteOptions options;
        options.layer = layer;
        options.unit = design.unit;
        try {
            // The layer and the loops are checked before anything is written.
            std::ostringstream check;
            kinemap::writeDxfProfile(profile, check, options);
            const std::string text = check.str();
            // The text already rendered is what gets written, so a ProfileError leaves the output
            // at OUT untouched.
            if (!writeOutput(dxfArgs[1], [&text](std::ostream& out) { out << text; })) return 1;
        } catch (const kinemap::ProfileError& error) {
            std::cerr << "kinemap-build: --dxf: " << error.message << std::endl;
            return 1;
        }
    }
    // The mechanism file comes second: a failed DXF has already returned 1 and this file isn't
    // written, while a failure here leaves the finished DXF in place.
    if (!outPath.empty()) {
        const kinemap::MechanismText text = kinemap::writeMechanismText(design);
        if (!writeOutput(outPath, [&text](std::ostream& out) { out << text.text; })) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // This has to stay ahead of buildMain, which opens the design and output files.
    kinemap::reserveStandardDescriptors();
    return kinemap::runGuarded("kinemap-build", std::cerr,
                               [argc, argv] { return buildMain(argc, argv); });
}
