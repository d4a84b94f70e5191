/*
 * Unpacks a zip with a child CMake run in a temporary folder and looks files up there by name,
 * finding none unless that run's status was 0.
 */
#include "zip.h"

#include "process.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr double unpackSeconds = 60.0;

} // namespace

UnpackedZip::UnpackedZip(const std::string& zip)
{
    // CMake's tar reads zips, the same on every machine that builds these tests.
    const RunResult unpacking =
        runToEnd({{VEMTOR_CMAKE, "-E", "tar", "xf", zip}, dir.path()}, unpackSeconds);
    status = unpacking.status;
    output = unpacking.output;
}

std::string UnpackedZip::find(const std::string& fileName) const
{
    if (!unpacked())
        return {};
    std::error_code error;
    // Directory order is unspecified: of two entries with this name, either may be returned.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path(), error))
        if (entry.path().filename() == fileName)
            return entry.path().string();
    return {};
}
